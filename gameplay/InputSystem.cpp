/*
 * Each frame this settles on the player's car, merges tilt, steering wheel, touch and keyboard
 * into one throttle, one steering value and one hand brake flag, and hands the three to the car's
 * Move. The on-screen handlers don't call Move themselves: they change the shared fields, which
 * on_frame reads later. Order decides who wins there, since a later source overwrites an earlier
 * one and the keyboard is read last. The car is looked up only after the first frame has ended, so
 * until then on_frame does little more than watch the camera view. Indicators run apart from this,
 * as sequences that blink the car's FlashLight.
 */
#include "gameplay/InputSystem.hpp"

#include "frontend/GameSettings.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "kits/vehicles/CameraManager.hpp"
#include "kits/vehicles/FlashLight.hpp"
#include "kits/vehicles/SteeringWheel.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/VehicleHorn.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

// The quoted names are the ones these members are registered under, so they are separate from the
// C++ identifiers: renaming a member here leaves its registered name alone, while editing a string
// changes what a lookup by name can find.
void InputSystem::reflect(platform::TypeBuilder<InputSystem>& t) {
    using I = InputSystem;
    t.field("controllType", &I::controllType)
        .field("autoSwitch", &I::autoSwitch)
        .field("speedf", &I::speedf)
        .field("reverseImage", &I::reverseImage)
        .field("reverseOnSprite", &I::reverseOnSprite)
        .field("reverseOffSprite", &I::reverseOffSprite)
        .field("steeringWheel", &I::steeringWheel)
        .field("sWheelControl", &I::sWheelControl)
        .field("accelInput", &I::accelInput)
        .field("sWheel", &I::sWheel)
        .field("arrowKeys", &I::arrowKeys)
        .field("leftIndicator", &I::leftIndicator)
        .field("rightIndicator", &I::rightIndicator)
        .op("Throttle", &I::Throttle)
        .op("CarRacePressedUp", &I::CarRacePressedUp)
        .op("ThrottleRelease", &I::ThrottleRelease)
        .op("Steer", &I::Steer)
        .op("SteerRelease", &I::SteerRelease)
        .op("Brake", &I::Brake)
        .op("ToggleReversing", &I::ToggleReversing)
        .op("LeftIndicators", &I::LeftIndicators)
        .op("RightIndicators", &I::RightIndicators)
        .op("IndicatorsOff", &I::IndicatorsOff);
}

// Gives the controller taken last and starts no search, so it is null until player_car has found a
// car that carries one.
VehicleController2017* InputSystem::car_controller() const { return controller.get(); }

using gameplay::set_active;

void InputSystem::on_start() {
    // A device that can switch starts on the on-screen controls; the first driving key then moves
    // it to Keyboard through use_device.
    if (autoSwitch) controllType = InputType::Mobile;
    hornComponent = platform::Ref<VehicleHorn>(get_component<VehicleHorn>());
    Prefs::SetInt(Keys::ControlType, 1);
    camManager = platform::Ref<CameraManager>(get_component<CameraManager>());
    // The view the player last chose, in this scene or an earlier one.
    if (auto* cm = camManager.get()) {
        // Both values are set together so that the first remember_camera_view sees no difference
        // and doesn't store the view it has just loaded.
        cm->currentCam = GameSettings::camera_view();
        rememberedCam = cm->currentCam;
    }
    switch (Prefs::GetInt(Keys::ControlType, 0)) {
        case 0:
            set_active(sWheel, true);
            set_active(arrowKeys, false);
            sWheelControl = true;
            break;
        case 1:
            set_active(sWheel, false);
            set_active(arrowKeys, true);
            break;
        case 3:
            set_active(sWheel, false);
            set_active(arrowKeys, false);
            accelInput = true;
            break;
        default: break;
    }
    start_sequence("findCar", find_car_at_end_of_frame());
}

