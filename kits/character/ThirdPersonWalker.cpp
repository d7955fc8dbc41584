/*
 * Walks the player's character from keys or an on-screen stick and trails a camera behind it. If
 * characterController names a component, on_frame hands control to it and only publishes touch
 * input as virtual axes; otherwise it moves and turns the character through its CharacterMover.
 * Walking directions follow the camera's heading, and on_late_frame moves the camera after the
 * character, so each frame's heading comes from the camera placed before it. camera_placed_
 * records whether that heading can be used yet.
 */
#include "kits/character/ThirdPersonWalker.hpp"

#include "shared/ESCrossPlatformInputManager.hpp"

#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Below this much input the character stands still and keeps its heading.
constexpr float kDeadZone = 0.1f;
// While grounded the mover is still pushed down a little, so it follows kerbs and slopes down.
constexpr float kGroundedFallSpeed = 2.0f;  // metres per second
// Where the camera looks: about the character's shoulders.
constexpr float kLookHeight = 1.4f;  // metres above the feet

// Gives a unit heading along the ground. A vector that is vertical or zero has none, so +Z stands
// in and nothing is divided by zero.
platform::Vec3 flat(platform::Vec3 v) {
    v.y = 0;
    float len = glm::length(v);
    return len > 1e-4f ? v / len : platform::Vec3(0, 0, 1);
}

}  // namespace

void ThirdPersonWalker::reflect(platform::TypeBuilder<ThirdPersonWalker>& t) {
    using W = ThirdPersonWalker;
    t.field("character", &W::character)
        .field("camera", &W::camera)
        .field("stick", &W::stick)
        .field("look", &W::look)
        .field("lookScale", &W::lookScale)
        .range(0, 100)
        .field("walkSpeed", &W::walkSpeed)
        .range(0, 50)
        .field("turnSpeed", &W::turnSpeed)
        .range(0, 10000)
        .field("gravity", &W::gravity)
        .range(0, 100)
        .field("cameraDistance", &W::cameraDistance)
        .range(0, 100)
        .field("cameraHeight", &W::cameraHeight)
        .range(-100, 100)
        .field("cameraStiffness", &W::cameraStiffness)
        .range(0, 100)
        .field("characterController", &W::characterController);
}

// An active assigned character wins over the cached one. The tag search runs again when the cached
// object is gone or inactive, and on each call while nothing is found.
platform::SceneObject* ThirdPersonWalker::walker() {
    if (auto* c = character.get(); c && c->active_in_hierarchy()) return c;
    // The chosen character is the one active object tagged "Player"; look it up once.
    if (auto* r = resolved_.get(); r && r->active_in_hierarchy()) return r;
    platform::SceneObject* found = engine().find_with_tag("Player");
    resolved_ = platform::ObjectRef(found);
    return found;
}

// Until the camera has been placed after an enable its direction means nothing for this character,
// so the body's own facing is used.
platform::Vec3 ThirdPersonWalker::view_heading() {
    if (auto* cam = camera.get(); cam && camera_placed_) return flat(cam->forward());
    platform::SceneObject* body = walker();
    return body ? flat(body->forward()) : platform::Vec3(0, 0, 1);
}

platform::Vec3 ThirdPersonWalker::wished_direction() {
    platform::Vec2 wish{0, 0};
    if (const auto* in = engine().module<platform::Input>()) wish = {in->axis("Horizontal"), in->axis("Vertical")};
    if (auto* s = stick.get(); s && s->dragging()) {
        platform::Vec2 touch = s->value2();
        // The stronger of the two inputs wins; they are not added, so using both is no faster.
        if (glm::length(touch) > glm::length(wish)) wish = touch;
    }
    // Two keys together give (1, 1), of length 1.41, cut to about (0.71, 0.71) so diagonals are no
    // quicker. Shorter input is left alone, letting a half-pushed stick walk slowly.
    if (glm::length(wish) > 1) wish = glm::normalize(wish);
    platform::Vec3 forward = view_heading();
    // Up crossed with forward gives right in this order: forward +Z yields +X. Swapping the
    // operands would mirror sideways walking.
    platform::Vec3 right = glm::cross(platform::kUp, forward);
    return right * wish.x + forward * wish.y;
}

// Makes the next on_late_frame snap the camera into place instead of easing it from an old
// position.
void ThirdPersonWalker::on_enable() { camera_placed_ = false; }

// Acts only when the character changes, so a controller that something else disables meanwhile
// stays off. The old one is disabled before the new one is enabled.
void ThirdPersonWalker::hand_over(platform::SceneObject* body) {
    if (handed_to_.get() == body) return;
    if (auto* old = handed_to_.get())
        if (auto* c = old->get_component(characterController)) c->set_enabled(false);
    handed_to_ = platform::ObjectRef(body);
    if (body)
        if (auto* c = body->get_component(characterController)) c->set_enabled(true);
}

