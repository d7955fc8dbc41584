/*
 * Drives a walking character from input, in first or third person. on_create records the standing
 * capsule and the camera's rest place; each physics step then turns the axes into a move vector,
 * and Move, HeadBob and UpdateAnimator run in that order, because the later two read the speed,
 * crouch state and capsule height the first one leaves. Per-frame code handles the crouch key,
 * view changes and jump presses, which reach the physics step through shared members. A character
 * without the player tag gets zero axes but still falls and animates. Touching a movable body
 * overrides the axes with a push-back until the two are apart.
 */
#include "character/ES_UniversalCharacterController.hpp"

#include "platform/animation/animation.hpp"
#include "platform/audio/audio.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/camera.hpp"
#include "shared/ESCrossPlatformInputManager.hpp"
#include "shared/Prefs.hpp"
#include "shared/Tags.hpp"
#include "shared/UCTMath.hpp"

#include <algorithm>
#include <cmath>

using platform::Vec3;

void ES_UniversalCharacterController::reflect(platform::TypeBuilder<ES_UniversalCharacterController>& t) {
    using C = ES_UniversalCharacterController;
    t.field("GetCharacterType", &C::GetCharacterType)
        .field("ThirdCam", &C::ThirdCam)
        .field("FirstCam", &C::FirstCam)
        .field("FirstPersonBodyPartsMeshRender", &C::FirstPersonBodyPartsMeshRender)
        .field("FirstPersonRagdollCollection", &C::FirstPersonRagdollCollection)
        .field("ThirdPersonRagdollCollection", &C::ThirdPersonRagdollCollection)
        .field("FirstPersonAvatar", &C::FirstPersonAvatar)
        .field("ThirdPersonAvatar", &C::ThirdPersonAvatar)
        .field("ReturnControls", &C::ReturnControls)
        .field("LastPosY", &C::LastPosY)
        .field("LastPosX", &C::LastPosX)
        .field("JustLefttheground", &C::JustLefttheground)
        .field("DoLerpBob", &C::DoLerpBob)
        .field("Bobcount", &C::Bobcount)
        .field("BobSpeed", &C::BobSpeed)
        .field("BobCountModifier", &C::BobCountModifier)
        .field("MaxHeadBobX", &C::MaxHeadBobX)
        .field("MaxHeadBobY", &C::MaxHeadBobY)
        .field("LerpBobSpeed", &C::LerpBobSpeed)
        .field("AimAcurracy", &C::AimAcurracy)
        .field("HeadHieghtModifier", &C::HeadHieghtModifier)
        .field("stepvariation", &C::stepvariation)
        .field("LerpBobAnimCurve", &C::LerpBobAnimCurve)
        .field("newstep", &C::newstep)
        .field("oldstep", &C::oldstep)
        .field("mytime", &C::mytime)
        .field("ReturnHeadheight", &C::ReturnHeadheight)
        .field("HeadHeight", &C::HeadHeight)
        .field("me", &C::me)
        .field("LastBodyPos", &C::LastBodyPos)
        .field("m_RunCycleLegOffset", &C::m_RunCycleLegOffset)
        .field("m_Crouching", &C::m_Crouching)
        .field("playerSpeed", &C::playerSpeed)
        .range(0, 100)
        .field("jumpHeight", &C::jumpHeight)
        .range(0, 100)
        .field("controller", &C::controller)
        .field("m_Animator", &C::m_Animator)
        .field("senstivity", &C::senstivity)
        .field("pre_mul", &C::pre_mul)
        .field("movecounter", &C::movecounter)
        .field("playerVelocity", &C::playerVelocity)
        .field("groundedPlayer", &C::groundedPlayer)
        .field("InvertedMouse", &C::InvertedMouse)
        .field("FowardValue", &C::FowardValue)
        .field("TurnValue", &C::TurnValue)
        .field("gravityValue", &C::gravityValue)
        .range(-1000, 0)
        .field("m_Move", &C::m_Move)
        .field("rotationlast", &C::rotationlast)
        .field("move", &C::move)
        .field("m_Cam", &C::m_Cam)
        .field("m_CamForward", &C::m_CamForward)
        .field("m_jump", &C::m_jump)
        .field("accuratecheckforgrounded", &C::accuratecheckforgrounded)
        .field("H", &C::H)
        .field("V", &C::V)
        .field("crouch", &C::crouch)
        .field("m_CapsuleHeight", &C::m_CapsuleHeight)
        .field("MouseY", &C::MouseY)
        .field("MouseX", &C::MouseX)
        .field("sensorraduis", &C::sensorraduis)
        .range(0, 10)
        .field("sensorposmodifier", &C::sensorposmodifier)
        .range(0, 10)
        .field("m_CapsuleCenter", &C::m_CapsuleCenter)
        .field("BodyRotation", &C::BodyRotation)
        .field("HeadRotation", &C::HeadRotation)
        .field("BackUpFirtPos", &C::BackUpFirtPos)
        .field("mydeltaTime", &C::mydeltaTime)
        .field("obj", &C::obj)
        .field("NeedsToRetrunHeight", &C::NeedsToRetrunHeight)
        .field("preventpush", &C::preventpush);
    // ReturnInput is a coroutine, so the op of that name is bound to start_return_input, which
    // hands the sequence to the engine to run.
    t.op("SwitchCharacterVeiws", &C::SwitchCharacterVeiws)
        .op("StopCameraRender", &C::StopCameraRender)
        .op("StartCameraRender", &C::StartCameraRender)
        .op("ReturnInput", &C::start_return_input)
        .op("ChangeView", &C::ChangeView);
}