platform::Sequence InputSystem::find_car_at_end_of_frame() {
    co_await platform::end_of_frame();
    // The selected car was switched on by the gameplay controller's start in this frame.
    carSearched = true;
    // Called for its side effect of filling controller and flashLight; the result isn't needed
    // here.
    player_car();
}

// Takes all three handles from the same object, so the controller and the lights can't belong to
// different cars. A null car clears them. The car is kept even when it has no
// VehicleController2017, which lets player_car see that it has already been examined and skip
// another look-up. The FlashLight may sit on the car itself or, failing that, on one of its
// children.
void InputSystem::take_car(platform::SceneObject* car) {
    playerCar = platform::ObjectRef(car);
    controller = platform::Ref<VehicleController2017>(car ? car->get_component<VehicleController2017>() : nullptr);
    FlashLight* rig = car ? car->get_component<FlashLight>() : nullptr;
    if (car && !rig) rig = car->get_component_in_children<FlashLight>(true);
    flashLight = platform::Ref<FlashLight>(rig);
}

// The selected car has priority and is compared on each call, so a change of selection is picked
// up in the next frame. The tag search is the fallback. Null means there is no car to drive yet,
// or that the car found has no controller.
VehicleController2017* InputSystem::player_car() {
    if (!carSearched) return nullptr;
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    if (platform::SceneObject* selected = g ? g->selected_car() : nullptr) {
        if (playerCar.get() != selected) take_car(selected);
        return controller.get();
    }
    if (playerCar) return controller.get();
    // No selection to follow (a scene without a gameplay controller): the object tagged "Car".
    // A failed search is not repeated every frame, as it walks the whole scene.
    std::int64_t frame = engine().time().frame_count;
    if (frame < nextTagSearchFrame) return nullptr;
    // Set before the search, so a failure also counts: a miss in frame 100 means the next try
    // comes in frame 130 at the earliest.
    nextTagSearchFrame = frame + 30;
    take_car(engine().find_with_tag("Car"));
    return controller.get();
}

// The hand brake counts as driving too, so pressing it alone is enough to bring the keyboard in.
// Without an input module nothing is pressed.
bool InputSystem::keyboard_driving() const {
    const platform::Input* in = engine().module<platform::Input>();
    if (!in) return false;
    return in->axis_raw("Vertical") != 0 || in->axis_raw("Horizontal") != 0 || in->button("Hand Brake");
}

bool InputSystem::wheel_dragged() const {
    const SteeringWheel* w = steeringWheel.get();
    if (!w) return false;
    // The wheel can name its drag area explicitly; otherwise the one on the wheel's own object is
    // used.
    const platform::DragArea* d = w->wheel.get();
    if (!d) d = w->get_component<platform::DragArea>();
    return d && d->dragging();
}

// Does nothing when the device stays the same, so held input survives repeated calls. On a real
// change it clears everything held, which is why the handlers call it before they set their own
// field: called afterwards, it would wipe the press that caused the switch.
void InputSystem::use_device(InputType type) {
    if (!autoSwitch || controllType == type) return;
    controllType = type;
    release_all();
}

// The reverse gear is left as it is, so changing device doesn't put a reversing car back into
// forward.
void InputSystem::release_all() {
    motorInput = 0;
    steerInput = 0;
    handBrake = false;
    Isrelease = false;
    throttleHeld = false;
}

// Compares instead of being told, so it catches a change of view whoever made it. It writes the
// setting only on a change, not on each frame.
void InputSystem::remember_camera_view() {
    auto* cm = camManager.get();
    if (!cm || cm->currentCam == rememberedCam) return;
    rememberedCam = cm->currentCam;
    GameSettings::set_camera_view(cm->currentCam);
}

