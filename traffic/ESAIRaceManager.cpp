/*
 * Tracks laps and puts stuck cars back on the track. ESAIRaceManager sits on a car and only raises
 * flags: Reset when the car must be put back, StartCount once it has left the start trigger.
 * ESRaceController acts on them, moving the cars it lists and answering with add_current_lap,
 * which the car turns into a lap on its next frame. ESRaceUI shows the controller's numbers.
 */
#include "traffic/ESAIRaceManager.hpp"

#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESCheckForCrashState.hpp"

#include <glm/geometric.hpp>

void ESAIRaceManager::reflect(platform::TypeBuilder<ESAIRaceManager>& t) {
    using S = ESAIRaceManager;
    t.field("Reset", &S::Reset)
        .field("triggered", &S::triggered)
        .field("mytime", &S::mytime)
        .field("currentlap", &S::currentlap)
        .field("RaceControllerTagName", &S::RaceControllerTagName)
        .field("LastCheckpiont", &S::LastCheckpiont)
        .field("pos", &S::pos)
        .field("rot", &S::rot)
        .field("ang", &S::ang)
        .field("StartCount", &S::StartCount)
        .field("add_current_lap", &S::add_current_lap)
        .field("passed", &S::passed)
        .field("currentpos", &S::currentpos)
        .field("isplayer", &S::isplayer)
        .field("circuit", &S::circuit);
}

// The starting pose serves as the place to return to until the first checkpoint is reached.
void ESAIRaceManager::on_start() {
    start_pos_ = object().position();
    start_rot_ = object().rotation();
}

platform::Vec3 ESAIRaceManager::put_back_position() const {
    const platform::SceneObject* checkpoint = LastCheckpiont.get();
    return checkpoint ? checkpoint->position() : start_pos_;
}

platform::Quat ESAIRaceManager::put_back_rotation() const {
    const platform::SceneObject* checkpoint = LastCheckpiont.get();
    return checkpoint ? checkpoint->rotation() : start_rot_;
}

void ESAIRaceManager::on_frame() {
    // Three states run the clock: lying overturned, facing against the last checkpoint, or being
    // inside a death zone. One frame without any of them sets it back to zero, so the 5 seconds
    // must be unbroken. Reset then stays set until the controller has moved the car.
    if (is_turned_over(object()) || ang < 0 || triggered) {
        mytime += engine().delta_time();
        if (mytime > 5) Reset = true;
    } else {
        mytime = 0;
    }
    // The dot product is 1 when car and checkpoint face the same way, 0 when sideways and -1 when
    // opposed. It is computed after the check above, which therefore works with the previous
    // frame's value.
    if (const platform::SceneObject* checkpoint = LastCheckpiont.get())
        ang = glm::dot(object().forward(), checkpoint->forward());
    // Clearing the flag here makes each request count once. Several colliders of one car entering
    // the line before this frame still add a single lap.
    if (add_current_lap) {
        add_current_lap = false;
        ++currentlap;
    }
}

void ESAIRaceManager::on_trigger_enter(platform::Collider& other) {
    platform::SceneObject& o = other.object();
    // A death zone only starts the clock, while the immediate kind asks for the reset at once.
    // With a circuit set, nodes that are not below it are ignored, so a car crossing another track
    // keeps its own checkpoint.
    if (o.compare_tag(Tags::DeathZone)) triggered = true;
    else if (o.compare_tag(Tags::DeathImmidiate)) Reset = true;
    else if (o.compare_tag(Tags::Nodes) && (!circuit || o.is_child_of(circuit.get()))) {
        pos = o.position();
        rot = o.rotation();
        LastCheckpiont = &o;
    }
}

void ESAIRaceManager::on_trigger_exit(platform::Collider& other) {
    platform::SceneObject& o = other.object();
    if (o.compare_tag(Tags::DeathZone)) triggered = false;
    else if (o.tag() == RaceControllerTagName) StartCount = true;
}

void ESRaceController::reflect(platform::TypeBuilder<ESRaceController>& t) {
    t.field("AI_vehicles", &ESRaceController::AI_vehicles)
        .field("Num_Of_Laps", &ESRaceController::Num_Of_Laps)
        .field("PlayerCar", &ESRaceController::PlayerCar)
        .field("currentlap", &ESRaceController::currentlap);
}

void ESRaceController::on_frame() {
    for (const auto& ref : AI_vehicles) {
        platform::SceneObject* car = ref.get();
        ESAIRaceManager* racer = car ? car->get_component<ESAIRaceManager>() : nullptr;
        // Empty references and cars without the component are skipped. Only cars listed in
        // AI_vehicles are moved by this loop.
        if (!racer || !racer->Reset) continue;
        car->set_position_and_rotation(racer->put_back_position(), racer->put_back_rotation());
        // Put back at rest: the body keeps nothing of the motion that turned it over.
        if (platform::Rigidbody* rb = car->get_component<platform::Rigidbody>(); rb && !rb->is_kinematic) {
            rb->set_velocity(platform::Vec3(0));
            rb->set_angular_velocity(platform::Vec3(0));
        }
        racer->Reset = false;
        // The move may take the car out of a zone, so the zone flag and the clock are cleared with
        // the request. A clock left above 5 would ask for another reset as soon as one of the bad
        // states was seen.
        racer->triggered = false;
        racer->mytime = 0;
    }
    if (const ESAIRaceManager* player = PlayerCar.get()) currentlap = player->currentlap;
}

void ESRaceController::on_trigger_enter(platform::Collider& other) {
    // The racing cars: AI cars, and the player's car (tagged "Car"; "Player" is the on-foot
    // character, accepted too).
    const platform::SceneObject& o = other.object();
    if (!o.compare_tag(Tags::AICar) && !o.compare_tag(Tags::Player) && !o.compare_tag(Tags::Car)) return;
    // Looks upwards as well, since the collider may sit on a part below the car's main object.
    ESAIRaceManager* racer = o.get_component_in_parent<ESAIRaceManager>();
    // The limit is tested before counting: with Num_Of_Laps at 3, a racer at 2 can still reach 3,
    // and one at 3 stays there.
    if (racer && racer->currentlap < Num_Of_Laps && racer->StartCount) racer->add_current_lap = true;
}

void ESRaceUI::reflect(platform::TypeBuilder<ESRaceUI>& t) {
    t.field("MaxLap", &ESRaceUI::MaxLap)
        .field("Current_Lap", &ESRaceUI::Current_Lap)
        .field("currpostxt", &ESRaceUI::currpostxt)
        .field("rc", &ESRaceUI::rc);
}

void ESRaceUI::on_frame() {
    const ESRaceController* controller = rc.get();
    if (!controller) return;
    if (platform::Text* t = MaxLap.get()) t->set_text("MaxLap : " + std::to_string(controller->Num_Of_Laps));
    if (platform::Text* t = Current_Lap.get()) t->set_text("Lap : " + std::to_string(controller->currentlap));
}
