// Every loading panel's bar: it only moves forward, from empty, and is full when the next scene
// takes over, the scene's files having been parsed behind it.
#include "tests/frontend/fixture.hpp"

#include "frontend/MainMenu_Manager.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace {

struct Case {
    const char* screen;
    const char* bar;                      // the loading panel's fill
    std::function<void(test::FrontEnd&)> leave;
    const char* next;
};

TEST(LoadingPanels, BarsMoveForwardAndAreFullWhenTheNextSceneTakesOver) {
    const Case cases[] = {
        {"startup", "Canvas/LoadingBar/Bar/Fill", [](test::FrontEnd&) {}, "mainmenu"},
        {"mainmenu", "Canvas/LoadingPanel/Bar/Fill", [](test::FrontEnd& fe) { fe.component<MainMenu_Manager>("Menu").Play(); },
         "levelselection"},
        {"levelselection", "Canvas/LoadingPanel/Bar/Fill",
         [](test::FrontEnd& fe) { fe.press("Canvas/Levels/CityLevels/Level0"); }, "store"},
        {"store", "Canvas/LoadingPanel/Bar/Fill", [](test::FrontEnd& fe) { fe.press("Canvas/CarPanel/Back"); }, "store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        test::FrontEnd fe;
        fe.settings().set_int(Keys::PrivacyPolicy, 1);
        fe.services();
        ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
        fe.load(c.screen);
        platform::SceneObject* first = fe.engine.active_scene().roots().front();
        c.leave(fe);
        auto* fill = fe.find(c.bar)->get_component<platform::UiImage>();
        ASSERT_TRUE(fill);
        std::vector<float> seen;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Until the scene is replaced (the store reloads itself: its first root goes).
        while (!fe.engine.active_scene().roots().empty() && fe.engine.active_scene().roots().front() == first &&
               std::chrono::steady_clock::now() < end) {
            seen.push_back(fill->fill_amount);
            fe.frames(1);
            if (seen.size() > 400) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow parse, in real time
        }
        EXPECT_EQ(fe.scene(), c.next);
        ASSERT_GT(seen.size(), 10u);
        EXPECT_LT(seen[1], 0.3f) << "starts near empty";
        for (std::size_t i = 2; i < seen.size(); ++i) ASSERT_GE(seen[i], seen[i - 1]) << "frame " << i;
        EXPECT_GE(seen.back(), 0.9f) << "full as the next scene loads";
    }
}

}  // namespace
