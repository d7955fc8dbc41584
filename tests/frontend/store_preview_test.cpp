// The store's preview: the car or character on the stand, drawn into the panel's stage, and the
// stand seen by the preview camera alone (headless too).
#include "tests/frontend/fixture.hpp"
#include "tests/render/render_fixture.hpp"

#include "frontend/SelectionStoreHandler.hpp"
#include "platform/render/render.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"
#include "shared/ModesSelection.hpp"

namespace {

void open_store(test::FrontEnd& fe) {
    fe.services();
    ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
    fe.load("store");
}

// Pixels of the stage (the middle of the panel) that are mostly red, mostly blue, or neither
// the stage's background.
struct StageCount {
    int red = 0, blue = 0, not_background = 0;
};
StageCount count_stage(const platform::PixelImage& img) {
    StageCount n;
    // The stage is 640 x 330 around (640, 346) at 1280 x 720; its inner 560 x 280 is counted.
    for (int y = 346 - 140; y < 346 + 140; ++y)
        for (int x = 640 - 280; x < 640 + 280; ++x) {
            test::Rgb c = test::pixel(img, x, y);
            if (c.r > 120 && c.r > 2 * c.g && c.r > 2 * c.b) ++n.red;
            if (c.b > 120 && c.b > 2 * c.r && c.b > c.g + 40) ++n.blue;
            if (std::abs(c.r - 31) + std::abs(c.g - 36) + std::abs(c.b - 48) > 30) ++n.not_background;
        }
    return n;
}

bool any_visible(const platform::SceneObject& model) {
    bool seen = false;
    std::function<void(const platform::SceneObject&)> walk = [&](const platform::SceneObject& o) {
        if (auto* r = o.get_component<platform::MeshRenderer>(); r && r->is_visible()) seen = true;
        if (auto* r = o.get_component<platform::SkinnedMeshRenderer>(); r && r->mesh() && r->is_visible()) seen = true;
        for (std::size_t i = 0; i < o.child_count(); ++i) walk(*o.child(i));
    };
    walk(model);
    return seen;
}

TEST(StorePreview, TheStageShowsTheCarOnShowAndFollowsBrowsing) {
    test::FrontEnd fe;
    open_store(fe);
    setenv("LP_NUM_THREADS", "4", 0);
    std::string why;
    auto* renderer = fe.engine.module<platform::Renderer>();
    if (!renderer->start_offscreen(1280, 720, &why)) GL_MISSING(why);
    auto shot = [&] {
        renderer->request_capture();
        fe.frames(1);
        return count_stage(renderer->captured());
    };
    fe.frames(2);
    StageCount red_car = shot();
    const int area = 560 * 280;
    EXPECT_GT(red_car.not_background, area / 5) << "the stand and the car fill the stage";
    EXPECT_GT(red_car.red, area / 50) << "car 0 is red";

    fe.press("Canvas/CarPanel/Right");
    fe.frames(1);
    StageCount blue_car = shot();
    EXPECT_GT(blue_car.blue, area / 50) << "car 1 is blue";
    EXPECT_LT(blue_car.red, red_car.red / 4) << "car 0 left the stand";

    fe.press("Canvas/CarPanel/Left");
    fe.press("Canvas/CarPanel/Select");
    fe.frames(1);
    StageCount person = shot();
    EXPECT_GT(person.not_background, area / 5) << "the character panel's stage is drawn too";
    EXPECT_LT(person.red, red_car.red / 4) << "no car stands beside the character";
}

TEST(StorePreview, HeadlessThePreviewCameraAloneSeesTheStand) {
    test::FrontEnd fe;
    open_store(fe);
    fe.frames(2);
    auto& cars = fe.component<SelectionStoreHandler>("Canvas/CarPanel");
    platform::SceneObject* car0 = cars.objectSelected[0].get();
    platform::SceneObject* car1 = cars.objectSelected[1].get();
    ASSERT_TRUE(car0 && car1);
    EXPECT_TRUE(any_visible(*car0));
    fe.press("Canvas/CarPanel/Right");
    fe.frames(1);
    EXPECT_FALSE(any_visible(*car0));
    EXPECT_TRUE(any_visible(*car1));
    // The car stays on the stand: no gravity, no controller.
    platform::Vec3 before = car1->position();
    fe.seconds(2);
    EXPECT_NEAR(car1->position().y, before.y, 1e-3f) << "the display car neither falls nor drives off";
    EXPECT_NEAR(glm::length(car1->position() - fe.find("Showroom/Turntable")->position()), 0, 0.05f);
    // The character panel's stand shows the character, rigged or not, standing where it was put.
    fe.press("Canvas/CarPanel/Left");
    fe.press("Canvas/CarPanel/Select");
    fe.frames(2);
    platform::SceneObject* person = fe.find("Showroom/Turntable/CharacterModels/Character0");
    ASSERT_TRUE(person);
    EXPECT_TRUE(any_visible(*person)) << "the character is drawn on the stand";
    EXPECT_FALSE(any_visible(*car0)) << "the cars leave the stand with their panel";
    platform::Vec3 standing = person->position();
    fe.seconds(2);
    EXPECT_LT(glm::length(person->position() - standing), 0.05f) << "the character stays on its spot";
    // The store's own camera is far from the stand.
    auto* main = platform::Camera::main();
    ASSERT_TRUE(main);
    EXPECT_GT(glm::length(main->object().position() - car1->position()), 100);
}

}  // namespace