void InputSystem::on_frame() {
    // Runs before the check for a car, so the view is stored even while there is none. A view
    // changed later in this frame is noticed in the next one.
    remember_camera_view();
    VehicleController2017* car = player_car();
    if (!car) return;
    const platform::Input* in = engine().module<platform::Input>();

    if (autoSwitch) {
        // Keys are tested first, so they win when both are used in one frame. The wheel has to be
        // polled here because its steering is read as a value and passes through none of the
        // handlers that switch to Mobile.
        if (keyboard_driving()) use_device(InputType::Keyboard);
        else if (sWheelControl && wheel_dragged()) use_device(InputType::Mobile);
    }
    // Tilt, with a dead zone of 0.2 either way.
    if (accelInput && in) {
        float side = in->acceleration().x;
        if (side > 0.2f || side < -0.2f) steerInput = side;
    }
    // Overwrites tilt and whatever Steer set, since the wheel's value is taken again on each
    // frame.
    if (sWheelControl && steeringWheel) steerInput = steeringWheel->GetClampedValue();
    // GAS held: forwards it keeps the throttle open, in reverse it pushes on every frame.
    if (throttleHeld) {
        // The gear is read on each frame, so changing it while GAS is held takes effect without a
        // new press.
        if (reversing) {
            Isrelease = false;
            motorInput = -1;
            push_backwards();
        } else {
            motorInput = 1;
        }
    }
    // Comes after the touch sources so that in Keyboard mode the keys have the last word on
    // throttle and hand brake.
    if (controllType == InputType::Keyboard && in) read_keyboard();
    // Reverse, horn and camera keys (and their gamepad buttons) also work beside the on-screen
    // controls when the device can switch, since a desktop player may use both.
    if (in && (controllType == InputType::Keyboard || autoSwitch)) {
        if (in->button_down("Reverse Gear")) {
            reversing = !reversing;
            if (reverseImage) show_reverse_sprite();
        }
        if (in->button("Horn"))
            if (auto* h = hornComponent.get()) h->HornOn();
        if (in->button_up("Horn") || in->key_up(platform::Key::Space))
            if (auto* h = hornComponent.get()) h->HornOff();
        if (in->key_down(platform::Key::C) || in->button_down("Next Camera"))
            if (auto* cm = camManager.get()) cm->NextCam();
    }
    // Gradual release of the throttle.
    if (Isrelease) {
        // A fixed step per frame, not per second: from full throttle at 1 it takes about 50 frames
        // to reach 0.
        motorInput -= 0.02f;
        if (motorInput <= 0) Isrelease = false;
    }
    car->Move(motorInput, steerInput, handBrake);
}

void InputSystem::read_keyboard() {
    const platform::Input* in = engine().module<platform::Input>();
    float vertical = in->axis("Vertical");
    // Up means "go" in the current gear, so it gives -1 in reverse. Down never drives backwards:
    // at -1 the throttle is 0 and the hand brake below comes on.
    motorInput = vertical > 0 ? (reversing ? -1.0f : 1.0f) : 0.0f;
    // With tilt steering the keys take over only while they steer, so the tilt keys of a
    // desktop steer too.
    float horizontal = in->axis("Horizontal");
    if (!accelInput || horizontal != 0) steerInput = horizontal;
    handBrake = in->button("Hand Brake") || vertical < 0;
}

// Touches at most the first four wheels, so a shorter list is fine, and an empty entry is skipped.
void InputSystem::grow_wheels(float delta) {
    if (!controller) return;
    auto& wheels = controller->Wheel_Colliders;
    for (std::size_t i = 0; i < 4 && i < wheels.size(); ++i)
        if (auto* w = wheels[i].get()) w->radius += delta;
}

// Unlike player_car this accepts a selected car without a controller, because the push needs only
// an object to move.
platform::SceneObject* InputSystem::pushed_car() const {
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    if (platform::SceneObject* car = g ? g->selected_car() : nullptr) return car;
    VehicleController2017* vc = controller.get();
    return vc ? &vc->object() : nullptr;
}

void InputSystem::push_backwards() {
    // A direct push backwards, whatever the car's physics does; once per frame however often
    // the throttle is pressed or held in it.
    std::int64_t frame = engine().time().frame_count;
    if (pushedFrame == frame) return;
    platform::SceneObject* car = pushed_car();
    if (!car) return;
    pushedFrame = frame;
    // Scaled by the frame time, so speedf is a distance per second: at 3 and a frame of 0.02 s the
    // car moves 0.06.
    car->set_position(car->position() - car->forward() * (speedf * engine().delta_time()));
}

