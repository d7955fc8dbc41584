/*
 * Drives an engine frame by frame and checks which callbacks reach components, in what order, and
 * what removal, copying, scene loading and look-ups leave behind. Tests build objects on the
 * fixture's engine, and the probes on them write to one process-wide journal that the test takes
 * and compares after a step. Taking the journal empties it, so a comparison covers only what
 * happened since the last take. Some tests therefore take once and drop the result, to clear away
 * start-up lines.
 */
#include "tests/core/probe.hpp"

#include <gtest/gtest.h>

#include <functional>

using platform::Engine;
using platform::SceneObject;
using test::journal;
using test::Probe;

namespace {

struct LifecycleTest : ::testing::Test {
    // The journal outlives a test, so lines left by an earlier one are cleared here. The engine is
    // a member and is therefore built before this body registers the probe type.
    LifecycleTest() {
        test::register_probe();
        journal().clear();
    }
    Engine engine;
    // The label is set after add_component returns, so a callback that runs inside that call is
    // journalled under the object's name, not the label.
    Probe& probe_on(SceneObject& o, const std::string& label) {
        auto& p = o.add_component<Probe>();
        p.label = label;
        return p;
    }
    std::vector<std::string> take() {
        auto j = journal();
        journal().clear();
        return j;
    }
};

using Lines = std::vector<std::string>;

TEST_F(LifecycleTest, CreationWaitsForFirstActivationAndStartRunsOnceBeforeFirstFrame) {
    auto& parent = engine.create_object("parent");
    // Switched off before the child exists, so the probe is added under a parent that is already
    // inactive.
    parent.set_active(false);
    auto& child = engine.create_object("p", &parent);
    child.add_component<Probe>();
    engine.step_frame(0.016f);
    EXPECT_TRUE(take().empty()) << "nothing reaches a component under an inactive parent";

    // Create and enable arrive inside set_active, with no frame stepped. Start waits for the next
    // frame and comes ahead of that frame's own callback.
    parent.set_active(true);
    EXPECT_EQ(take(), (Lines{"p:create", "p:enable"}));
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"p:start", "p:frame", "p:late"}));
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"p:frame", "p:late"}));

    // Both switches fall between two frames, yet disable and enable are each delivered: an off and
    // on pair is not merged away.
    parent.set_active(false);
    parent.set_active(true);
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"p:disable", "p:enable", "p:frame", "p:late"})) << "create and start happen once";
}

TEST_F(LifecycleTest, DisabledComponentGetsNoFrameCallbacksAndStartsWhenEnabled) {
    auto& o = engine.create_object("p");
    Probe& p = o.add_component<Probe>();
    // Create and enable have been delivered by now because the object is active. Start has not,
    // since no frame has run, and the disabled component must not get it in the frame below.
    p.set_enabled(false);
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"p:create", "p:enable", "p:disable"}));
    // Enabling does not repeat create, and the start held back so far comes in the first frame
    // that finds the component enabled.
    p.set_enabled(true);
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"p:enable", "p:start", "p:frame", "p:late"}));
}

TEST_F(LifecycleTest, PriorityOrdersCallbacksThenLoadOrder) {
    struct Early : Probe {};
    // Early inherits its callbacks from Probe, so only the priority sets it apart. It is added
    // between a and b, yet at -10 its lines come ahead of both, while a and b share a priority and
    // keep the order they were added in. Late callbacks begin only after the last frame callback.
    platform::register_type<Early>("EarlyProbe", -10);
    auto& o = engine.create_object("o");
    probe_on(o, "a");
    auto& e = o.add_component<Early>();
    e.label = "early";
    probe_on(o, "b");
    engine.step_frame(0.016f);
    // The first frame's lines also hold create, enable and start, so they are dropped and the
    // order is read from a plain second frame.
    take();
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"early:frame", "a:frame", "b:frame", "early:late", "a:late", "b:late"}));
}

TEST_F(LifecycleTest, RemovalTakesEffectAtEndOfFrameAndHandlesGoEmpty) {
    // Asks for the removal in the middle of a frame, from its own frame callback. Once the victim
    // is gone its handle gives null, so later frames ask for nothing.
    struct Killer : platform::Component {
        platform::ObjectRef victim;
        void on_frame() override {
            if (auto* v = victim.get()) engine().destroy(*v);
        }
    };
    auto& victim = engine.create_object("victim");
    auto& child = engine.create_object("c", &victim);
    child.add_component<Probe>();
    auto& k = engine.create_object("killer").add_component<Killer>();
    k.victim = victim.ref();
    // Taken on the child while only the parent is destroyed, to show that removal goes down the
    // tree and empties handles to descendants too.
    platform::ObjectRef handle = child.ref();
    engine.step_frame(0.016f);
    // The victim still ran its frame and late frame: removal waits for the frame's end.
    EXPECT_EQ(take(), (Lines{"c:create", "c:enable", "c:start", "c:frame", "c:late", "c:disable", "c:destroy"}));
    EXPECT_FALSE(handle) << "a handle to a removed object reads as empty";
    EXPECT_EQ(engine.find("victim"), nullptr);
    (void)handle;
}

