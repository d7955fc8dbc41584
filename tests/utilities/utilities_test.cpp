// The scene utilities on small objects of their own.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/physics/physics.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui.hpp"
#include "utilities/SceneUtilities.hpp"

#include <gtest/gtest.h>

namespace {

// An engine with the app's types and modules, but no scene; tests create their own objects. Types
// are registered before the modules are installed.
struct Bare {
    platform::Engine engine;
    Bare() {
        platform::log_set_echo(false);
        app::register_all_types();
        app::Options o;
        o.headless = true;
        app::install_modules(engine, o);
        auto* s = engine.module<platform::Settings>();
        // Installing the modules may leave the engine without settings, so they are added here if
        // needed. They are then opened in memory, where the tests of the frame rate readout store
        // their switch.
        if (!s) s = &engine.add_module<platform::Settings>();
        s->open_in_memory();
    }
    void frames(int n, float dt = 0.1f) { engine.run_frames(n, dt); }
};

TEST(Timer, ShowsMinutesSecondsAndHundredths) {
    struct Case {
        float elapsed;
        const char* shown;
    };
    // Hundredths are cut off, not rounded: 61.257 shows 25, and 59.999 stays at 59 : 99 instead of
    // rolling over to a full minute.
    for (Case c : {Case{61.257f, "01 : 01 : 25"}, Case{0, "00 : 00 : 00"}, Case{59.999f, "00 : 59 : 99"},
                   Case{600.5f, "10 : 00 : 50"}}) {
        int m = -1, s = -1, f = -1;
        EXPECT_EQ(Timer::format(c.elapsed, &m, &s, &f), c.shown) << c.elapsed;
    }
}

TEST(Rotator, TurnsItsObjectByDirectionTimesSpeedTimesFrameTime) {
    Bare b;
    auto& o = b.engine.create_object("Spinner");
    auto& r = o.add_component<Rotator>();
    r.dir = {0, 1, 0};
    r.speed = 90;
    b.frames(1);  // the first frame starts it
    // Read after the first frame, so that a turn made while starting up is not counted.
    float before = o.euler_angles().y;
    b.frames(2, 0.1f);
    // 90 degrees per second over two frames of 0.1 s is 18. Adding 360 before fmod keeps the
    // difference positive if the angle wraps: from 350 to 8 is -342 + 360 = 18.
    EXPECT_NEAR(std::fmod(o.euler_angles().y - before + 360, 360), 18, 0.01);
}

TEST(RotateScript, TurnsEveryListedObjectFiveDegreesAFrameWhateverTheFrameTime) {
    Bare b;
    auto& a = b.engine.create_object("A");
    auto& c = b.engine.create_object("C");
    auto& holder = b.engine.create_object("Holder");
    holder.add_component<RotateScript>().rotateObjects = {platform::ObjectRef(&a), platform::ObjectRef(&c)};
    // Three frames of 5 degrees give 15, the first one included. The long step of 0.3 s would show
    // up in the result if the time were used.
    b.frames(3, 0.3f);
    EXPECT_NEAR(a.euler_angles().y, 15, 0.01);
    EXPECT_NEAR(c.euler_angles().y, 15, 0.01);
}

TEST(Parallax, ScrollsItsImageSidewaysWithTime) {
    Bare b;
    auto& canvas = b.engine.create_object("Canvas");
    canvas.add_component<platform::Canvas>();
    auto& o = b.engine.create_object("Stripe", &canvas);
    o.add_component<platform::UiRect>();
    auto& image = o.add_component<platform::UiImage>();
    auto& p = o.add_component<Parallax>();
    p.speed = 0.5f;
    p.start = 0.25f;
    b.frames(1);
    b.frames(2, 0.1f);
    // 0.25 + 0.5 * 0.2 = 0.35. The 0.1 s of the first frame is not part of this; with it the
    // offset would be 0.40.
    EXPECT_NEAR(image.uv_offset.x, 0.35f, 1e-4);
    EXPECT_NEAR(p.offset_x, 0.35f, 1e-4);
}

TEST(FPSDisplay, ShowsTheAverageRateOnlyWhenSwitchedOn) {
    for (int on : {0, 1}) {
        Bare b;
        // Stored before the component exists, so the readout finds its setting when it starts.
        // Each pass has its own engine and therefore its own settings.
        b.engine.module<platform::Settings>()->set_int(FPSDisplay::ShowFpsKey, on);
        auto& o = b.engine.create_object("Readout");
        auto& text = o.add_component<platform::Text>();
        auto& fps = o.add_component<FPSDisplay>();
        fps.display_Text = platform::Ref<platform::Text>(&text);
        // 31 frames of 1/30 s run just past one full second.
        b.frames(31, 1.0f / 30);
        EXPECT_EQ(o.active_self(), on == 1);
        if (on) {
            EXPECT_NEAR(fps.avgFrameRate, 30, 1);
            EXPECT_EQ(text.text, std::to_string(fps.avgFrameRate) + " FPS");
        }
    }
}

TEST(LookAt, OnlyTheCarSetsItOff) {
    Bare b;
    auto& zone = b.engine.create_object("Zone");
    auto& look = zone.add_component<LookAt>();
    auto& flag = b.engine.create_object("Flag");
    flag.set_active(false);
    // The bound call switches Flag on, so Flag's active state shows whether the action ran.
    look.TriggerAcion = {platform::BoundCall{platform::ObjectRef(&flag), platform::kObjectCallTarget, "set_active", true}};
    for (const char* tag : {"Player", "Untagged", "AICar"}) {
        auto& other = b.engine.create_object(std::string("Other") + tag);
        other.set_tag(tag);
        // The handler is called directly with a collider, so no physics step takes part. "Player"
        // is among the refused tags: only "Car" sets the zone off.
        look.on_trigger_enter(other.add_component<platform::BoxCollider>());
        EXPECT_TRUE(zone.active_self()) << tag;
        EXPECT_FALSE(flag.active_self()) << tag;
    }
    auto& car = b.engine.create_object("Car");
    car.set_tag("Car");
    look.on_trigger_enter(car.add_component<platform::BoxCollider>());
    EXPECT_FALSE(zone.active_self());
    EXPECT_TRUE(flag.active_self());
}

TEST(Destrctable, HidesItsObjectAThirdOfASecondAfterItBecameActive) {
    Bare b;
    auto& o = b.engine.create_object("Flash");
    o.add_component<Destrctable>();
    // After two frames 0.2 s have passed and after three more 0.5 s, so the object must vanish
    // somewhere between the two.
    b.frames(2, 0.1f);
    EXPECT_TRUE(o.active_self());
    b.frames(3, 0.1f);
    EXPECT_FALSE(o.active_self());
}

}  // namespace

namespace {

TEST(ShowFpsSwitch, FlipsTheStoredSwitchAndTheReadoutFollows) {
    Bare b;
    auto& readout = b.engine.create_object("Readout");
    readout.add_component<FPSDisplay>();
    auto& o = b.engine.create_object("Switch");
    auto& caption = o.add_component<platform::Text>();
    auto& sw = o.add_component<ShowFpsSwitch>();
    sw.caption = platform::Ref<platform::Text>(&caption);
    // Nothing is stored yet, which counts as off: the first frame writes the caption and makes the
    // readout hide itself.
    b.frames(1);
    EXPECT_EQ(caption.text, "OFF");
    EXPECT_FALSE(readout.active_self());
    for (int on : {1, 0, 1}) {
        // No frame follows, so Toggle() itself has to store the value, rewrite the caption and
        // switch the readout's object.
        sw.Toggle();
        // The fallback of -1 matches neither state, so a value that was not stored fails the check
        // instead of passing as off.
        EXPECT_EQ(b.engine.module<platform::Settings>()->get_int(FPSDisplay::ShowFpsKey, -1), on);
        EXPECT_EQ(caption.text, on ? "ON" : "OFF");
        EXPECT_EQ(readout.active_self(), on == 1);
    }
}

}  // namespace
