#pragma once
// The on-foot humanoid: walks, turns, jumps and crouches on the character mover, in a third-person
// view (camera-relative walking, the body turns to face the motion) or a first-person one (the
// pointer turns the body and pitches the head camera, with a head bob), and feeds the animation
// controller its named parameters. Characters not tagged "Player" never read input.
#include "platform/core/core.hpp"

namespace platform {
class Animator;
class CharacterMover;
class Collider;
class SkinnedModel;
class SkinnedMeshRenderer;
}  // namespace platform

class ES_UniversalCharacterController : public platform::Component {
public:
    enum class CharacterType { FirstMan = 0, ThirdPerson = 1 };
    // The on-foot view the player last chose (int, the CharacterType number); player characters
    // with both cameras start in it.
    static constexpr const char* kViewKey = "Kerbside.OnFootView";

    CharacterType GetCharacterType = CharacterType::ThirdPerson;
    platform::ObjectRef ThirdCam;
    platform::ObjectRef FirstCam;
    std::vector<platform::Ref<platform::SkinnedMeshRenderer>> FirstPersonBodyPartsMeshRender;
    platform::ObjectRef FirstPersonRagdollCollection;
    platform::ObjectRef ThirdPersonRagdollCollection;
    platform::Asset<platform::SkinnedModel> FirstPersonAvatar;
    platform::Asset<platform::SkinnedModel> ThirdPersonAvatar;
    bool ReturnControls = false;
    float LastPosY = 0, LastPosX = 0;
    bool JustLefttheground = false;
    bool DoLerpBob = true;
    float Bobcount = 0;
    float BobSpeed = 10;
    float BobCountModifier = 0.25f;
    float MaxHeadBobX = 0.25f;
    float MaxHeadBobY = 0.15f;
    float LerpBobSpeed = 10;
    float AimAcurracy = 0.35f;
    float HeadHieghtModifier = 0.15f;
    float stepvariation = 0;
    platform::Curve LerpBobAnimCurve;
    float newstep = 0, oldstep = 0;
    float mytime = 0;
    float ReturnHeadheight = 0, HeadHeight = 0;
    platform::Vec3 me{0, 0, 0};
    platform::CurveKey animlength;
    platform::Vec3 LastBodyPos{0, 0, 0};
    float m_RunCycleLegOffset = 0.2f;
    bool m_Crouching = false;
    float playerSpeed = 2;
    float jumpHeight = 1;
    platform::Ref<platform::CharacterMover> controller;
    platform::Ref<platform::Animator> m_Animator;
    float senstivity = 5;
    float pre_mul = 0;
    float movecounter = 0;
    platform::Vec3 playerVelocity{0, 0, 0};
    bool groundedPlayer = false;
    bool InvertedMouse = true;
    float FowardValue = 0;
    float TurnValue = 0;
    float gravityValue = -9.81f;
    platform::Vec3 m_Move{0, 0, 0};
    platform::Vec3 rotationlast{0, 0, 0};
    platform::Vec3 move{0, 0, 0};
    platform::ObjectRef m_Cam;
    platform::Vec3 m_CamForward{0, 0, 0};
    bool m_jump = false;
    bool accuratecheckforgrounded = false;
    float H = 0, V = 0;
    static constexpr float k_Half = 0.5f;
    bool crouch = false;
    float m_CapsuleHeight = 0;
    float MouseY = 0;
    float MouseX = 0;
    float sensorraduis = 0.5f;
    float sensorposmodifier = 0.5f;
    platform::Vec3 m_CapsuleCenter{0, 0, 0};
    platform::Vec3 BodyRotation{0, 0, 0};
    platform::Vec3 HeadRotation{0, 0, 0};
    platform::Vec3 BackUpFirtPos{0, 0, 0};
    float mydeltaTime = 0;
    platform::ObjectRef obj;
    bool NeedsToRetrunHeight = false;
    bool preventpush = false;

    static void reflect(platform::TypeBuilder<ES_UniversalCharacterController>& t);

    void SwitchCharacterVeiws();
    void StopCameraRender();
    void StartCameraRender();
    platform::Sequence ReturnInput(float t);
    // Switches the player's character between first and third person while it walks (the view
    // key, the gamepad's view button or the HUD's view button), applies the view as on creation
    // and keeps the choice in the settings store. Does nothing for a character that is switched
    // off, has its controls returned, is not the player or lacks one of the two cameras.
    void ChangeView();
    void Move(const platform::Vec3& moveplayer);
    void HeadBob();
    void GetLastHeadPos();
    void UpdateAnimator();

    void on_create() override;
    void on_frame() override;
    void on_physics_step() override;

private:
    void start_return_input(float t);
    void set_view(platform::ObjectRef& on, platform::ObjectRef& off);
    // The head camera at rest, looking along the body, and the body turned to where `heading`
    // looks (flattened), so the first-person view goes on from the view it replaces.
    void enter_first_person(const platform::Vec3& heading);
    // The headroom probe: a sphere of half the capsule's radius swept up through its height.
    bool headroom_blocked();
    bool player() const;
    bool first_cam_recorded_ = false;
    bool jump_pressed_ = false;  // a press of "Jump" not yet taken by a physics step
    std::int64_t jump_taken_frame_ = -1;
    std::vector<platform::Collider*> touching_;
};

template <>
struct platform::EnumNames<ES_UniversalCharacterController::CharacterType> {
    static std::vector<std::string> names() { return {"FirstMan", "ThirdPerson"}; }
};