namespace {

// Only the camera and the listener are switched. The object itself stays active, so its transform
// can still be read and moved while the other view is showing.
void switch_view_object(platform::SceneObject* o, bool on) {
    if (!o) return;
    if (auto* cam = o->get_component<platform::Camera>()) cam->set_enabled(on);
    if (auto* ear = o->get_component<platform::AudioListener>()) ear->set_enabled(on);
}

platform::Input* input_of(platform::Engine& e) { return e.module<platform::Input>(); }

}  // namespace

bool ES_UniversalCharacterController::player() const { return object().tag() == Tags::Player; }

// The capsule has to be recorded here, before any crouch changes it: standing up restores these
// values, and headroom_blocked measures against them.
void ES_UniversalCharacterController::on_create() {
    controller = platform::Ref<platform::CharacterMover>(object().get_component<platform::CharacterMover>());
    m_Animator = platform::Ref<platform::Animator>(object().get_component<platform::Animator>());
    rotationlast = object().euler_angles();
    if (controller) {
        m_CapsuleHeight = controller->height;
        m_CapsuleCenter = controller->center;
    }
    // HeadBob subtracts this from half the current height to place the eyes. With a height of 2
    // and a modifier of 0.4 it is -0.6, so the eyes sit at 1 + 0.6 = 1.6 standing and at 0.5 + 0.6
    // = 1.1 with the capsule halved.
    HeadHeight = ReturnHeadheight = HeadHieghtModifier - m_CapsuleHeight / 2;
    // A stored view counts only for a player that has both cameras; otherwise the character could
    // be put into a view it cannot show.
    if (player() && FirstCam && ThirdCam && Prefs::HasKey(kViewKey)) {
        int stored = Prefs::GetInt(kViewKey, static_cast<int>(GetCharacterType));
        if (stored == static_cast<int>(CharacterType::FirstMan) || stored == static_cast<int>(CharacterType::ThirdPerson))
            GetCharacterType = static_cast<CharacterType>(stored);
        else
            platform::log_info("settings: {} holds {}, not 0 (first person) or 1 (third person); the character keeps its own view",
                               kViewKey, stored);
    }
    // HeadBob overwrites the camera's local position every grounded step in first person, so the
    // rest place must be taken before the first bob.
    if (GetCharacterType == CharacterType::FirstMan && FirstCam) {
        BackUpFirtPos = FirstCam->local_position();
        first_cam_recorded_ = true;
    }
    SwitchCharacterVeiws();
}

