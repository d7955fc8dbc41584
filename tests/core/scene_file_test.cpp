/*
 * Feeds scene text to the engine and checks the objects that come out, or the error when the text
 * is refused. Good scenes are checked by finding objects and reading their probes. Bad ones run
 * through tables of cases, which look for the file, the place and the cause in the message and for
 * an unchanged object count. Templates are read from the content folder that the fixture sets. The
 * cases of a table share one engine, so the objects of a case that loads stay in the scene for the
 * next.
 */
#include "tests/core/probe.hpp"

#include <gtest/gtest.h>

using platform::Engine;
using platform::SceneObject;

namespace {

struct SceneFileTest : ::testing::Test {
    SceneFileTest() {
        test::register_probe();
        engine.set_content_dir(std::string(KERBSIDE_TEST_DATA) + "/data/content");
    }
    Engine engine;
};

TEST_F(SceneFileTest, BuildsObjectsTemplatesOverridesReferencesAndCalls) {
    // Hub refers to Crate by path and by id before Crate appears in the text, so references can be
    // bound only after the objects are built. A bare string in "others" is an id too, and null
    // stands for no object.
    const char* scene = R"({
      "objects": [
        { "id": "hub", "name": "Hub", "tag": "GameController", "layer": 3, "position": [1, 2, 3], "rotation": [0, 90, 0],
          "components": [ { "type": "Probe", "fields": {
              "label": "hub", "counter": 7, "target": {"path": "Crate/Lid"}, "peer": {"id": "crate"},
              "others": ["crate", null] } } ] },
        { "template": "kit/box", "id": "crate", "name": "Crate", "position": [5, 0, 0],
          "overrides": [ { "path": "Lid", "active": false,
                           "components": [ { "type": "Probe", "fields": { "counter": 3 } } ] } ] }
      ]
    })";
    auto err = engine.add_scene_text(scene, "inline.json");
    ASSERT_FALSE(err) << err->message();
    auto* hub = engine.find("Hub");
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->layer(), 3);
    // A turn of 90 degrees about y carries the forward axis on to +x. An angle taken as radians,
    // or a turn about another axis, would miss 1 by far more than the tolerance.
    EXPECT_NEAR(hub->forward().x, 1.0f, 1e-5f);
    auto* p = hub->get_component<test::Probe>();
    auto* crate = engine.find("Crate");
    ASSERT_TRUE(crate);
    auto* lid = crate->find_child("Lid");
    EXPECT_EQ(p->target.get(), lid);
    EXPECT_EQ(p->peer.get(), crate->get_component<test::Probe>());
    ASSERT_EQ(p->others.size(), 2u);
    EXPECT_EQ(p->others[0].get(), crate);
    // The null entry stays in the list as an empty reference, so the entries keep their positions.
    EXPECT_FALSE(p->others[1]);
    EXPECT_FALSE(lid->active_self());
    EXPECT_EQ(lid->get_component<test::Probe>()->counter, 3);
    auto* box = crate->get_component<test::Probe>();
    EXPECT_EQ(box->target.get(), lid) << "template-internal reference points into the copy";
    // Neither this number nor the lid's height of 1 is in the scene text: both come from the
    // template, and the override leaves them alone.
    EXPECT_EQ(box->number, 2.5f);
    EXPECT_NEAR(lid->position().y, 1.0f, 1e-5f);
}

TEST_F(SceneFileTest, BoundCallsInsideATemplatePointAtTheCopyWhetherLoadedOrInstantiated) {
    // Two uses of one template in the same text, so a reference bound to the wrong copy would
    // show.
    auto err = engine.add_scene_text(R"({"objects": [{"template": "kit/panel", "name": "Left"},
                                                      {"template": "kit/panel", "name": "Right"}]})",
                                     "panels.json");
    ASSERT_FALSE(err) << err->message();
    SceneObject* right = engine.find("Right");
    ASSERT_TRUE(right);
    // The third panel is copied from a live object instead of being read from the template, which
    // takes the references through the other route.
    SceneObject& copy = engine.instantiate(*right);
    copy.set_name("Copy");
    for (SceneObject* panel : {engine.find("Left"), right, &copy}) {
        ASSERT_TRUE(panel);
        auto* probe = panel->get_component<test::Probe>();
        // The calls run first, since the check below reads the target they set. It matches only if
        // the call reached this panel's own probe with this panel's own knob as its argument.
        engine.run_calls(probe->calls);
        EXPECT_EQ(probe->target.get(), panel->find_child("Knob")) << panel->name() << ": call target and argument";
    }
}

