/*
 * Runs one race from offer to finish, as a set of states held in racing, countingDown and
 * finished. Driving into the volume records the player's car, StartRace lines up the racers and
 * holds them, and on_frame counts down, releases them and then follows their checkpoints, ranks
 * them and fills the texts. Racers are known by index throughout: 0 is the player and the AI cars
 * follow in the controller's order, and gridSlots, passed, next_checkpoint_ and finishOrder all
 * rely on that.
 */
#include "traffic/ESRaceSession.hpp"

#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESAIRaceManager.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Metres round a grid slot that traffic is cleared from when a race starts.
constexpr float kGridClearance = 7;

// An unset reference is passed over, so a scene can do without any of these panels.
void set_active(const platform::ObjectRef& o, bool on) {
    if (platform::SceneObject* p = o.get()) p->set_active(on);
}

void set_text(const platform::Ref<platform::Text>& t, std::string value) {
    if (platform::Text* p = t.get()) p->set_text(std::move(value));
}

void stop(platform::SceneObject& car) {
    if (auto* rb = car.get_component<platform::Rigidbody>(); rb && !rb->is_kinematic) {
        rb->set_velocity(platform::Vec3(0));
        rb->set_angular_velocity(platform::Vec3(0));
    }
}

}  // namespace

// Numbers ending in 11, 12 or 13 keep "th" whatever their last digit: 21 gives "21st", but 111 has
// 111 % 100 = 11 and gives "111th".
std::string race_place(int position) {
    const int tens = position % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        switch (position % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return std::to_string(position) + suffix;
}

std::string race_clock(float seconds) {
    const long hundredths = std::lround(std::max(seconds, 0.0f) * 100);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%02ld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
    return buf;
}

void ESRaceSession::reflect(platform::TypeBuilder<ESRaceSession>& t) {
    using S = ESRaceSession;
    t.field("controller", &S::controller)
        .field("gridSlots", &S::gridSlots)
        .field("circuit", &S::circuit)
        .field("checkpoints", &S::checkpoints)
        .field("firstNode", &S::firstNode)
        .field("Laps", &S::Laps)
        .field("countdownSeconds", &S::countdownSeconds)
        .field("prompt", &S::prompt)
        .field("raceHud", &S::raceHud)
        .field("countdownText", &S::countdownText)
        .field("positionText", &S::positionText)
        .field("timeText", &S::timeText)
        .field("resetButton", &S::resetButton)
        .field("finishPanel", &S::finishPanel)
        .field("finishPositionText", &S::finishPositionText)
        .field("finishTimeText", &S::finishTimeText)
        .field("playerInZone", &S::playerInZone)
        .field("racing", &S::racing)
        .field("countingDown", &S::countingDown)
        .field("finished", &S::finished)
        .field("raceTime", &S::raceTime)
        .field("playerPosition", &S::playerPosition)
        .field("passed", &S::passed)
        .field("fewestAIPassed", &S::fewestAIPassed)
        .field("finishOrder", &S::finishOrder)
        .op("StartRace", &S::StartRace)
        .op("QuitRace", &S::QuitRace)
        .op("ResetCar", &S::ResetCar)
        .op("SetLaps", &S::SetLaps);
}

// Adds the component on first use, so StartRace can rely on getting one for any car.
ESAIRaceManager& ESRaceSession::racer_of(platform::SceneObject& car) {
    if (ESAIRaceManager* m = car.get_component<ESAIRaceManager>()) return *m;
    return car.add_component<ESAIRaceManager>();
}

// Null entries are kept on purpose of the index: dropping one would shift the later racers against
// passed and finishOrder. Callers must check each pointer.
std::vector<platform::SceneObject*> ESRaceSession::racer_objects() const {
    std::vector<platform::SceneObject*> out;
    out.push_back(player_car_.get());
    if (const ESRaceController* c = controller.get())
        for (const auto& ref : c->AI_vehicles) out.push_back(ref.get());
    return out;
}

bool ESRaceSession::on_foot() const {
    // The on-foot character (tagged "Player") is switched off while the player drives.
    return engine().find_with_tag(Tags::Player) != nullptr;
}

// Zero and negative counts become one lap. The controller receives the number in StartRace.
void ESRaceSession::SetLaps(int laps) { Laps = std::max(laps, 1); }

// The car is stopped after the move, or the speed it arrived with would carry it off its slot.
void ESRaceSession::place(platform::SceneObject& car, const platform::SceneObject& slot) {
    car.set_position_and_rotation(slot.position(), slot.rotation());
    stop(car);
}

// Releasing clears the three freezes outright; it does not restore earlier settings. An AI car
// also has its driving component off while held, so it does not steer or accelerate against the
// freeze.
void ESRaceSession::hold(platform::SceneObject& car, bool held) {
    // Held on the grid by its horizontal position and heading; it can still settle on its wheels.
    if (auto* rb = car.get_component<platform::Rigidbody>()) {
        rb->freeze_position_x = rb->freeze_position_z = rb->freeze_rotation_y = held;
        if (held) stop(car);
    }
    if (auto* ai = car.get_component<ESVehicleAI>()) ai->set_enabled(!held);
}

void ESRaceSession::clear_grid(const std::vector<platform::SceneObject*>& racers) {
    // Traffic standing or driving on the grid would be run into by the cars put there: it leaves
    // play as traffic does, switched off and back to its pool.
    platform::SceneObject* root = nullptr;
    // The AI racers lead to the object that the traffic cars hang under. The player's car, at
    // index 0, is not used for this. Without any AI racer there is no root and nothing is cleared.
    for (std::size_t i = 1; i < racers.size() && !root; ++i)
        if (racers[i]) root = racers[i]->root();
    if (!root) return;
    auto on_grid = [this](const platform::Vec3& p) {
        for (const auto& slot : gridSlots)
            if (const platform::SceneObject* s = slot.get()) {
                platform::Vec3 d = p - s->position();
                // Height is ignored, so a sloping grid makes no difference. Squares are compared:
                // a car 4 m across and 5 m along gives 41, below 49, and is on the grid.
                d.y = 0;
                if (glm::dot(d, d) < kGridClearance * kGridClearance) return true;
            }
        return false;
    };
    for (std::size_t i = 0; i < root->child_count(); ++i) {
        platform::SceneObject* car = root->child(i);
        if (car->active_self() && car->get_component<ESVehicleAI>() && on_grid(car->position())) car->set_active(false);
    }
}

void ESRaceSession::StartRace() {
    platform::SceneObject* player = player_car_.get();
    ESRaceController* c = controller.get();
    // Nothing is changed unless a car has been recorded by the trigger, the controller and grid
    // are set and the player is driving.
    if (!player || !c || gridSlots.empty() || on_foot()) return;
    const auto cars = racer_objects();
    // This may switch off AI racers already standing on the grid too, so it has to run before the
    // loop below switches the racers on.
    clear_grid(cars);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        platform::SceneObject* car = cars[i];
        const platform::SceneObject* slot = i < gridSlots.size() ? gridSlots[i].get() : nullptr;
        // A car without a slot is not moved or set up, but it keeps its index.
        if (!car || !slot) continue;
        if (i > 0) {
            if (auto* ai = car->get_component<ESVehicleAI>()) {
                // A racer may still be heading for a node from its last drive; it starts again
                // from the circuit's first one.
                ai->TargetNode = firstNode;
                ai->Stop = false;
            }
            car->set_active(true);
        }
        place(*car, *slot);
        ESAIRaceManager& racer = racer_of(*car);
        racer.set_enabled(true);
        racer.Reset = racer.triggered = racer.StartCount = racer.add_current_lap = false;
        racer.mytime = 0;
        racer.currentlap = 1;
        // follow_checkpoints counts whatever checkpoint is found here. One left from the last
        // race, which ends at the first checkpoint, would be counted as soon as the cars are let
        // go.
        racer.LastCheckpiont.reset();
        racer.circuit = circuit;
        racer.ang = 0;
        hold(*car, true);
    }
    c->PlayerCar = platform::Ref<ESAIRaceManager>(&racer_of(*player));
    c->Num_Of_Laps = Laps;
    c->currentlap = 1;
    // The size set here fixes the number of racers for this race; update_positions compares the
    // current list with it.
    passed.assign(cars.size(), 0);
    fewestAIPassed = 0;
    next_checkpoint_.assign(cars.size(), 0);
    finishOrder.clear();
    racing = countingDown = true;
    finished = false;
    raceTime = 0;
    countdown_left_ = countdownSeconds;
    set_active(prompt, false);
    set_active(finishPanel, false);
    set_active(resetButton, false);
    set_active(raceHud, true);
    if (platform::Text* t = countdownText.get()) {
        t->object().set_active(true);
        // Rounded up, so the count shows 3 from 3.0 down to just above 2.0 and never shows 0.
        t->set_text(std::to_string(static_cast<int>(std::ceil(countdown_left_))));
    }
    // Needs the cleared lists above. With nobody past a checkpoint all racers tie at 0, and the
    // player is shown first.
    update_positions();
}

