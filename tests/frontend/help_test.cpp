// The help screen, build index 4: opened from the main menu, left by its back button, Escape or
// the gamepad's B.
#include "tests/frontend/fixture.hpp"

#include "platform/input/input.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace {

TEST(HelpScreen, OpensFromTheMainMenuAndEveryWayBackReturnsThere) {
    struct Case {
        const char* way;
        std::function<void(test::FrontEnd&)> back;
    };
    auto tap = [](test::FrontEnd& fe, std::function<void(platform::Input&, bool)> hold) {
        auto& in = *fe.engine.module<platform::Input>();
        hold(in, true);
        fe.frames(1);
        hold(in, false);
    };
    const Case cases[] = {
        {"back button", [](test::FrontEnd& fe) { fe.press("Canvas/Back"); }},
        {"Escape", [&](test::FrontEnd& fe) { tap(fe, [](platform::Input& in, bool d) { in.script_key(platform::Key::Escape, d); }); }},
        {"gamepad B", [&](test::FrontEnd& fe) { tap(fe, [](platform::Input& in, bool d) { in.script_button("Cancel", d); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        test::FrontEnd fe;
        ASSERT_TRUE(fe.engine.scene_entry("4"));
        EXPECT_EQ(fe.engine.scene_entry("4")->name, "help");
        fe.services();
        fe.load("mainmenu");
        fe.press("Canvas/Help");
        fe.frames(1);
        ASSERT_EQ(fe.scene(), "help");
        c.back(fe);
        // An asynchronous load, parsed on a worker in real time.
        for (int i = 0; i < 5000 && fe.scene() != "mainmenu"; ++i) {
            fe.frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(fe.scene(), "mainmenu");
    }
}

}  // namespace
