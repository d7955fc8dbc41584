/*
 * Drives the character controller with scripted input on a flat floor and checks where the body,
 * its capsule and its cameras end up. A shared rig builds the engine and floor, then on request a
 * character with two cameras; tests script axes, keys or buttons, step a fixed 0.02 s at a time
 * and read the state back. Scripted input stays in force until it is changed, so a button press is
 * set, stepped once and released. Later tests add the ragdoll, the switch between third and first
 * person with its stored choice, and the shipped character templates.
 */
#include "character/ES_UniversalCharacterController.hpp"
#include "character/register.hpp"
#include "platform/animation/animation.hpp"
#include "platform/input/input_system.hpp"
#include "platform/physics/physics.hpp"
#include "platform/audio/audio.hpp"
#include "platform/render/camera.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"
#include "platform/settings/settings.hpp"
#include "kits/character/ESRagDollHelper.hpp"
#include "kits/character/RagdollRig.hpp"
#include "kits/character/register.hpp"
#include "shared/ESCrossPlatformInputManager.hpp"

#include <gtest/gtest.h>

using platform::Vec3;
using Controller = ES_UniversalCharacterController;

namespace {

// A character standing on a wide floor, with scripted input, stepped one physics step per frame.
struct Rig {
    // Owns the objects and modules the raw pointers below refer to. body, c and mover stay null
    // until make() has run.
    platform::Engine engine;
    platform::InputSystem* input = nullptr;
    platform::Settings* settings = nullptr;
    platform::SceneObject* body = nullptr;
    Controller* c = nullptr;
    platform::CharacterMover* mover = nullptr;