void InputSystem::Throttle() {
    use_device(InputType::Mobile);
    throttleHeld = true;
    if (reversing) {
        Isrelease = false;
        motorInput = -1;
        push_backwards();
    } else {
        motorInput = 1;
        grow_wheels(0.06f);
    }
}

void InputSystem::CarRacePressedUp() {
    throttleHeld = false;
    grow_wheels(-0.06f);
}

void InputSystem::ThrottleRelease() {
    throttleHeld = false;
    // A release that arrives after the keyboard took over must not disturb the throttle the keys
    // now set.
    if (controllType != InputType::Mobile) return;
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    // Above a forward speed of 2 the throttle fades out in on_frame; at or below it, it closes at
    // once.
    if (g && g->forwardSpeed > 2) Isrelease = true;
    else motorInput = 0;
}

void InputSystem::Steer(bool right) {
    use_device(InputType::Mobile);
    steerInput = right ? 1.0f : -1.0f;
}

void InputSystem::SteerRelease() {
    if (controllType == InputType::Mobile) steerInput = 0;
}

void InputSystem::Brake(bool on) {
    // Only pressing claims the device. Letting go just clears the brake, so a late release doesn't
    // take control away from the keyboard.
    if (on) use_device(InputType::Mobile);
    handBrake = on;
}

void InputSystem::show_reverse_sprite() {
    if (auto* img = reverseImage.get()) img->sprite = reversing ? reverseOnSprite : reverseOffSprite;
}

void InputSystem::ToggleReversing() {
    use_device(InputType::Mobile);
    reversing = !reversing;
    show_reverse_sprite();
}

// Works as a toggle: the first tap finds 0, starts the blinking and leaves 1; the second finds 1,
// stops it, darkens the light and returns to 0. Clearing the other side's counter makes a later
// tap there count as a first one.
void InputSystem::LeftIndicators() {
    rightIndicator = 0;
    int before = leftIndicator;
    ++leftIndicator;
    if (before != 1) {
        start_sequence("LeftFlashing", flashing(true));
    } else {
        stop_sequence("LeftFlashing");
        if (auto* f = flashLight.get()) f->set_light(0, 0);
        leftIndicator = 0;
    }
}

void InputSystem::RightIndicators() {
    leftIndicator = 0;
    int before = rightIndicator;
    ++rightIndicator;
    if (before != 1) {
        start_sequence("RightFlashing", flashing(false));
    } else {
        stop_sequence("RightFlashing");
        if (auto* f = flashLight.get()) f->set_light(1, 0);
        rightIndicator = 0;
    }
}

void InputSystem::IndicatorsOff() {
    stop_sequence("LeftFlashing");
    stop_sequence("RightFlashing");
}

// One side's blinking ends the other's before it starts, so the two never alternate on the same
// rig. Light 0 is the left one and light 1 the right, so 1 - mine is the opposite side.
platform::Sequence InputSystem::flashing(bool left) {
    stop_sequence(left ? "RightFlashing" : "LeftFlashing");
    FlashLight* rig = flashLight.get();
    if (!rig) co_return;
    rig->fLeft = left;
    rig->fRight = !left;
    int mine = left ? 0 : 1;
    rig->set_light(1 - mine, 0);
    for (;;) {
        // Fetched again after each wait, because the car and its lights may have changed or gone
        // meanwhile. The blinking then carries on with the new rig or ends when there is none.
        rig = flashLight.get();
        if (!rig) co_return;
        rig->set_light(mine, 0);
        co_await platform::wait(rig->flashTime);
        rig = flashLight.get();
        if (!rig) co_return;
        rig->set_light(mine, 1);
        co_await platform::wait(rig->flashTime);
    }
}
