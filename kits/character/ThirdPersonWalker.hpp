#pragma once
// The on-foot rig of free mode: walks the player's character with its capsule mover, driven by
// the axes "Horizontal" and "Vertical" (keys, gamepad) and an on-screen stick (touch, mouse),
// and places a follow camera behind it. Walking is relative to the camera's heading; the
// character turns to face where it walks and falls under gravity when it leaves the ground.
#include "platform/core/core.hpp"

namespace platform {
class CharacterMover;
class DragArea;
}  // namespace platform

class ThirdPersonWalker : public platform::Component {
public:
    platform::ObjectRef character;               // the walker; when empty, the active object tagged "Player"
    platform::ObjectRef camera;                  // the follow camera placed each frame; none when empty
    platform::Ref<platform::DragArea> stick;     // on-screen stick in move mode; none when empty
    // On-screen look area: a drag on it is lent to the pointer axes "Mouse X" and "Mouse Y" (for
    // a first-person view); none when empty.
    platform::Ref<platform::DragArea> look;
    float lookScale = 0.05f;                     // pointer axis units per canvas unit dragged
    float walkSpeed = 2.6f;                      // metres per second at full input (a brisk walk)
    float turnSpeed = 540;                       // degrees per second towards the walking direction
    float gravity = 9.81f;                       // metres per second squared while off the ground
    float cameraDistance = 4.5f;                 // metres behind the character
    float cameraHeight = 2.3f;                   // metres above the character's feet
    float cameraStiffness = 6;                   // how quickly the camera catches up, per second
    // The type of the component that walks the character by itself (reading the axes "Horizontal"
    // and "Vertical"); the rig switches it on while the rig is on and off with the rig, places the
    // camera and lends the stick to those axes. Empty: the rig walks the character.
    std::string characterController;

    // The character moved, or nullptr when there is none with a mover.
    platform::SceneObject* walker();
    // The walking wish in the world, horizontal, at most 1 long: the stronger of stick and axes.
    platform::Vec3 wished_direction();

    static void reflect(platform::TypeBuilder<ThirdPersonWalker>& t);
    void on_enable() override;
    void on_disable() override;
    void on_frame() override;
    void on_late_frame() override;

private:
    platform::Vec3 view_heading();
    void place_camera(platform::SceneObject& body, bool snap);

    void hand_over(platform::SceneObject* body);

    platform::ObjectRef resolved_;
    platform::ObjectRef handed_to_;  // the character whose own controller the rig switched on
    float fall_speed_ = 0;
    platform::Vec3 camera_position_{0, 0, 0};
    bool camera_placed_ = false;
};