    Rig() {
        platform::log_set_echo(false);
        platform::register_physics_types();
        platform::register_animation_types();
        register_character_types();
        engine.add_module<platform::PhysicsWorld>();
        input = &engine.add_module<platform::InputSystem>();
        settings = &engine.add_module<platform::Settings>();
        // Keeps settings in memory, so a test starts without a view stored by an earlier run.
        settings->open_in_memory();
        auto& floor = engine.create_object("Floor");
        // The box is 1 m thick, so a centre at -0.5 puts its top at y = 0.
        floor.set_position({0, -0.5f, 0});
        floor.add_component<platform::BoxCollider>().size = {200, 1, 200};
    }
    // Builds the character and lets it settle. The tag matters: without "Player" the controller
    // does not act on the input.
    void make(const char* tag = "Player", Controller::CharacterType type = Controller::CharacterType::ThirdPerson,
              bool camera = true) {
        body = &engine.create_object("Character");
        body->set_tag(tag);
        body->set_position({0, 0.02f, 0});
        mover = &body->add_component<platform::CharacterMover>();
        mover->height = 1.8f;
        mover->radius = 0.3f;
        // Half the height, which puts the capsule's foot at the object's own position.
        mover->center = {0, 0.9f, 0};
        c = &body->add_component<Controller>();
        c->GetCharacterType = type;
        if (camera) {
            // Cameras come before the creation step, as the scene gives them.
            auto& third = engine.create_object("ThirdCam");
            third.set_position({0, 2, -4});
            auto& first = engine.create_object("FirstCam", body);
            first.set_local_position({0, 1.6f, 0.1f});
            for (platform::SceneObject* cam : {&third, &first}) {
                cam->add_component<platform::Camera>();
                cam->add_component<platform::AudioListener>();
            }
            c->ThirdCam = platform::ObjectRef(&third);
            c->FirstCam = platform::ObjectRef(&first);
            // The controller was added before it had any cameras, so the view has to be applied
            // again once both are set.
            c->SwitchCharacterVeiws();
        }
        run(0.3f);  // settle on the floor
    }
    void run(float seconds) {
        // Adding 0.5 before the cut rounds to the nearest step: 0.3 s gives 15.5 and so 15 steps,
        // even if the division lands slightly under 15.
        for (int i = 0; i < static_cast<int>(seconds / 0.02f + 0.5f); ++i) engine.step_frame(0.02f);
    }
    void axes(float h, float v) {
        input->script_axis("Horizontal", h);
        input->script_axis("Vertical", v);
    }
};

// Each test gets its own Rig through the base class, with make() left to the test so that it can
// choose tag, type and cameras.
struct Walk : ::testing::Test, Rig {};

TEST_F(Walk, BothAxesAtFullDeflectionWalkAtTheSpeedOfOneAxis) {
    make();
    axes(1, 1);
    // Lets the walk and the turn build up before the start is taken, so the second measured is at
    // steady speed.
    run(0.5f);
    // Two full axes make a vector of length 1.41; unless it is limited to 1, the diagonal would be
    // 41% faster.
    EXPECT_NEAR(c->FowardValue, 1.0f, 1e-4f);
    Vec3 start = body->position();
    run(1.0f);
    Vec3 d = body->position() - start;
    EXPECT_NEAR(glm::length(Vec3(d.x, 0, d.z)), c->playerSpeed * 1.0f, 0.1f);
    // The body turned to face the diagonal it walks.
    EXPECT_GT(glm::dot(body->forward(), glm::normalize(Vec3(1, 0, 1))), 0.95f);
}

TEST_F(Walk, BackwardsIsHalfSpeedInFirstPersonOnly) {
    struct Case {
        Controller::CharacterType type;
        float expected;  // metres in one second at full backwards input
    };
    for (Case k : {Case{Controller::CharacterType::FirstMan, 1.0f}, Case{Controller::CharacterType::ThirdPerson, 2.0f}}) {
        SCOPED_TRACE(static_cast<int>(k.type));
        // A new rig for each case, so the position, view and input of one do not carry over to the
        // next.
        Rig w;
        w.make("Player", k.type);
        w.axes(0, -1);
        w.run(0.2f);
        Vec3 start = w.body->position();
        w.run(1.0f);
        Vec3 d = w.body->position() - start;
        EXPECT_NEAR(glm::length(Vec3(d.x, 0, d.z)), k.expected, 0.1f);
    }
}

TEST_F(Walk, AJumpAddsItsSpeedOnceAndNotWithControlsReturned) {
    make();
    // Held for a single step, so the speed can be added only once. Gravity has acted by the time
    // it is read: 5.4249 - 0.1962 = 5.2287.
    input->script_button("Jump", true);
    engine.step_frame(0.02f);
    input->script_button("Jump", false);
    // sqrt(1 * 3 * 9.81) = 5.42 m/s up, less one step of gravity.
    EXPECT_NEAR(c->playerVelocity.y, 5.4249f - 9.81f * 0.02f, 1e-3f);
    EXPECT_TRUE(c->m_jump);
    // At 5.42 m/s the flight lasts about 2 x 5.42 / 9.81 = 1.1 s, so 2 s is enough to land.
    run(2.0f);
    EXPECT_FALSE(c->m_jump);  // landed
    // While this is set the controller ignores the jump button, so the vertical speed must show no
    // push upwards.
    c->ReturnControls = true;
    input->script_button("Jump", true);
    engine.step_frame(0.02f);
    input->script_button("Jump", false);
    EXPECT_LT(c->playerVelocity.y, 0.1f);
    EXPECT_FALSE(c->m_jump);
}

TEST_F(Walk, CrouchingUnderALowCeilingHoldsUntilTheHeadroomClears) {
    make();
    auto& ceiling = engine.create_object("Ceiling");
    // The slab is 0.2 m thick and 2 m deep, so its underside is at 1.35 and it covers z from 2 to
    // 4. A standing capsule of 1.8 does not fit below it; a crouched one of 0.9 does.
    ceiling.set_position({0, 1.45f, 3});
    ceiling.add_component<platform::BoxCollider>().size = {4, 0.2f, 2};
    input->script_key(platform::Key::C, true);
    run(0.2f);
    EXPECT_TRUE(c->m_Crouching);
    EXPECT_NEAR(mover->height, 0.9f, 1e-4f);
    axes(0, 1);
    // Steps until the place is reached rather than for a fixed time. The limit of 500 steps, 10 s,
    // makes a stuck character fail the check on z below instead of hanging the test.
    for (int i = 0; i < 500 && body->position().z < 2.6f; ++i) engine.step_frame(0.02f);  // in under the ceiling
    axes(0, 0);
    // The key is let go under the slab, so from here on only the missing headroom can keep the
    // character down.
    input->script_key(platform::Key::C, false);
    run(0.3f);
    ASSERT_GT(body->position().z, 2.5f);
    EXPECT_TRUE(c->m_Crouching) << "the ceiling keeps the character down";
    EXPECT_NEAR(mover->height, 0.9f, 1e-4f);
    axes(0, 1);
    // At 4.6 the 0.3 m capsule is wholly past the slab's edge at z = 4, and the character may
    // stand without a further key press.
    for (int i = 0; i < 500 && body->position().z < 4.6f; ++i) engine.step_frame(0.02f);  // out the other side
    axes(0, 0);
    run(0.2f);
    ASSERT_GT(body->position().z, 4.5f);
    EXPECT_FALSE(c->m_Crouching);
    EXPECT_NEAR(mover->height, 1.8f, 1e-4f);
    EXPECT_NEAR(mover->center.y, 0.9f, 1e-4f);
}

TEST_F(Walk, OnlyThePlayerWalksOnInput) {
    make("Untagged");
    axes(0, 1);
    run(1.0f);
    // The controller sets this itself for a character without the player's tag, which is what
    // holds back the walk.
    EXPECT_TRUE(c->ReturnControls);
    EXPECT_NEAR(body->position().z, 0, 0.01f);
}

TEST_F(Walk, WalkingIntoACarBacksAwayButAPedestrianDoesNot) {
    // The struct is empty; the name it is registered under is what marks the person as a
    // pedestrian.
    struct Pedestrian : platform::Component {};
    platform::register_type<Pedestrian>("ESPedestrainCtrl");
    make();
    auto& person = engine.create_object("Person");
    person.set_position({0, 0.5f, 0.5f});
    person.add_component<platform::Rigidbody>().is_kinematic = true;
    person.add_component<platform::BoxCollider>().size = {0.4f, 1, 0.4f};
    person.add_component<Pedestrian>();
    axes(0, 1);
    run(0.1f);
    EXPECT_FALSE(c->preventpush);
    // Taken out of the way, so the next thing touched is the car.
    person.set_active(false);

    auto& car = engine.create_object("Car");
    // With a depth of 0.6 its near face is at z = 0.3, right at the radius of a character standing
    // at the origin.
    car.set_position({0, 0.8f, 0.6f});
    car.add_component<platform::Rigidbody>().is_kinematic = true;
    car.add_component<platform::BoxCollider>().size = {1.8f, 1.4f, 0.6f};
    run(0.1f);
    EXPECT_TRUE(c->preventpush);
    EXPECT_EQ(c->obj.get(), &car);
    // With no input the retreat that follows is the controller's own doing.
    axes(0, 0);
    run(3.0f);
    EXPECT_FALSE(c->preventpush);
    // This distance includes the 0.8 m of height between the two positions, so 1.49 m means about
    // 1.26 m along the ground.
    EXPECT_GT(glm::distance(body->position(), car.position()), 1.49f);
}

}  // namespace