// Usable in the countdown, during the race or after the finish. Each car is released first, so
// that none stays frozen. The AI cars then leave play, while the player's car stays where it is,
// and the prompt returns if it is still in the volume.
void ESRaceSession::QuitRace() {
    const auto cars = racer_objects();
    for (std::size_t i = 0; i < cars.size(); ++i) {
        platform::SceneObject* car = cars[i];
        if (!car) continue;
        hold(*car, false);
        if (ESAIRaceManager* racer = car->get_component<ESAIRaceManager>()) racer->set_enabled(false);
        if (i > 0) car->set_active(false);
    }
    racing = countingDown = finished = false;
    set_active(raceHud, false);
    set_active(finishPanel, false);
    set_active(prompt, playerInZone);
}

void ESRaceSession::ResetCar() {
    platform::SceneObject* car = player_car_.get();
    ESAIRaceManager* racer = car ? car->get_component<ESAIRaceManager>() : nullptr;
    if (!racing || !racer) return;
    car->set_position_and_rotation(racer->put_back_position(), racer->put_back_rotation());
    stop(*car);
    // on_frame shows the button from Reset, so the flag must be cleared or the button would come
    // back on the next frame.
    racer->Reset = racer->triggered = false;
    racer->mytime = 0;
    set_active(resetButton, false);
}