TEST_F(LifecycleTest, RepeatedCallsFireWhileInactiveUntilCancelled) {
    auto& o = engine.create_object("o");
    Probe& p = probe_on(o, "p");
    // The name is the one given to op() in Probe::reflect; the first delay and the interval are
    // both 0.1. Frames of 0.05 end each run half-way between two due times, at 0.25 and 0.45, so
    // float rounding cannot carry a call across a check.
    p.invoke_repeating("bump", 0.1f, 0.1f);
    engine.run_frames(5, 0.05f);  // t = 0.25: fired at 0.1 and 0.2
    EXPECT_EQ(p.counter, 2);
    o.set_active(false);
    engine.run_frames(4, 0.05f);  // t = 0.45: 0.3 and 0.4, while switched off
    EXPECT_EQ(p.counter, 4);
    EXPECT_TRUE(p.is_invoking("bump"));
    p.cancel_invoke("bump");
    // Were the call still live, it would fire at 0.5 and 0.6 before this run ends at t = 0.65, and
    // the counter would read 6.
    engine.run_frames(4, 0.05f);
    EXPECT_EQ(p.counter, 4);
    EXPECT_FALSE(p.is_invoking());

    p.invoke("bump", 0.0f);
    engine.destroy(o);
    engine.run_frames(2, 0.05f);  // removed before it fired: nothing happens, nothing crashes
}

TEST_F(LifecycleTest, TemplateCopyRemapsInternalReferencesAndKeepsExternalOnes) {
    auto& outside = engine.create_object("outside");
    auto& root = engine.create_object("root");
    auto& inner = engine.create_object("inner", &root);
    Probe& a = probe_on(root, "a");
    Probe& b = probe_on(inner, "b");
    // Target, peer and the second entry of others point inside the tree under root, and the first
    // entry points outside it. The copy has to treat the two kinds differently, even within one
    // list.
    a.target = inner.ref();
    a.peer = platform::Ref<Probe>(&b);
    a.others = {outside.ref(), inner.ref()};
    a.number = 3.5f;

    SceneObject& copy = engine.instantiate(root);
    Probe* ca = copy.get_component<Probe>();
    SceneObject* cinner = copy.find_child("inner");
    ASSERT_TRUE(ca && cinner);
    // The expected pointers are found by walking the copy, so equality shows that the references
    // moved to the copy's own child and component rather than staying on the originals.
    EXPECT_EQ(ca->target.get(), cinner);
    EXPECT_EQ(ca->peer.get(), cinner->get_component<Probe>());
    EXPECT_EQ(ca->others[0].get(), &outside);
    EXPECT_EQ(ca->others[1].get(), cinner);
    EXPECT_EQ(ca->number, 3.5f);
    EXPECT_EQ(a.target.get(), &inner) << "the original is untouched";
}

TEST_F(LifecycleTest, SceneLoadKeepsSurvivorsAndDropsTheRest) {
    engine.set_scene_table({{0, "one", "one.json"}});
    auto& keeper = engine.create_object("keeper");
    probe_on(keeper, "keeper");
    auto& child = engine.create_object("keeper-child", &keeper);
    // The probe sits on keeper, which the call does not name: it survives only because it is the
    // top of the child's tree.
    engine.dont_destroy_on_load(child);  // moves the whole tree from its top
    auto& doomed = engine.create_object("doomed");
    probe_on(doomed, "doomed");
    engine.step_frame(0.016f);
    // Drops the start-up lines of both probes, so that the callbacks caused by the load stand
    // alone.
    take();
    // The result converts to true when it holds an error, so false means that the scene loaded.
    ASSERT_FALSE(engine.load_scene_file_now(std::string(KERBSIDE_TEST_DATA) + "/data/empty_scene.json", "empty"));
    // keeper has no line here: a change of scene neither disables nor enables a survivor, and the
    // frame after it brings no second create or start.
    EXPECT_EQ(take(), (Lines{"doomed:disable", "doomed:destroy"}));
    EXPECT_NE(engine.find("keeper"), nullptr);
    EXPECT_NE(engine.find("keeper/keeper-child"), nullptr);
    EXPECT_EQ(engine.find("doomed"), nullptr);
    EXPECT_EQ(engine.active_scene().name(), "empty");
    engine.step_frame(0.016f);
    EXPECT_EQ(take(), (Lines{"keeper:frame", "keeper:late"}));
}