namespace {

TEST_F(Walk, TheOnScreenStickWalksLikeTheKeys) {
    make();
    ESCrossPlatformInputManager::SetVirtualAxis("Vertical", 1);
    run(1.0f);
    // The stick's value holds until it is set again, so letting go has to be written as 0.
    ESCrossPlatformInputManager::SetVirtualAxis("Vertical", 0);
    EXPECT_GT(body->position().z, 1.5f);
    float z = body->position().z;
    run(0.5f);
    EXPECT_NEAR(body->position().z, z, 0.05f) << "a released stick stops the walk";
}

}  // namespace

namespace {

TEST_F(Walk, TheRagDollHelperDropsTheCharacterAndStandsItUpWhereItLies) {
    // Registers the kit's types, which are separate from the controller's own registered by the
    // rig.
    kits::register_character_types();
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    make();
    auto& anim = body->add_component<platform::Animator>();
    std::string error;
    anim.model = platform::Asset<platform::SkinnedModel>("characters/man", platform::SkinnedModel::load("characters/man", error));
    anim.controller = platform::Asset<platform::AnimatorController>("humanoid", platform::AnimatorController::load("humanoid", error));
    // Both loads write to the same error string, so one check after them reports either failure.
    ASSERT_TRUE(anim.model.get() && anim.controller.get()) << error;
    auto& doll = engine.create_object("Ragdoll", body);
    doll.add_component<RagdollRig>();
    auto& helper = body->add_component<ESRagDollHelper>();
    run(0.5f);
    // The doll hangs under the character but must stay switched off until it is needed.
    ASSERT_FALSE(doll.active_self());

    axes(0, 1);  // walking when it happens
    run(0.3f);
    // The flag is only a request; the steps that follow switch the doll on, and the mover and
    // controller off so that they do not fight the falling bodies.
    helper.Ragdollz = true;
    run(0.1f);
    EXPECT_TRUE(doll.active_self());
    EXPECT_FALSE(mover->enabled());
    EXPECT_FALSE(c->enabled());
    EXPECT_EQ(helper.BoneState, "Falling");
    // The time to come to rest is not fixed, so this waits for the state, for at most 300 steps or
    // 6 s.
    for (int i = 0; i < 300 && helper.BoneState != "Calm"; ++i) engine.step_frame(0.02f);
    ASSERT_EQ(helper.BoneState, "Calm") << "the bodies come to rest";
    // Read while the doll is still down, because standing up switches it off.
    platform::Vec3 lying = doll.get_component<RagdollRig>()->bodies()[0]->object().position();

    helper.Ragdollz = false;
    run(0.1f);
    EXPECT_TRUE(helper.FreezeControl) << "getting up";
    EXPECT_FALSE(doll.active_self());
    // Only x and z are compared, since the doll's body and the character's foot lie at different
    // heights.
    EXPECT_NEAR(std::hypot(body->position().x - lying.x, body->position().z - lying.z), 0, 0.05f);
    // Getting up is still going on 0.1 s after the flag is cleared and must be over by 1.1 s, with
    // mover and controller back on.
    run(1.0f);
    EXPECT_FALSE(helper.FreezeControl);
    EXPECT_TRUE(mover->enabled());
    EXPECT_TRUE(c->enabled());
}

}  // namespace

