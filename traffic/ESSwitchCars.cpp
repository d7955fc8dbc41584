/*
 * Reads the digit keys each frame and then applies the current choice to all five cars, whether or
 * not it changed. Anything else that toggles these components or the bodies' kinematic flag is
 * therefore overridden on the next frame.
 */
#include "traffic/ESSwitchCars.hpp"

#include "kits/traffic/ESGearShift.hpp"
#include "kits/traffic/ESVehicleController.hpp"
#include "platform/audio/audio.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"

#include <array>

void ESSwitchCars::reflect(platform::TypeBuilder<ESSwitchCars>& t) {
    t.field("cam", &ESSwitchCars::cam)
        .field("car0", &ESSwitchCars::car0)
        .field("car1", &ESSwitchCars::car1)
        .field("car2", &ESSwitchCars::car2)
        .field("car3", &ESSwitchCars::car3)
        .field("car4", &ESSwitchCars::car4)
        .field("defualtint", &ESSwitchCars::defualtint);
}

// Gives a pointer to the member itself, not to the local array, so it stays valid after the
// return; an index outside 0 to 4 gives null.
const platform::ObjectRef* ESSwitchCars::car(int index) const {
    const std::array<const platform::ObjectRef*, 5> cars{&car0, &car1, &car2, &car3, &car4};
    return index >= 0 && index < 5 ? cars[static_cast<std::size_t>(index)] : nullptr;
}

void ESSwitchCars::on_frame() {
    if (const platform::Input* in = engine().module<platform::Input>()) {
        constexpr std::array<platform::Key, 5> digits{platform::Key::Num0, platform::Key::Num1, platform::Key::Num2,
                                                      platform::Key::Num3, platform::Key::Num4};
        // If several digits go down in one frame, the highest wins.
        for (int i = 0; i < 5; ++i)
            if (in->key_down(digits[static_cast<std::size_t>(i)])) defualtint = i;
    }
    const platform::ObjectRef* picked = car(defualtint);
    // With defualtint set out of range, the cars and the camera are left as they are.
    if (!picked) return;
    if (platform::SceneObject* camera = cam.get())
        if (platform::Component* follow = camera->get_component("ESThirdPersonCamera360"))
            if (const platform::FieldInfo* target = follow->type().field("Target"))
                target->set(*follow, platform::Value(*picked));
    for (int i = 0; i < 5; ++i) {
        platform::SceneObject* o = car(i)->get();
        if (!o) continue;
        // The components are looked up on the topmost object, so each car needs a root of its own:
        // under a shared one, the last car handled would decide.
        platform::SceneObject& top = *o->root();
        const bool on = i == defualtint;
        if (auto* sound = top.get_component<platform::AudioSource>()) sound->set_enabled(on);
        if (auto* gears = top.get_component<ESGearShift>()) gears->set_enabled(on);
        if (platform::Component* engine_sound = top.get_component("ESAudioSystem")) engine_sound->set_enabled(on);
        if (auto* controller = top.get_component<ESVehicleController>()) {
            controller->set_enabled(on);
            platform::Rigidbody* body = controller->CarRb ? controller->CarRb.get() : top.get_component<platform::Rigidbody>();
            if (body) body->is_kinematic = !on;
        }
    }
}
