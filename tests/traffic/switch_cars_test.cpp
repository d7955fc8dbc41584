/*
 * Loads a scene of five cars, a camera and an ESSwitchCars object, then works the switch with a
 * scripted key and with a direct write to its number. One shared check goes over all five cars and
 * the camera's target, so a car left running beside the picked one fails too.
 */
#include "tests/gameplay/fixture.hpp"

#include "kits/traffic/ESVehicleController.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "traffic/ESSwitchCars.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stands in for the follow camera, which the switch reaches by name.
struct FollowProbe : platform::Component {
    platform::ObjectRef Target;
    static void reflect(platform::TypeBuilder<FollowProbe>& t) { t.field("Target", &FollowProbe::Target); }
};

TEST(SwitchCars, TheDigitKeyPicksTheCarThatDrivesTheOthersStandStill) {
    // The game's own types first, so that a real controller of that name is the one used.
    app::register_all_types();
    // Registers the probe just when the name is still free, so this has to follow the game's own
    // registration and precede the load that creates the component by name.
    if (!platform::Registry::instance().find("ESThirdPersonCamera360"))
        platform::register_type<FollowProbe>("ESThirdPersonCamera360");
    test::GameWorld world;
    // Each car object ends in a comma because the camera object follows it; each car field starts
    // with one because the camera's field comes first.
    std::string cars, fields = R"("cam": {"id": "cam"})";
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        cars += R"({"name": "Car)" + n + R"(", "id": "car)" + n + R"(", "position": [)" + std::to_string(10 * i) +
                R"(, 1, 0], "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"}, {"type": "ESVehicleController"}]},)";
        fields += R"(, "car)" + n + R"(": {"id": "car)" + n + R"("})";
    }
    world.load(R"({"objects": [)" + cars + R"({"name": "Cam", "id": "cam", "components": [{"type": "ESThirdPersonCamera360"}]},
      {"name": "Switch", "components": [{"type": "ESSwitchCars", "fields": {)" + fields + "}}]}]}");
    auto& input = *world.engine.module<platform::Input>();
    auto check = [&](int picked, const char* when) {
        for (int i = 0; i < 5; ++i) {
            platform::SceneObject& car = world.find("Car" + std::to_string(i));
            EXPECT_EQ(car.get_component<ESVehicleController>()->enabled(), i == picked) << when << ", car " << i;
            EXPECT_EQ(car.get_component<platform::Rigidbody>()->is_kinematic, i != picked) << when << ", car " << i;
        }
        // Target is read through the type's field table, not by a cast to FollowProbe, since the
        // component may be another type registered under this name.
        platform::Component* follow = world.find("Cam").get_component("ESThirdPersonCamera360");
        EXPECT_EQ(std::get<platform::ObjectRef>(follow->type().field("Target")->get(*follow).v).get(),
                  &world.find("Car" + std::to_string(picked)))
            << when;
    };
    world.frames(1);
    check(0, "by default");
    input.script_key(platform::Key::Num3, true);
    world.frames(1);
    // The check comes a frame after the release, so the pick has to outlast the key press.
    input.script_key(platform::Key::Num3, false);
    world.frames(1);
    check(3, "after the key 3");
    // A number out of range leaves everything as it was.
    world.component<ESSwitchCars>("Switch").defualtint = 7;
    world.frames(1);
    check(3, "with 7");
}

}  // namespace