namespace {

// A view counts as active when its camera and its listener are both on, so that picture and sound
// come from the same place.
bool viewing(platform::SceneObject* cam) {
    return cam->get_component<platform::Camera>()->enabled() && cam->get_component<platform::AudioListener>()->enabled();
}

TEST_F(Walk, TheViewButtonSwitchesBetweenThirdAndFirstPersonAndTheChoiceIsKept) {
    make();
    platform::SceneObject* third = c->ThirdCam.get();
    platform::SceneObject* first = c->FirstCam.get();
    ASSERT_TRUE(viewing(third));
    ASSERT_FALSE(viewing(first));
    // The third-person camera looks along +x: the first-person view goes on looking that way.
    third->look_at(third->position() + Vec3(1, 0, 0));

    input->script_button("ChangeView", true);
    engine.step_frame(0.02f);
    input->script_button("ChangeView", false);
    EXPECT_EQ(c->GetCharacterType, Controller::CharacterType::FirstMan);
    EXPECT_EQ(c->m_Cam.get(), first);
    EXPECT_TRUE(viewing(first));
    EXPECT_FALSE(viewing(third));
    EXPECT_GT(body->forward().x, 0.99f);
    // First person is stored as 0 and third as 1; the -1 default shows up if nothing was stored.
    EXPECT_EQ(settings->get_int(Controller::kViewKey, -1), 0);

    // Walking bobs the head about eye height (capsule height less the head offset, 1.65 m).
    axes(0, 1);
    // The starting values lie outside any height the head reaches, so the first step replaces
    // both.
    float low = 9, high = -9, side = 0;
    for (int i = 0; i < 60; ++i) {
        engine.step_frame(0.02f);
        low = std::min(low, first->local_position().y);
        high = std::max(high, first->local_position().y);
        side = std::max(side, std::abs(first->local_position().x));
    }
    axes(0, 0);
    EXPECT_GT(body->position().x, 1.5f) << "walks where it looks";
    EXPECT_NEAR((low + high) / 2, 1.65f, 0.03f);
    EXPECT_GT(high - low, 0.05f);
    EXPECT_LT(high - low, 0.11f);  // 2 x 0.35 x 0.15
    EXPECT_GT(side, 0.03f);
    // The bob moves the head up and sideways only; the forward offset from make() stays.
    EXPECT_NEAR(first->local_position().z, 0.1f, 1e-4f);

    // The pointer turns the body and pitches the head.
    float yaw = body->euler_angles().y;
    input->script_axis("Mouse X", 1);
    input->script_axis("Mouse Y", 1);
    run(0.1f);
    // Passing nullopt takes the scripted value away, rather than scripting a pointer at rest.
    input->script_axis("Mouse X", std::nullopt);
    input->script_axis("Mouse Y", std::nullopt);
    // The remainder brings the difference into -180..180: a turn from 350 to 15 degrees is -335
    // and becomes 25. Five steps of full deflection make these 25 degrees, 5 a step.
    EXPECT_NEAR(std::remainder(body->euler_angles().y - yaw, 360.0f), 25, 0.5f);
    // A negative pitch is upwards; an angle given as 335 would be read as -25.
    EXPECT_LT(std::remainder(first->local_euler_angles().x, 360.0f), -20) << "looks up";

    // With the controls taken (boarding) the button does nothing; given back, it returns to third person.
    c->ReturnControls = true;
    c->ChangeView();
    EXPECT_EQ(c->GetCharacterType, Controller::CharacterType::FirstMan);
    c->ReturnControls = false;
    c->ChangeView();
    EXPECT_EQ(c->GetCharacterType, Controller::CharacterType::ThirdPerson);
    EXPECT_TRUE(viewing(third));
    EXPECT_FALSE(viewing(first));
    EXPECT_EQ(settings->get_int(Controller::kViewKey, -1), 1);
}

TEST_F(Walk, APlayerCharacterStartsInTheStoredViewAndABadStoredValueIsIgnored) {
    struct Case {
        int stored;
        Controller::CharacterType expected;
    };
    for (Case k : {Case{0, Controller::CharacterType::FirstMan}, Case{7, Controller::CharacterType::ThirdPerson}}) {
        SCOPED_TRACE(k.stored);
        Rig w;
        // Written before the controller exists, because the stored view is read when the character
        // is first switched on.
        w.settings->set_int(Controller::kViewKey, k.stored);
        // As a scene gives it: cameras set before the character is first switched on.
        auto& person = w.engine.create_object("Character");
        // Off until the cameras are set, unlike in make(), so the controller finds them when it
        // wakes.
        person.set_active(false);
        person.set_tag("Player");
        person.add_component<platform::CharacterMover>();
        auto& c = person.add_component<Controller>();
        auto& third = w.engine.create_object("ThirdCam");
        auto& first = w.engine.create_object("FirstCam", &person);
        for (platform::SceneObject* cam : {&third, &first}) {
            cam->add_component<platform::Camera>();
            cam->add_component<platform::AudioListener>();
        }
        c.ThirdCam = platform::ObjectRef(&third);
        c.FirstCam = platform::ObjectRef(&first);
        person.set_active(true);
        // Checked without a step in between: the view is chosen during set_active. The stored 7 is
        // neither 0 nor 1, so the third-person default stays.
        EXPECT_EQ(c.GetCharacterType, k.expected);
        EXPECT_EQ(viewing(&first), k.expected == Controller::CharacterType::FirstMan);
        EXPECT_EQ(viewing(&third), k.expected == Controller::CharacterType::ThirdPerson);
    }
}

}  // namespace