TEST_F(SceneFileTest, MalformedFilesAreRejectedWithFileAndPlace) {
    struct Case {
        const char* what;
        std::string text;
        const char* place;    // expected in the message
        const char* problem;  // expected in the message
    };
    // The brackets balance, so the text is well formed and only its depth of 300 can be the reason
    // to refuse it.
    std::string deep = std::string(300, '[') + std::string(300, ']');
    std::string deep_objects = R"({"objects": [)";
    // Each round opens an object and its list of children, two levels of JSON. Seventy rounds
    // inside the outer pair make 142 levels, few enough to pass the JSON limit, so the refusal has
    // to come from the limit on nested objects.
    for (int i = 0; i < 70; ++i) deep_objects += R"({"name": "n", "children": [)";
    for (int i = 0; i < 70; ++i) deep_objects += "]}";
    deep_objects += "]}";
    // Text that does not parse is placed by line, and a fault in parsed text by its path. Size
    // matters for numbers: 1e39 fits a double but not a float and is reported at its path, while
    // 1e400 overflows even a double, so only the file name is expected as its place.
    const Case cases[] = {
        {"bad JSON", R"({"objects": [ { "name": "a", } ]})", "line 1", "invalid JSON"},
        {"unknown component", R"({"objects": [{"components": [{"type": "Nope"}]}]})", "/objects/0/components/0/type",
         "unknown component type"},
        {"unknown field", R"({"objects": [{"components": [{"type": "Probe", "fields": {"colour": 1}}]}]})",
         "/objects/0/components/0/fields/colour", "unknown field"},
        {"wrong field type", R"({"objects": [{"components": [{"type": "Probe", "fields": {"counter": "x"}}]}]})",
         "/objects/0/components/0/fields/counter", "expected an integer"},
        {"dangling reference", R"({"objects": [{"components": [{"type": "Probe", "fields": {"target": "ghost"}}]}]})",
         "/objects/0/components/0/fields/target", "dangling reference"},
        {"duplicate id", R"({"objects": [{"id": "a"}, {"id": "a"}]})", "/objects/1/id", "duplicate id"},
        {"template cycle", R"({"objects": [{"template": "cycle/a"}]})", "/objects/0/template", "template cycle"},
        {"out of range", R"({"objects": [{"position": [0, 1e39, 0]}]})", "/objects/0/position/1", "out of range"},
        {"beyond the field's range",
         R"({"objects": [{"components": [{"type": "Probe", "fields": {"number": 5000}}]}]})",
         "/objects/0/components/0/fields/number", "outside the accepted range"},
        {"number overflow", R"({"objects": [{"position": [0, 1e400, 0]}]})", "bad.json", "out of range"},
        {"nesting too deep (JSON)", deep, "line 1", "nesting too deep"},
        {"nesting too deep (objects)", deep_objects, "/objects/0/children/0", "nested too deep"},
        {"layer out of range", R"({"objects": [{"layer": 40}]})", "/objects/0/layer", "0 to 31"},
        {"unknown key", R"({"objects": [{"nmae": "typo"}]})", "/objects/0/nmae", "unknown key"},
        {"unsafe template path", R"({"objects": [{"template": "../../etc/passwd"}]})", "/objects/0/template",
         "invalid template path"},
        {"operation missing", R"({"objects": [{"id": "a", "components": [{"type": "Probe", "fields": {}}]},
           {"components": [{"type": "Probe", "fields": {}}]}]})", "", ""},
    };
    for (const auto& c : cases) {
        // Counted again for each case, because a case that loads adds its objects to the same
        // scene.
        std::size_t before = engine.active_scene().object_count();
        auto err = engine.add_scene_text(c.text, "bad.json");
        // An empty problem marks a case that has to load, and there is then no message to look
        // into.
        if (std::string(c.problem).empty()) {
            EXPECT_FALSE(err) << c.what;
            continue;
        }
        ASSERT_TRUE(err) << c.what;
        std::string m = err->message();
        EXPECT_NE(m.find("bad.json"), std::string::npos) << c.what << ": " << m;
        EXPECT_NE(m.find(c.place), std::string::npos) << c.what << ": " << m;
        EXPECT_NE(m.find(c.problem), std::string::npos) << c.what << ": " << m;
        EXPECT_EQ(engine.active_scene().object_count(), before) << c.what << ": a failed load leaves nothing behind";
    }
}