// Needs FirstCam to be set; ChangeView checks that before calling. The heading is flattened so the
// body stays upright, and a heading that is almost vertical leaves the body's rotation as it was.
void ES_UniversalCharacterController::enter_first_person(const Vec3& heading) {
    // Reached when the character began in third person: the camera has not bobbed yet, so its
    // current place is still the rest place. Later entries reuse the recorded one.
    if (!first_cam_recorded_) {
        BackUpFirtPos = FirstCam->local_position();
        first_cam_recorded_ = true;
    }
    FirstCam->set_local_position(BackUpFirtPos);
    FirstCam->set_local_euler_angles({0, 0, 0});
    // MouseY is the accumulated pitch. Left at its old value, it could tilt the freshly levelled
    // camera again on the next step.
    MouseY = 0;
    Vec3 flat{heading.x, 0, heading.z};
    if (glm::length(flat) > 1e-4f) object().set_rotation(platform::quat_look_rotation(glm::normalize(flat), platform::kUp));
    // The bob counts the distance walked from here, not from wherever the body last stood.
    LastBodyPos = object().position();
}

void ES_UniversalCharacterController::ChangeView() {
    if (!FirstCam || !ThirdCam || !player() || ReturnControls || !enabled() || !object().active_in_hierarchy()) return;
    bool to_first = GetCharacterType == CharacterType::ThirdPerson;
    // The heading comes from the third-person camera, so the player goes on facing what was on
    // screen before the switch.
    if (to_first) enter_first_person(ThirdCam->forward());
    GetCharacterType = to_first ? CharacterType::FirstMan : CharacterType::ThirdPerson;
    SwitchCharacterVeiws();
    Prefs::SetInt(kViewKey, static_cast<int>(GetCharacterType));
}

// Takes the camera to show first. m_Cam follows it, and on_physics_step steers by m_Cam; if that
// reference is empty, movement falls back to the world axes.
void ES_UniversalCharacterController::set_view(platform::ObjectRef& on, platform::ObjectRef& off) {
    m_Cam = on;
    switch_view_object(on.get(), true);
    switch_view_object(off.get(), false);
}

void ES_UniversalCharacterController::SwitchCharacterVeiws() {
    if (!ThirdCam && !FirstCam) return;
    bool first = GetCharacterType == CharacterType::FirstMan;
    if (first) set_view(FirstCam, ThirdCam);
    else set_view(ThirdCam, FirstCam);
    if (FirstPersonRagdollCollection) FirstPersonRagdollCollection->set_active(first);
    if (ThirdPersonRagdollCollection) ThirdPersonRagdollCollection->set_active(!first);
    const auto& avatar = first ? FirstPersonAvatar : ThirdPersonAvatar;
    if (m_Animator && avatar.get()) m_Animator->set_model(avatar);
}

// Leaves m_Cam and GetCharacterType alone, so StartCameraRender can bring back the same view
// afterwards.
void ES_UniversalCharacterController::StopCameraRender() {
    if (!ThirdCam || !FirstCam) return;
    switch_view_object(FirstCam.get(), false);
    switch_view_object(ThirdCam.get(), false);
}

void ES_UniversalCharacterController::StartCameraRender() {
    if (!ThirdCam || !FirstCam) return;
    bool first = GetCharacterType == CharacterType::FirstMan;
    switch_view_object((first ? FirstCam : ThirdCam).get(), true);
    switch_view_object((first ? ThirdCam : FirstCam).get(), false);
}

// Ends a push-back after t seconds, whatever the distance to the body. A later physics step can
// start a new one if the player still walks into something movable.
platform::Sequence ES_UniversalCharacterController::ReturnInput(float t) {
    co_await platform::wait(t);
    preventpush = false;
}

void ES_UniversalCharacterController::start_return_input(float t) { start_sequence(ReturnInput(t)); }

void ES_UniversalCharacterController::on_frame() {
    platform::Input* in = input_of(engine());
    if (!in) return;
    if (!ReturnControls) crouch = in->key(platform::Key::C);
    if (in->button_down("ChangeView")) ChangeView();
    // A press that no physics step of this frame took waits for the next step, so a frame
    // without a step loses none.
    if (in->button_down("Jump") && jump_taken_frame_ != engine().time().frame_count) jump_pressed_ = true;
}