namespace {

// Every playable character's template has a head camera with a listener for the first-person
// view, at eye height, that leaves the character's own drawn body out of its picture.
TEST(PlayableCharacters, HaveAHeadCameraThatDoesNotSeeTheirOwnBody) {
    platform::log_set_echo(false);
    platform::register_physics_types();
    platform::register_animation_types();
    platform::register_render_types();
    platform::register_audio_types();
    register_character_types();
    kits::register_character_types();
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    for (int i = 0; i < 4; ++i) {
        std::string path = "characters/character" + std::to_string(i);
        SCOPED_TRACE(path);
        platform::DataError error;
        // A failed load gives null and fills in the error, whose message is shown by the check
        // below.
        platform::SceneObject* t = engine.load_template(path, &error);
        ASSERT_TRUE(t) << error.message();
        auto* c = t->get_component<Controller>();
        ASSERT_TRUE(c);
        platform::SceneObject* head = c->FirstCam.get();
        ASSERT_TRUE(head);
        // The camera must hang directly under the root, since its local height is compared with
        // the capsule's below.
        EXPECT_EQ(head->parent(), t);
        auto* cam = head->get_component<platform::Camera>();
        ASSERT_TRUE(cam);
        EXPECT_TRUE(head->get_component<platform::AudioListener>());
        auto* mover = t->get_component<platform::CharacterMover>();
        ASSERT_TRUE(mover);
        EXPECT_NEAR(head->local_position().y, mover->height - c->HeadHieghtModifier, 0.01f) << "where the head bob holds it";
        // A layer is one bit of the camera's mask: layer 3 is 1 << 3 = 8, and the camera leaves
        // out what is on a layer whose bit is 0. Each skinned mesh in the template is checked, so
        // a body made of several parts must have them all on hidden layers.
        for (auto* body : t->get_components_in_children<platform::SkinnedMeshRenderer>(true))
            EXPECT_FALSE(static_cast<unsigned>(cam->culling_mask) & (1u << body->object().layer())) << body->object().name();
    }
}

}  // namespace