TEST_F(LifecycleTest, LookupsByTagNamePathAndType) {
    auto& a = engine.create_object("a");
    auto& b = engine.create_object("b", &a);
    auto& c = engine.create_object("c", &b);
    c.set_tag("Player");
    auto& d = engine.create_object("d");
    d.set_tag("Player");
    Probe& pc = probe_on(c, "c");
    probe_on(d, "d");
    // c lies two levels down, but under a, the first object at the top, so it is met before d.
    EXPECT_EQ(engine.find_with_tag("Player"), &c);
    EXPECT_EQ(engine.find_all_with_tag("Player").size(), 2u);
    EXPECT_EQ(engine.find("a/b/c"), &c);
    EXPECT_EQ(c.root(), &a);
    EXPECT_EQ(a.get_component_in_children<Probe>(), &pc);
    // The search upwards begins at the object itself: c holds the probe, and neither b nor a has
    // one.
    EXPECT_EQ(c.get_component_in_parent<Probe>(), &pc);
    EXPECT_EQ(engine.find_components<Probe>().size(), 2u);
    // Only b is switched off. c keeps its own flag and turns inactive through its parent, so the
    // checks below show that the inherited state counts.
    b.set_active(false);
    EXPECT_EQ(engine.find_with_tag("Player"), &d) << "look-ups skip inactive objects";
    EXPECT_EQ(a.find_child("b/c"), &c) << "child paths include inactive objects";
    EXPECT_EQ(a.get_component_in_children<Probe>(), nullptr);
    EXPECT_EQ(a.get_component_in_children<Probe>(true), &pc);
}

// The look-up by tag keeps an index; whatever is done to the tagged objects, it finds the first
// one a walk over the scenes would.
TEST_F(LifecycleTest, TheFirstObjectByTagIsTheOneAWalkMeetsFirst) {
    auto& late = engine.create_object("late");
    auto& root = engine.create_object("root");
    // mid is made on the spot, so the tagged object sits two levels below root. Moving root must
    // change its place in the walk although deep itself is not touched.
    auto& deep = engine.create_object("deep", &engine.create_object("mid", &root));
    auto& kept = engine.create_object("kept");
    auto& copy_source = engine.create_object("source");
    for (SceneObject* o : {&late, &deep, &kept, &copy_source}) o->set_tag("Car");
    copy_source.set_active(false);
    // Works out the expected answer afresh from the full list, with null when the tag has no
    // match.
    auto first_in_walk = [&] {
        auto all = engine.find_all_with_tag("Car");
        return all.empty() ? nullptr : all.front();
    };
    // The steps build on each other and must keep this order: "deep back on" undoes an earlier
    // one, and "a frame later" lets the removal asked for just before it take effect at the
    // frame's end.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"as made", [] {}},
        {"root moved first", [&] { root.set_sibling_index(0); }},
        {"deep switched off", [&] { deep.set_active(false); }},
        {"late retagged", [&] { late.set_tag("Bus"); }},
        {"kept made persistent", [&] { engine.dont_destroy_on_load(kept); }},
        {"deep back on", [&] { deep.set_active(true); }},
        {"a copy switched on", [&] { engine.instantiate(copy_source).set_active(true); }},
        {"deep removed", [&] { engine.destroy(deep); }},
        {"a frame later", [&] { engine.step_frame(0.016f); }},
        {"the copy untagged", [&] { engine.find("source")->set_tag("Untagged"); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        // Asked after each step and not only at the end, so an index left stale by one change
        // cannot be hidden by the next.
        EXPECT_EQ(engine.find_with_tag("Car"), first_in_walk()) << what;
    }
    EXPECT_EQ(engine.find_with_tag("Bus"), &late);
    EXPECT_EQ(engine.find_with_tag("Nobody"), nullptr);
}

TEST_F(LifecycleTest, BoundCallsAndMessagesReachOperationsByName) {
    auto& o = engine.create_object("o");
    o.set_tag("GameController");
    Probe& p = probe_on(o, "p");
    // Calls run in list order: add takes the counter from 0 to 5, and the last call bumps it to 6.
    // An empty component name still finds the operation on the object's probe.
    platform::CallList calls{{o.ref(), "Probe", "add", platform::Value(5)},
                             {o.ref(), "", "rename", platform::Value(std::string("renamed"))},
                             {o.ref(), "", "bump", {}}};
    engine.run_calls(calls);
    EXPECT_EQ(p.counter, 6);
    EXPECT_EQ(p.label, "renamed");
    // The result tells whether the operation was found: add raises the counter from 6 to 16 and
    // reports true, while a name that nobody registered reports false.
    EXPECT_TRUE(engine.send_message_to_tag("GameController", "add", platform::Value(10)));
    EXPECT_EQ(p.counter, 16);
    EXPECT_FALSE(engine.send_message_to_tag("GameController", "missing"));
}

}  // namespace