// Sweeps a small sphere upwards until its centre is m_CapsuleHeight above the object's position.
// The standing height is used rather than the current one, so a crouched character learns whether
// it has room to stand up.
bool ES_UniversalCharacterController::headroom_blocked() {
    if (!controller) return false;
    auto* world = engine().module<platform::PhysicsWorld>();
    if (!world) return false;
    float r = controller->radius;
    Vec3 from = object().position() + Vec3(0, r * k_Half, 0);
    float reach = m_CapsuleHeight - r * k_Half;
    // A capsule no taller than the sphere's starting offset leaves nothing to sweep and counts as
    // unblocked.
    if (reach <= 0) return false;
    return world->sphere_cast(from, r * k_Half, platform::kUp, reach, platform::kAllLayers, platform::QueryTriggers::Ignore)
        .has_value();
}

void ES_UniversalCharacterController::on_physics_step() {
    platform::Input* in = input_of(engine());
    auto* world = engine().module<platform::PhysicsWorld>();
    if (!player()) ReturnControls = true;

    // The on-screen stick lends itself to the same axes.
    float axis_h = ESCrossPlatformInputManager::Axis(engine(), "Horizontal");
    float axis_v = ESCrossPlatformInputManager::Axis(engine(), "Vertical");
    // Probes only while the player is steering, so a car that rolls up to a player standing still
    // starts no push-back.
    if (player() && world && (axis_v != 0 || axis_h != 0)) {
        // Walking into a movable body (a car, not a pedestrian) starts a push-back. A sweep does
        // not see what it starts inside, and a character pressed against a car starts inside
        // it, so what the sphere already touches counts too.
        Vec3 from = object().position();
        touching_.clear();
        world->overlap_sphere(from, sensorraduis, touching_, platform::kAllLayers, platform::QueryTriggers::Ignore);
        if (auto hit = world->sphere_cast(from, sensorraduis, object().up(), sensorposmodifier, platform::kAllLayers,
                                          platform::QueryTriggers::Ignore))
            touching_.push_back(hit->collider);
        for (platform::Collider* col : touching_) {
            platform::Rigidbody* rb = col ? col->attached_rigidbody() : nullptr;
            // Colliders without a rigidbody, such as walls and ground, are left to the mover, and
            // the character's own collider must not push it away from itself.
            if (!rb || &col->object() == &object()) continue;
            if (rb->object().get_component("ESPedestrainCtrl")) continue;
            // The first match wins. The body is remembered because the push-back ends by distance
            // to it.
            obj = platform::ObjectRef(&col->object());
            preventpush = true;
            break;
        }
    }

    groundedPlayer = controller && controller->is_grounded();
    // Without this reset gravity would pile up while standing: at -9.81 and 0.02 s each step adds
    // about -0.2, and stepping off a kerb would start at full falling speed. A rising velocity is
    // kept, so a jump just begun is not cancelled.
    if (groundedPlayer && playerVelocity.y < 0) {
        m_jump = false;
        playerVelocity.y = 0;
    }

    // Push-back comes before ReturnControls, so it moves even a character whose controls are taken
    // away.
    if (preventpush) {
        H = 1;
        V = 1;
    } else if (ReturnControls) {
        H = 0;
        V = 0;
    } else {
        H = axis_h;
        V = axis_v;
    }
    pre_mul = V > 0 ? 1.0f : -1.0f;

    bool first = GetCharacterType == CharacterType::FirstMan;
    if (m_Cam) {
        // The forced 1 and 1 become -1 and -1, which is back and to the left of the camera in
        // third person and straight back in first person, where only V is used.
        if (preventpush) {
            H = -H;
            V = -V;
            if (obj && UCTMath::CalculateVector3Distance(object().position(), obj->position()) > 2.25f) {
                obj = {};
                preventpush = false;
            }
        }
        if (!first) {
            Vec3 f = m_Cam->forward();
            f.y = 0;
            // A camera looking straight up or down has no horizontal forward, and normalizing a
            // zero vector would give NaN, so world forward stands in.
            m_CamForward = glm::length(f) > 1e-6f ? glm::normalize(f) : Vec3(0, 0, 1);
            m_Move = V * m_CamForward + H * m_Cam->right();
        } else {
            // The mouse, the right stick and a drag on the screen's look area all turn the head.
            float mouse_y = ESCrossPlatformInputManager::Axis(engine(), "Mouse Y");
            float mouse_x = ESCrossPlatformInputManager::Axis(engine(), "Mouse X");
            // Pitch is accumulated, while yaw is only this step's turn, because rotate adds it to
            // the body. The clamp works on the running total, so pushing past 65 degrees stores no
            // excess to unwind on the way back.
            MouseY += mouse_y * senstivity;
            MouseX = mouse_x * senstivity;
            BodyRotation = {0, MouseX, 0};
            HeadRotation = m_Cam->local_euler_angles();
            MouseY = std::clamp(MouseY, -65.0f, 65.0f);
            if (InvertedMouse) HeadRotation.x = -MouseY;
            m_Cam->set_local_euler_angles(HeadRotation);
            object().rotate(BodyRotation, platform::Space::Self);
            m_Move = V * object().forward();
        }
    } else {
        m_Move = V * platform::kForward + H * platform::kRight;
    }
    // Only longer vectors are shortened, so a diagonal of 1.41 becomes 1 while a half-tilted stick
    // keeps its 0.5. Halving comes afterwards; done first, a slow diagonal would still move at
    // 0.71.
    if (glm::length(m_Move) > 1) m_Move = glm::normalize(m_Move);
    bool shift = in && in->key(platform::Key::LeftShift);
    bool half = first ? (shift || m_Crouching || V < 0) : (shift || m_Crouching);
    if (half) m_Move *= 0.5f;

    // A step may run before on_frame has seen the press, so it is read here as well. The frame
    // number stored below then stops on_frame from arming the same press a second time.
    if (in && in->button_down("Jump")) jump_pressed_ = true;
    Move(m_Move);
    HeadBob();
    UpdateAnimator();
    if (jump_pressed_) jump_taken_frame_ = engine().time().frame_count;
    jump_pressed_ = false;
}