// Virtual axes keep their last value until written, so they are zeroed here. Handing over to null
// also forgets the character, so a later enable switches its controller on again.
void ThirdPersonWalker::on_disable() {
    ESCrossPlatformInputManager::SetVirtualAxis("Horizontal", 0);
    ESCrossPlatformInputManager::SetVirtualAxis("Vertical", 0);
    ESCrossPlatformInputManager::SetVirtualAxis("Mouse X", 0);
    ESCrossPlatformInputManager::SetVirtualAxis("Mouse Y", 0);
    if (!characterController.empty()) hand_over(nullptr);
}

void ThirdPersonWalker::on_frame() {
    platform::Vec2 turn{0, 0};
    if (auto* l = look.get(); l && l->dragging()) turn = l->drag_delta() * lookScale;
    // Written each frame, zero included, so turning stops when the finger lifts.
    ESCrossPlatformInputManager::SetVirtualAxis("Mouse X", turn.x);
    ESCrossPlatformInputManager::SetVirtualAxis("Mouse Y", turn.y);
    if (!characterController.empty()) {
        hand_over(walker());
        platform::Vec2 touch{0, 0};
        if (auto* s = stick.get(); s && s->dragging()) touch = s->value2();
        ESCrossPlatformInputManager::SetVirtualAxis("Horizontal", touch.x);
        ESCrossPlatformInputManager::SetVirtualAxis("Vertical", touch.y);
        return;
    }
    platform::SceneObject* body = walker();
    auto* mover = body ? body->get_component<platform::CharacterMover>() : nullptr;
    // A disabled mover means the character is not to be walked, for example while ESRagDollHelper
    // has it down.
    if (!mover || !mover->enabled()) return;
    float dt = engine().delta_time();
    if (dt <= 0) return;
    platform::Vec3 dir = wished_direction();
    float amount = glm::length(dir);
    platform::Vec3 delta = amount > kDeadZone ? dir * (walkSpeed * dt) : platform::Vec3(0);
    // Positive is downwards. Walking off an edge starts the fall at kGroundedFallSpeed, and
    // gravity adds to it each frame until the mover is grounded.
    fall_speed_ = mover->is_grounded() ? kGroundedFallSpeed : fall_speed_ + gravity * dt;
    delta.y = -fall_speed_ * dt;
    mover->move(delta);
    if (amount > kDeadZone) {
        // Turn towards the walking direction at turnSpeed, the short way round.
        float have = body->euler_angles().y;
        float want = glm::degrees(std::atan2(dir.x, dir.z));
        // Wraps the difference to within half a turn: from 350 to 10 degrees the raw -340 becomes
        // +20. The clamp below then stops the turn from overshooting.
        float diff = std::remainder(want - have, 360.0f);
        float step = turnSpeed * dt;
        body->set_euler_angles({0, have + std::clamp(diff, -step, step), 0});
    }
}

void ThirdPersonWalker::on_late_frame() {
    if (platform::SceneObject* body = walker()) place_camera(*body, !camera_placed_);
}

void ThirdPersonWalker::place_camera(platform::SceneObject& body, bool snap) {
    platform::SceneObject* cam = camera.get();
    if (!cam) return;
    platform::Vec3 feet = body.position();
    // On a leash: the camera keeps its bearing from the character and only its distance is
    // restored. Swinging it behind the character's facing every frame would turn the walking
    // axes with the character, so walking sideways would go round in a circle.
    platform::Vec3 back = snap ? -body.forward() : camera_position_ - feet;
    // Only the bearing along the ground counts. With the camera right above the character there is
    // none, so it goes behind the character's facing.
    back.y = 0;
    back = glm::length(back) > 1e-3f ? glm::normalize(back) : -flat(body.forward());
    platform::Vec3 want = feet + back * cameraDistance + platform::Vec3(0, cameraHeight, 0);
    if (snap) {
        camera_position_ = want;
    } else {
        // Easing by an exponential makes the approach independent of frame rate: stiffness 10 over
        // 0.02 s closes about 18 percent of the gap. Unscaled time keeps the camera moving when
        // game time is slowed.
        float k = 1.0f - std::exp(-cameraStiffness * engine().time().unscaled_delta);
        camera_position_ += (want - camera_position_) * k;
    }
    camera_placed_ = true;
    cam->set_position(camera_position_);
    // Aimed after the move, since the direction depends on where the camera now stands.
    cam->look_at(feet + platform::Vec3(0, kLookHeight, 0));
}
