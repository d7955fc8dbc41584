/*
 * Runs cars on a flat road and reads their lamps through the emissive intensity of the lamp
 * renderers. The tests change what the lights react to, such as the motor input, the lamp list,
 * the indicator or a wheel's steering angle, step some frames and then compare the glow or the
 * lights' own state. The lamps are updated by the running world, so a change shows only after a
 * frame.
 */
#include "tests/gameplay/fixture.hpp"

#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/VehicleLights.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"

#include <string>

namespace {

// The lamp is a path below the car, such as "Body/Tail". Both the child and its renderer must
// exist, since neither lookup is checked.
float glow(platform::SceneObject& car, const std::string& lamp) {
    return car.find_child(lamp)->get_component<platform::MeshRenderer>()->emissive_intensity;
}

struct Road {
    test::GameWorld world;
    platform::SceneObject* car = nullptr;
    // The object described must be named "Car", as it is found again by that name.
    explicit Road(const std::string& car_json) {
        world.load(R"({"objects": [
          {"name": "Road", "position": [0, -0.5, 0], "scale": [4000, 1, 4000], "components": [{"type": "BoxCollider"}]},
          )" + car_json + "]}");
        car = world.find_any("Car");
    }
    VehicleLights& lights() { return *car->get_component<VehicleLights>(); }
};

TEST(VehicleLights, BrakeLampsLightWhileThePlayersCarBrakesAndNotWhileItDrivesOrIsSwitchedOff) {
    Road road(R"({"template": "cars/car1", "name": "Car", "active": true, "position": [0, 0.1, 0]})");
    auto& controller = *road.car->get_component<VehicleController2017>();
    auto& lights = road.lights();
    road.world.frames(60);
    EXPECT_FALSE(lights.braking) << "engine off: the parked car's held wheels are not braking";
    EXPECT_LT(glow(*road.car, "Body/Tail"), lights.brakeGlow);

    controller.set_enabled(true);
    struct Leg {
        float motor;
        int frames;
        bool braking;
        const char* what;
    };
    // The legs follow on from each other: two seconds of driving give enough speed that ten frames
    // of braking leave the car still rolling for the third leg.
    for (auto [motor, frames, braking, what] :
         {Leg{1, 120, false, "accelerating"}, Leg{-1, 10, true, "braking against the motion"},
          Leg{0, 5, false, "rolling with the throttle off"},
          Leg{0, 60, true, "stopped with the engine on, the brakes hold it"}}) {
        // True for the last leg alone. Motor -1 brakes the car while it rolls forward but would
        // drive it backward once stopped, so the loop ends at 1 km/h. The limit of 600 frames
        // keeps it from running forever if the car never slows.
        if (braking && motor == 0)  // brake to a stop first
            for (int i = 0; i < 600 && controller.speed_kmh() > 1; ++i) {
                controller.Move(-1, 0, false);
                road.world.frames(1);
            }
        for (int i = 0; i < frames; ++i) {
            controller.Move(motor, 0, false);
            road.world.frames(1);
        }
        EXPECT_EQ(lights.braking, braking) << what << " at " << controller.speed_kmh() << " km/h";
        EXPECT_FLOAT_EQ(glow(*road.car, "Body/Tail"), braking ? lights.brakeGlow : lights.dayGlow) << what;
    }
}

// The lamps' renderers are remembered between frames; a lamp list pointed elsewhere, a lamp
// that gets its renderer only later, or one whose glow was written by someone else, must still be lit.
TEST(VehicleLights, LampsChangedWhileRunningAreLit) {
    Road road(R"({"template": "Traffic/AICar", "name": "Car", "position": [0, 0.1, 0],
                  "overrides": [{"components": [{"type": "ESVehicleAI", "enabled": false}]}]})");
    auto& lights = road.lights();
    road.world.frames(3);
    auto& trim = *road.car->find_child("Body/Trim")->get_component<platform::MeshRenderer>();
    // A glow written by the test itself, so that reading dayGlow afterwards proves the lights have
    // set this lamp.
    trim.emissive_intensity = 7;
    // Has no renderer yet when it enters the lamp list, so the next frame must cope with a lamp
    // that cannot glow.
    auto& late = road.world.engine.create_object("Late", road.car);
    lights.headLamps = {trim.object().ref(), late.ref()};
    road.world.frames(1);
    EXPECT_FLOAT_EQ(trim.emissive_intensity, lights.dayGlow) << "a lamp list pointed at another part";
    auto& renderer = late.add_component<platform::MeshRenderer>();
    renderer.emissive_intensity = 7;
    road.world.frames(1);
    EXPECT_FLOAT_EQ(renderer.emissive_intensity, lights.dayGlow) << "a renderer added to a lamp";
    // The glow wanted is the same as in the frame before, so lights that wrote only when their own
    // value changed would leave the 7 standing.
    renderer.emissive_intensity = 7;
    road.world.frames(1);
    EXPECT_FLOAT_EQ(renderer.emissive_intensity, lights.dayGlow) << "a lamp written by someone else, its glow the same";
}

TEST(VehicleLights, IndicatorsBlinkOnTheSideTheDriverIndicatesOrSteersTowards) {
    // The AI saloon with its driver switched off: the test sets what a driver would.
    Road road(R"({"template": "Traffic/AICar", "name": "Car", "position": [0, 0.1, 0],
                  "overrides": [{"components": [{"type": "ESVehicleAI", "enabled": false}]}]})");
    auto& lights = road.lights();
    auto blink_pattern = [&](const char* lamp) {
        // Samples every 0.1 s over two whole on-off periods: 1 lit, 0 dark.
        std::string seen;
        for (int i = 0; i < 16; ++i) {
            // Six frames are 0.1 s, so 16 samples cover 1.6 s, two periods of 0.8 s.
            road.world.frames(6);
            seen += glow(*road.car, lamp) > 0 ? '1' : '0';
        }
        return seen;
    };
    lights.indicator = 1;
    // The blink may be anywhere in its cycle when sampling starts, so the checks look for a run of
    // four lit and four dark samples anywhere instead of one exact pattern.
    std::string right = blink_pattern("Body/IndicatorR");
    EXPECT_NE(right.find("1111"), std::string::npos) << right;
    EXPECT_NE(right.find("0000"), std::string::npos) << "0.4 s on, 0.4 s off: " << right;
    EXPECT_EQ(blink_pattern("Body/IndicatorL"), "0000000000000000") << "the other side stays dark";

    lights.indicator = 0;
    road.world.frames(2);
    // The field indicator is the driver's request; indicating is the side the lights are showing,
    // -1 for left and 0 for none.
    EXPECT_EQ(lights.indicating, 0);
    EXPECT_EQ(blink_pattern("Body/IndicatorR"), "0000000000000000") << "off when the driver stops indicating";

    // With autoIndicate, steering into a turn blinks that side, and it keeps blinking a moment
    // after the wheels straighten (the AI cars indicate by their driver's intention instead).
    lights.autoIndicate = true;
    auto* front_left = road.car->find_child("Wheels/WheelFL")->get_component<platform::WheelCollider>();
    front_left->steer_angle = -25;
    road.world.frames(2);
    EXPECT_EQ(lights.indicating, -1) << "steering left";
    front_left->steer_angle = 0;
    // Half a second after straightening the side is still held, and by one and a half seconds it
    // has ended, so the hold time must lie between the two.
    road.world.frames(30);
    EXPECT_EQ(lights.indicating, -1) << "held through the end of the turn";
    road.world.frames(60);
    EXPECT_EQ(lights.indicating, 0) << "and off once the turn is done";
}

}  // namespace