// Moves the capsule twice, first along the ground and then by the vertical velocity. With the
// mover disabled neither move happens, though velocity and animation values are still updated.
void ES_UniversalCharacterController::Move(const Vec3& moveplayer) {
    float dt = engine().time().fixed_delta;
    move = {moveplayer.x, 0, moveplayer.z};
    bool mover_on = controller && controller->enabled();
    if (mover_on) controller->move(move * dt * playerSpeed);
    // A zero vector has no direction to look along, so an idle character keeps its facing.
    // Otherwise it covers a tenth of the remaining turn per 0.02 s step.
    if (GetCharacterType == CharacterType::ThirdPerson && glm::length(move) > 0) {
        platform::Quat target = platform::quat_look_rotation(move, platform::kUp);
        object().set_rotation(glm::slerp(object().rotation(), target, std::min(1.0f, dt * 5)));
    }
    if (!ReturnControls && jump_pressed_ && groundedPlayer) {
        // The root needs gravityValue to be zero or below. With a height of 1 and gravity -9.81
        // the speed is 5.42, which rises about 1.5, so the peak is roughly one and a half times
        // jumpHeight.
        playerVelocity.y += std::sqrt(jumpHeight * -3.0f * gravityValue);
        m_jump = true;
    }
    playerVelocity.y += gravityValue * dt;
    if (mover_on) controller->move(playerVelocity * dt);
    FowardValue = glm::length(move);
    if (GetCharacterType == CharacterType::ThirdPerson) {
        // Measured after the turn above, so it is the angle still to go: 0 when facing the move,
        // positive when the move lies to the right.
        Vec3 local = object().inverse_transform_direction(move);
        TurnValue = std::atan2(local.x, local.z);
    } else {
        TurnValue = std::atan2(MouseX, ESCrossPlatformInputManager::Axis(engine(), "Mouse Y"));
    }

    if (!controller) return;
    if (!m_Crouching && headroom_blocked()) m_Crouching = true;
    if (groundedPlayer && crouch) {
        // Stops a held key from halving the capsule again on each step, 2 to 1 to 0.5.
        if (m_Crouching) return;
        controller->height *= 0.5f;
        controller->center *= 0.5f;
        m_Crouching = true;
        NeedsToRetrunHeight = true;
    } else if (headroom_blocked()) {
        m_Crouching = true;
        NeedsToRetrunHeight = true;
    } else {
        if (NeedsToRetrunHeight) {
            controller->height = m_CapsuleHeight;
            controller->center = m_CapsuleCenter;
            NeedsToRetrunHeight = false;
        }
        m_Crouching = false;
    }
}