void ESRaceSession::on_trigger_enter(platform::Collider& other) {
    if (!other.object().compare_tag(Tags::Car)) return;
    platform::Rigidbody* body = other.attached_rigidbody();
    // The collider hit may sit on a part of the car; the object with the rigid body is the one to
    // move and hold.
    player_car_ = body ? body->object().ref() : other.object().ref();
    playerInZone = true;
    if (!racing) set_active(prompt, true);
}

void ESRaceSession::on_trigger_exit(platform::Collider& other) {
    if (!other.object().compare_tag(Tags::Car)) return;
    // player_car_ is kept, since the race goes on long after the car has left the volume.
    playerInZone = false;
    set_active(prompt, false);
}

void ESRaceSession::on_frame() {
    if (!racing) {
        // The offer is for the driver: it goes while the player stands beside the car.
        if (playerInZone) set_active(prompt, !on_foot());
        return;
    }
    const float dt = engine().delta_time();
    if (countingDown) {
        countdown_left_ -= dt;
        if (countdown_left_ > 0) {
            set_text(countdownText, std::to_string(static_cast<int>(std::ceil(countdown_left_))));
            return;
        }
        // No return here: the frame that ends the countdown already runs the race, and its dt is
        // the first to go into raceTime.
        countingDown = false;
        set_text(countdownText, "GO!");
        for (platform::SceneObject* car : racer_objects())
            if (car) hold(*car, false);
    }
    // The start signal stays up for a second.
    if (platform::Text* t = countdownText.get(); t && raceTime > 1) t->object().set_active(false);
    // The clock advances before the checkpoints are followed, because show_finish prints raceTime
    // as it stands. Once the player has finished it stops, while the AI racers are still followed.
    if (!finished) raceTime += dt;
    follow_checkpoints();
    update_positions();
    if (!finished) set_text(timeText, "Time : " + race_clock(raceTime));
    platform::SceneObject* player = player_car_.get();
    const ESAIRaceManager* racer = player ? player->get_component<ESAIRaceManager>() : nullptr;
    if (platform::SceneObject* b = resetButton.get(); b && racer) b->set_active(racer->Reset && !finished);
}

