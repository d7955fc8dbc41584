// Every front-end screen at a landscape phone's 16:9 and 19.5:9 and a tablet's 4:3: the buttons
// and texts stay inside the window and no two buttons overlap.
#include "tests/frontend/fixture.hpp"

#include "platform/ui/ui_system.hpp"
#include "shared/ModesSelection.hpp"

#include <functional>

namespace {

struct Shape {
    int width, height;
};
struct Screen {
    const char* scene;
    std::function<void(test::FrontEnd&)> open;  // brings up the panel to check
};

// Intersects two rectangles given by centre and size: lo is the larger of the lower corners, hi
// the smaller of the upper ones. A gap makes hi - lo negative on that axis. Both axes must share
// more than half a pixel, so buttons that merely touch pass: centres 0 and 100, both 100 wide,
// give 50 - 50 = 0.
bool overlap(const platform::ScreenRect& a, const platform::ScreenRect& b) {
    platform::Vec2 lo = glm::max(a.center - a.size * 0.5f, b.center - b.size * 0.5f);
    platform::Vec2 hi = glm::min(a.center + a.size * 0.5f, b.center + b.size * 0.5f);
    return hi.x - lo.x > 0.5f && hi.y - lo.y > 0.5f;
}

TEST(LayoutShapes, ButtonsAndTextsStayOnScreenAndButtonsDoNotOverlap) {
    const Shape shapes[] = {{1280, 720}, {2400, 1080}, {1024, 768}};
    const Screen screens[] = {
        {"mainmenu", [](test::FrontEnd&) {}},
        {"mainmenu", [](test::FrontEnd& fe) { fe.press("Canvas/MainMenu/CityMode"); }},
        {"levelselection", [](test::FrontEnd&) {}},
        {"store", [](test::FrontEnd& fe) { fe.press("Canvas/CarPanel/Right"); }},
        {"store", [](test::FrontEnd& fe) { fe.press("Canvas/CarPanel/Select"); }},
        {"help", [](test::FrontEnd&) {}},
    };
    for (const Screen& s : screens)
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << s.scene << " at " << shape.width << " x " << shape.height);
            test::FrontEnd fe;
            fe.services();
            // Set once services() has brought the shared ModesSelection and before the load, so
            // that the level screen opens with a mode chosen.
            ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
            // The window size goes in before the load, so the screen is laid out for this shape
            // from its first frame.
            fe.engine.screen().width = shape.width;
            fe.engine.screen().height = shape.height;
            fe.load(s.scene);
            s.open(fe);
            fe.frames(2);
            auto& ui = *fe.engine.module<platform::UiSystem>();
            std::vector<std::pair<std::string, platform::ScreenRect>> buttons;  // every focusable control
            for (platform::Component* b : ui.focus_order())
                if (auto r = ui.screen_rect(b->object())) buttons.emplace_back(b->object().path(), *r);
            // An empty list would let the overlap loops below pass without checking anything.
            ASSERT_FALSE(buttons.empty());
            // Texts join the window check but not the overlap check, since a button's label lies
            // on its button.
            std::vector<std::pair<std::string, platform::ScreenRect>> placed = buttons;
            for (platform::Text* t : fe.engine.find_components<platform::Text>())
                if (auto r = ui.screen_rect(t->object()); r && !t->text.empty()) placed.emplace_back(t->object().path(), *r);
            for (const auto& [path, r] : placed) {
                platform::Vec2 lo = r.center - r.size * 0.5f, hi = r.center + r.size * 0.5f;
                EXPECT_TRUE(lo.x >= -0.5f && lo.y >= -0.5f && hi.x <= shape.width + 0.5f && hi.y <= shape.height + 0.5f)
                    << path << " reaches outside the window: " << lo.x << ", " << lo.y << " to " << hi.x << ", " << hi.y;
            }
            // Starting j at i + 1 takes a pair once and never sets a button against itself.
            for (std::size_t i = 0; i < buttons.size(); ++i)
                for (std::size_t j = i + 1; j < buttons.size(); ++j)
                    EXPECT_FALSE(overlap(buttons[i].second, buttons[j].second)) << buttons[i].first << " and " << buttons[j].first;
        }
}

}  // namespace