void ES_UniversalCharacterController::HeadBob() {
    // Grounding is asked afresh here, since Move has shifted the capsule since groundedPlayer was
    // read.
    if (!m_Cam || GetCharacterType != CharacterType::FirstMan || !controller || !controller->is_grounded()) return;
    float dt = engine().time().fixed_delta;
    // The phase grows with distance walked, not time, so the bob keeps pace with the steps and
    // stops when the character does.
    Bobcount += glm::distance(LastBodyPos, object().position()) * BobSpeed * BobCountModifier;
    me = m_Cam->local_position();
    oldstep = me.x;
    me.x = std::sin(Bobcount) * MaxHeadBobX * AimAcurracy;
    // The cosine runs at twice the sine's rate, so the head dips twice for each sway from side to
    // side and back. It is lowest when Bobcount is 0.
    if (!JustLefttheground) me.y = controller->height * 0.5f - HeadHeight - AimAcurracy * std::cos(2 * Bobcount) * MaxHeadBobY;
    // UpdateAnimator raises JustLefttheground in the air, where this method returns early, so the
    // curve starts playing on landing. At LerpBobSpeed 2 and 0.02 s a step, a curve ending at 0.5
    // finishes on step 13, when mytime reaches 0.52.
    if (JustLefttheground && DoLerpBob) {
        mytime += LerpBobSpeed * dt;
        me = {m_Cam->local_position().x, LerpBobAnimCurve.evaluate(mytime), m_Cam->local_position().z};
        if (!LerpBobAnimCurve.keys.empty()) animlength = LerpBobAnimCurve.keys.back();
        if (mytime > animlength.time) {
            JustLefttheground = false;
            mytime = 0;
        }
    }
    newstep = me.x;
    stepvariation = oldstep - me.x;
    GetLastHeadPos();
    m_Cam->set_local_position(me);
    LastPosY = m_Cam->local_position().y;
    LastPosX = m_Cam->local_position().x;
}

// Stores the body's position, not the head's. It must run after the distance above has been used,
// or that distance would be zero.
void ES_UniversalCharacterController::GetLastHeadPos() { LastBodyPos = object().position(); }

void ES_UniversalCharacterController::UpdateAnimator() {
    float dt = engine().time().fixed_delta;
    bool first = GetCharacterType == CharacterType::FirstMan;
    platform::Animator* anim = m_Animator.get();
    if (anim) {
        anim->set_float("Forward", FowardValue, 0.1f, dt);
        anim->set_bool("Crouch", m_Crouching);
        anim->set_float("Turn", TurnValue, 0.1f, dt);
        // Reads accuratecheckforgrounded before it is updated below, so this is the previous
        // step's answer.
        if (first) anim->set_float("Vertical", V < 0 && !m_Crouching && accuratecheckforgrounded ? V : 1.0f);
    }
    // Forgives brief loss of ground on bumps and steps: without a jump, falling at -9.81 takes
    // about five 0.02 s steps to reach a speed of 1. m_jump excludes jumps, which would otherwise
    // look grounded near their peak, where the speed is small.
    accuratecheckforgrounded = groundedPlayer || (!m_jump && std::abs(playerVelocity.y) < 1);
    if (anim) anim->set_bool("OnGround", accuratecheckforgrounded);
    if (!accuratecheckforgrounded) {
        JustLefttheground = true;
        if (anim) anim->set_float("Jump", playerVelocity.y);
    }
    // Runs only on the ground, so the leg chosen at take-off holds through the jump. The fraction
    // of the run cycle picks it: 3.4 gives 0.4 and a positive value, 3.7 gives 0.7 and a negative
    // one.
    if (anim && groundedPlayer) {
        float p = anim->normalized_time(0) + m_RunCycleLegOffset;
        p -= std::floor(p);
        anim->set_float("JumpLeg", p < 0.5f ? FowardValue : -FowardValue);
    }
}