TEST_F(SceneFileTest, ScalesMustBeFiniteAndWithinRangeAlongTheirParents) {
    struct Case {
        std::string objects;
        const char* place;   // empty: the file loads
        const char* object;  // named in the message
    };
    // What counts is the size of the scale, not its sign, multiplied down the tree by each level's
    // largest axis. 1e7 on x above 1e6 on y makes 1e13 and is refused, though no single axis
    // reaches it; 1e6 above -1e6 makes 1e12 and loads. The place named is that of the child that
    // goes over.
    const Case cases[] = {
        {R"({"name": "Tower", "scale": [1, 1e13, 1]})", "/objects/0/scale/1", "Tower"},
        {R"({"name": "Pit", "scale": [-1e13, 1, 1]})", "/objects/0/scale/0", "Pit"},
        {R"({"name": "Crate", "scale": [1, 1, 1e39]})", "/objects/0/scale/2", "Crate"},
        {R"({"name": "Root", "scale": [1e7, 1, 1], "children": [{"name": "Leaf", "scale": [1, 1e6, 1]}]})",
         "/objects/0/children/0/scale/1", "Leaf"},
        {R"({"template": "kit/box", "name": "Big", "scale": [1e20, 1, 1]})", "/objects/0/scale/0", "Big"},
        {R"({"template": "kit/box", "overrides": [{"path": "Lid", "scale": [1, 1, 1e15]}]})",
         "/objects/0/overrides/0/scale/2", "Lid"},
        {R"({"name": "Edge", "scale": [1e12, -1e12, 0.5]})", "", ""},
        {R"({"name": "Root", "scale": [1e6, 1, 1], "children": [{"name": "Leaf", "scale": [1, -1e6, 1]}]})", "", ""},
    };
    for (const auto& c : cases) {
        std::size_t before = engine.active_scene().object_count();
        // The wrapper puts the case's object first in the list, which is why the expected places
        // start with /objects/0.
        auto err = engine.add_scene_text(R"({"objects": [)" + c.objects + "]}", "scaled.json");
        if (!*c.place) {
            // The text after << is evaluated only when the expectation fails, so the error is not
            // read while it is empty.
            EXPECT_FALSE(err) << c.objects << ": " << err->message();
            continue;
        }
        ASSERT_TRUE(err) << c.objects;
        std::string m = err->message();
        // The place is matched together with the file name before it and the colon after it, so a
        // longer or shorter path cannot pass for it. The object's name has to stand in quotes.
        for (std::string part : {std::string("scaled.json: ") + c.place + ": ", "\"" + std::string(c.object) + "\""})
            EXPECT_NE(m.find(part), std::string::npos) << m;
        EXPECT_EQ(engine.active_scene().object_count(), before) << m;
    }
}

TEST_F(SceneFileTest, CallListsAreCheckedAgainstTheTargetsOperations) {
    auto ok = engine.add_scene_text(R"({"objects": [
        {"id": "t", "name": "T", "components": [{"type": "Probe"}]},
        {"name": "U", "components": [{"type": "Probe", "fields": {"label": "u"}}]}]})", "ok.json");
    ASSERT_FALSE(ok) << ok->message();
    // Call lists live in fields of other layers' components; check the converter through a test type.
    struct Caller : platform::Component {
        platform::CallList calls;
        static void reflect(platform::TypeBuilder<Caller>& t) { t.field("calls", &Caller::calls); }
    };
    // Has to come before the texts below, which would otherwise fail on an unknown component type.
    platform::register_type<Caller>("Caller");
    // add takes an int, so a call without "arg" is refused while the text is loaded, before
    // anything could run it.
    auto bad = engine.add_scene_text(R"({"objects": [{"id": "x", "components": [{"type": "Probe"}]},
        {"components": [{"type": "Caller", "fields": {"calls": [{"target": "x", "op": "add"}]}}]}]})", "calls.json");
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->message().find("needs an \"arg\""), std::string::npos) << bad->message();
    // Declares the id x again, which works because the refused text above left nothing behind.
    auto good = engine.add_scene_text(R"({"objects": [{"id": "x", "name": "X", "components": [{"type": "Probe"}]},
        {"name": "C", "components": [{"type": "Caller", "fields": {"calls": [{"target": "x", "op": "add", "arg": 4},
         {"target": "x", "op": "bump"}, {"target": "x", "component": "SceneObject", "op": "set_active", "arg": false}]}}]}]})",
        "calls.json");
    ASSERT_FALSE(good) << good->message();
    auto* caller = engine.find("C")->get_component<Caller>();
    // Looked up before the calls run, since the last of them switches this object off.
    auto* x = engine.find("X");
    ASSERT_TRUE(x);
    // In list order, add brings the counter to 4 and bump to 5. The third call gives "SceneObject"
    // as its component and so reaches an operation of the object itself.
    engine.run_calls(caller->calls);
    EXPECT_EQ(x->get_component<test::Probe>()->counter, 5);
    EXPECT_FALSE(x->active_self()) << "a bound call switches the object itself off";
}

}  // namespace