void ESRaceSession::follow_checkpoints() {
    const auto cars = racer_objects();
    const int n = static_cast<int>(checkpoints.size());
    if (n == 0) return;
    // A lap is every checkpoint once; the race ends at the first checkpoint after the last lap.
    const int to_finish = std::max(Laps, 1) * n + 1;
    for (std::size_t i = 0; i < cars.size() && i < passed.size(); ++i) {
        const ESAIRaceManager* racer = cars[i] ? cars[i]->get_component<ESAIRaceManager>() : nullptr;
        const platform::SceneObject* last = racer ? racer->LastCheckpiont.get() : nullptr;
        if (!last || passed[i] >= to_finish) continue;
        // A car may miss one checkpoint (cutting a corner) and still be followed.
        for (int skip = 0; skip < 2; ++skip) {
            const int k = (next_checkpoint_[i] + skip) % n;
            if (checkpoints[static_cast<std::size_t>(k)].get() != last) continue;
            passed[i] += skip + 1;
            next_checkpoint_[i] = (k + 1) % n;
            break;
        }
        // Not an equality test, as a missed checkpoint can step over the mark: from 12 to 14 when
        // 13 is needed.
        if (passed[i] >= to_finish) {
            // Entered before show_finish, which ranks the player by this list. Racers finishing in
            // the same frame go in by index, the player first.
            finishOrder.push_back(static_cast<int>(i));
            if (i == 0) show_finish();
        }
    }
    if (passed.size() > 1) fewestAIPassed = *std::min_element(passed.begin() + 1, passed.end());
}

float ESRaceSession::progress(const platform::SceneObject* car, std::size_t racer) const {
    // Checkpoints passed, less how far the car still is before the last one (an AI car's sensor
    // reaches a checkpoint some metres ahead of the car), or plus how far it is on to the next.
    float p = static_cast<float>(passed[racer]);
    const int n = static_cast<int>(checkpoints.size());
    // Before the first checkpoint there is no last one to measure from, so all such cars count as
    // 0.
    if (!car || n == 0 || passed[racer] == 0) return p;
    const int next_index = next_checkpoint_[racer];
    const platform::SceneObject* next = checkpoints[static_cast<std::size_t>(next_index)].get();
    // Adding n keeps the index from going negative: with next 0 of 4, (0 + 3) % 4 gives 3.
    const platform::SceneObject* last = checkpoints[static_cast<std::size_t>((next_index + n - 1) % n)].get();
    if (!next || !last) return p;
    const float span = glm::distance(last->position(), next->position());
    if (span <= 0) return p;
    // Negative while the car is still short of the checkpoint, measured along the way the
    // checkpoint faces. With 5 passed and a span of 100 m, 20 m short gives 4.8; beyond it and 30
    // m from the next gives 5.7. The limits of 0.99 keep the result within one checkpoint of the
    // count.
    const float beyond = glm::dot(last->forward(), car->position() - last->position());
    if (beyond < 0) return p + std::max(beyond / span, -0.99f);
    return p + std::clamp(1 - glm::distance(car->position(), next->position()) / span, 0.0f, 0.99f);
}

void ESRaceSession::update_positions() {
    const std::size_t count = passed.size();
    // Before the first race, or if the list of AI cars has changed size since the start, the last
    // position is left standing.
    if (count == 0 || racer_objects().size() != count) return;
    auto finished_at = [this](std::size_t i) {
        const auto it = std::find(finishOrder.begin(), finishOrder.end(), static_cast<int>(i));
        return it == finishOrder.end() ? -1 : static_cast<int>(it - finishOrder.begin());
    };
    // Finished cars rank by their finish, then the others by how far round they are.
    const auto cars = racer_objects();
    int ahead = 0;
    const int mine = finished_at(0);
    const float me = progress(cars[0], 0);
    for (std::size_t i = 1; i < count; ++i) {
        const int theirs = finished_at(i);
        // Once the player has finished, just the cars that finished earlier are ahead, so the
        // position no longer changes. Until then every finished car is ahead, and a tie goes to
        // the player.
        if (mine >= 0) ahead += theirs >= 0 && theirs < mine;
        else ahead += theirs >= 0 || progress(cars[i], i) > me;
    }
    playerPosition = ahead + 1;
    set_text(positionText, "Pos : " + std::to_string(playerPosition) + "/" + std::to_string(count));
}

void ESRaceSession::show_finish() {
    finished = true;
    // The position must be worked out anew here, with the player now in finishOrder; on_frame does
    // its own update after this.
    update_positions();
    const int total = static_cast<int>(racer_objects().size());
    set_text(finishPositionText, race_place(playerPosition) + " of " + std::to_string(total));
    set_text(finishTimeText, "Time : " + race_clock(raceTime));
    set_text(timeText, "Time : " + race_clock(raceTime));
    set_active(resetButton, false);
    set_active(finishPanel, true);
}
