/*
 * Tests the lap counting, the checkpoint put-backs and the whole race from prompt to finish. Two
 * fixtures each build a small scene from JSON and run a frame before taking pointers into it.
 * Nothing drives in these tests: contacts with the line and the checkpoints are passed by hand to
 * the trigger methods, and frames are stepped so that the race components can act on them. Results
 * are then read from public fields, object positions and the on-screen texts. Order matters
 * throughout, since a lap counts only after the car has left the line, and a session starts only
 * while its prompt is offered.
 */
#include "tests/gameplay/fixture.hpp"

#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "traffic/ESAIRaceManager.hpp"
#include "traffic/ESRaceSession.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Vec3;

// Two racers (an AI car and the player's car) at the start line, the line's trigger with the
// controller and the lap texts, and three checkpoints (road nodes) A, B, C round the circuit,
// C facing back along the track. The cars' trigger contacts are handed to them directly, in the
// order a lap produces them.
struct Race {
    // Declared before the pointers below, which refer to objects it owns and are good only as long
    // as it lives.
    test::GameWorld world;
    ESAIRaceManager* ai = nullptr;
    ESAIRaceManager* player = nullptr;
    ESRaceController* controller = nullptr;

    Race() {
        // The scene has no ground, so both cars are kinematic: gravity would otherwise move them
        // off the positions the tests compare. Oncoming carries the same tag as the checkpoints
        // and stands 3.5 m beside A, turned by 180 degrees, so tag and place alone do not tell it
        // from a node of the track.
        world.load(R"({"objects": [
          {"name": "AIRacer", "id": "airacer", "tag": "AICar", "position": [0, 0.5, 0], "components": [
            {"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "BoxCollider"}, {"type": "ESAIRaceManager"}]},
          {"name": "PlayerRacer", "id": "player", "tag": "Car", "position": [3, 0.5, 0], "components": [
            {"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "BoxCollider"}, {"type": "ESAIRaceManager"}]},
          {"name": "Line", "id": "line", "tag": "racecontroller", "components": [
            {"type": "BoxCollider", "fields": {"is_trigger": true}},
            {"type": "ESRaceController", "fields": {"AI_vehicles": [{"id": "airacer"}], "PlayerCar": {"id": "player"}}}]},
          {"name": "A", "tag": "Nodes", "position": [0, 0.5, 50], "components": [{"type": "SphereCollider", "fields": {"is_trigger": true}}]},
          {"name": "B", "tag": "Nodes", "position": [50, 0.5, 50], "rotation": [0, 90, 0], "components": [{"type": "SphereCollider", "fields": {"is_trigger": true}}]},
          {"name": "C", "tag": "Nodes", "position": [50, 0.5, 0], "rotation": [0, 180, 0], "components": [{"type": "SphereCollider", "fields": {"is_trigger": true}}]},
          {"name": "Oncoming", "tag": "Nodes", "position": [-3.5, 0.5, 50], "rotation": [0, 180, 0], "components": [
            {"type": "SphereCollider", "fields": {"is_trigger": true}}]},
          {"name": "Track"},
          {"name": "Zone", "tag": "DeathZone", "position": [200, 0, 200], "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}]},
          {"name": "Pit", "tag": "DeathImmidiate", "position": [-200, 0, 200], "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}]},
          {"name": "Hud", "components": [{"type": "Text"}, {"type": "ESRaceUI", "fields": {"MaxLap": {"id": "maxlap"}, "Current_Lap": {"id": "lap"}, "rc": {"id": "line"}}}],
           "children": [{"name": "MaxLap", "id": "maxlap", "components": [{"type": "Text"}]}, {"name": "Lap", "id": "lap", "components": [{"type": "Text"}]}]}]})");
        // The components get one frame to start before any test reads or changes them.
        world.frames(1, 0.02f);
        ai = &world.component<ESAIRaceManager>("AIRacer");
        player = &world.component<ESAIRaceManager>("PlayerRacer");
        controller = &world.component<ESRaceController>("Line");
    }
    platform::Collider& collider(const char* name) { return *world.find(name).get_component<platform::Collider>(); }
    // One lap of `racer`: out of the line, through the checkpoints named, back over the line.
    void lap(ESAIRaceManager& racer, const std::string& checkpoints) {
        // Leaving the line comes first, because an entry without an earlier exit counts no lap.
        // Checkpoint contacts go to the car with the node's collider, while the line's contact
        // goes to the controller with the car's collider. The frame at the end lets the components
        // act on the finished lap.
        racer.on_trigger_exit(collider("Line"));
        // Each letter is the name of one object, so "AC" hands over A and then C and leaves B out.
        // The temporary string lives until the end of the full expression, so its pointer stays
        // good for the lookup.
        for (char c : checkpoints) racer.on_trigger_enter(collider(std::string(1, c).c_str()));
        controller->on_trigger_enter(*racer.object().get_component<platform::Collider>());
        world.frames(1, 0.02f);
    }
    std::string text(const char* name) { return world.find(name).get_component<platform::Text>()->text; }
};

// The count starts at 1 and goes 1, 2, 3 over the first two laps, then stays at 3 because the
// third lap would pass the last one. The second lap leaves out B and counts all the same, so a
// missed checkpoint does not cost the lap.
TEST(AIRace, CountsLapsAtTheLineUpToTheLastOneAndShowsThePlayersLap) {
    Race r;
    // Over the line before having left it once: no lap.
    r.controller->on_trigger_enter(*r.player->object().get_component<platform::Collider>());
    r.world.frames(1, 0.02f);
    EXPECT_EQ(r.player->currentlap, 1);
    struct Step { const char* checkpoints; int lap; };
    for (auto [checkpoints, lap] : {Step{"ABC", 2}, Step{"AC", 3}, Step{"ABC", 3}}) {
        r.lap(*r.player, checkpoints);
        EXPECT_EQ(r.player->currentlap, lap) << "after a lap through " << checkpoints;
    }
    // Each of the laps ends with C, and crossing the line does not clear the checkpoint reached
    // last.
    EXPECT_EQ(r.player->LastCheckpiont.get(), &r.world.find("C"));
    // One more frame for the player's count to reach the controller and from there the texts
    // checked below.
    r.world.frames(1, 0.02f);
    EXPECT_EQ(r.controller->currentlap, 3);
    EXPECT_EQ(r.text("MaxLap"), "MaxLap : 3");
    EXPECT_EQ(r.text("Lap"), "Lap : 3");
    EXPECT_EQ(r.ai->currentlap, 1) << "each car counts its own laps";
}

// B stands at (50, 0.5, 50) with a yaw of 90 degrees, so its forward is +x. A roll of 180 turns
// the car over, and a yaw of 270 points it along -x, against B. Three cases wait about five
// seconds, which is 250 steps of 0.02 s, with about five steps of slack. The pit's limit of 0.03 s
// leaves room for a single frame.
TEST(AIRace, PutsBackAnAICarThatTurnedOverDroveAgainstTheTrackOrSatInADeathZone) {
    // Each case leaves the AI car in a bad way after passing checkpoint B (facing +x), and says
    // how long it takes to be put back there.
    struct Case { const char* what; Vec3 euler; const char* zone; float min_s; float max_s; };
    for (const Case& c : {Case{"upside down", {0, 90, 180}, "", 5.0f, 5.1f},
                          Case{"against the track", {0, 270, 0}, "", 5.0f, 5.1f},
                          Case{"in a death zone", {0, 90, 0}, "Zone", 5.0f, 5.1f},
                          Case{"in a pit", {0, 90, 0}, "Pit", 0, 0.03f}}) {
        Race r;
        // The contact makes B the place to go back to; without it the car would return to its
        // start position instead.
        r.ai->on_trigger_enter(r.collider("B"));
        platform::SceneObject& car = r.ai->object();
        // Well away from B, so the loop below cannot end before the car has really been moved.
        car.set_position({80, 3, 70});
        car.set_euler_angles(c.euler);
        // An empty zone name means that no zone contact is handed over and the car's attitude
        // alone has to bring it back.
        if (*c.zone) r.ai->on_trigger_enter(r.collider(c.zone));
        float t = 0;
        // Counts the time up to and including the frame that puts the car back. A car that is
        // never put back leaves the loop at about 8 s, which fails the upper limit instead of
        // hanging the test.
        for (; t < 8 && glm::distance(car.position(), Vec3(50, 0.5f, 50)) > 0.01f; t += 0.02f) r.world.frames(1, 0.02f);
        EXPECT_GE(t, c.min_s) << c.what;
        EXPECT_LE(t, c.max_s) << c.what;
        // Both vectors have length 1, so their dot product reaches 1 only when the car faces the
        // same way as the checkpoint.
        EXPECT_NEAR(glm::dot(car.forward(), Vec3(1, 0, 0)), 1, 1e-4f) << c.what << ": facing the checkpoint's way";
        // The put-back has to clear both flags as well, so that the car starts afresh from the
        // checkpoint.
        EXPECT_FALSE(r.ai->Reset);
        EXPECT_FALSE(r.ai->triggered);
    }
}

TEST(AIRace, WithACircuitSetANodeOfTheOncomingLaneIsNoCheckpoint) {
    // The oncoming lane's node faces back along the track; taken as the checkpoint it would
    // have the car put back there, facing the oncoming traffic.
    Race r;
    // A becomes a child of the circuit object while Oncoming stays outside it. That is the only
    // thing that separates the two nodes here, as their tags are the same.
    r.world.find("A").set_parent(&r.world.find("Track"));
    r.ai->circuit = r.world.find("Track").ref();
    r.ai->on_trigger_enter(r.collider("A"));
    r.ai->on_trigger_enter(r.collider("Oncoming"));
    EXPECT_EQ(r.ai->LastCheckpiont.get(), &r.world.find("A"));
    r.world.frames(10, 0.02f);
    // The car and A are both unrotated and face +z, so a positive value is expected; Oncoming
    // faces -z.
    EXPECT_GT(r.ai->ang, 0);
    // The same contact that was ignored a moment ago is now accepted, which shows that the circuit
    // was what held it back.
    r.ai->circuit.reset();
    r.ai->on_trigger_enter(r.collider("Oncoming"));
    EXPECT_EQ(r.ai->LastCheckpiont.get(), &r.world.find("Oncoming")) << "without a circuit every road node counts";
}

// Both cars get the same request and differ in their tags and in how the line refers to them: the
// first is listed in AI_vehicles, the second is PlayerCar. Only the AI car moves, back to its
// position in the scene, since neither has met a checkpoint.
TEST(AIRace, ACarWithoutACheckpointGoesBackToTheStartAndThePlayersCarIsNeverPutBack) {
    Race r;
    platform::SceneObject& ai = r.ai->object();
    platform::SceneObject& player = r.player->object();
    ai.set_position({10, 0.5f, 20});
    player.set_position({10, 0.5f, 30});
    // Set by hand, which spares the five seconds that a car in a bad way has to wait.
    r.ai->Reset = true;
    r.player->Reset = true;
    r.world.frames(1, 0.02f);
    EXPECT_NEAR(glm::distance(ai.position(), Vec3(0, 0.5f, 0)), 0, 1e-4f) << "back at the start line";
    EXPECT_NEAR(glm::distance(player.position(), Vec3(10, 0.5f, 30)), 0, 1e-4f);
}

}  // namespace

namespace {

// The numbers from 11 to 13 take "th" in spite of their last digit, and 112 shows that this goes
// by the last two digits, while 21 follows the last digit again. The clock rounds to hundredths
// before it splits off the minutes: 59.999 becomes 60.00 and so reads 1:00.00, not 0:60.00.
// Negative times read as zero, and minutes run on past 59 without hours.
TEST(RaceSession, WordsThePlaceAndTheTimeOfTheFinish) {
    struct Place { int position; const char* text; };
    for (auto [position, text] : {Place{1, "1st"}, Place{2, "2nd"}, Place{3, "3rd"}, Place{4, "4th"}, Place{11, "11th"},
                                  Place{12, "12th"}, Place{13, "13th"}, Place{21, "21st"}, Place{112, "112th"}})
        EXPECT_EQ(race_place(position), text);
    struct Clock { float seconds; const char* text; };
    for (auto [seconds, text] : {Clock{0, "0:00.00"}, Clock{65.32f, "1:05.32"}, Clock{59.999f, "1:00.00"},
                                 Clock{-1, "0:00.00"}, Clock{3600, "60:00.00"}})
        EXPECT_EQ(race_clock(seconds), text) << seconds;
}

}  // namespace

namespace {

// The player's car and one AI racer, a circuit of three checkpoints A, B, C, the line's lap
// counter and the session with its slots and panels. Trigger contacts are handed over directly.
struct Session {
    test::GameWorld world;
    ESRaceSession* session = nullptr;
    ESAIRaceManager* ai = nullptr;
    platform::SceneObject* car = nullptr;

    Session() {
        // The player's car has no ESAIRaceManager and the controller no PlayerCar, because
        // starting the race has to supply both. The AI racer, the prompt, the race display and the
        // finish panel begin switched off, so the tests can see each one come on. Laps is 1, which
        // makes the fourth checkpoint passed the end of the race.
        world.load(R"({"objects": [
          {"name": "Car", "tag": "Car", "position": [0, 0.5, -20], "components": [
            {"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "BoxCollider"}]},
          {"name": "AIRacer", "id": "airacer", "tag": "AICar", "active": false, "components": [
            {"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "BoxCollider"}, {"type": "ESAIRaceManager"}]},
          {"name": "Line", "id": "line", "tag": "racecontroller", "components": [
            {"type": "BoxCollider", "fields": {"is_trigger": true}},
            {"type": "ESRaceController", "fields": {"AI_vehicles": [{"id": "airacer"}]}}]},
          {"name": "Circuit", "id": "circuit", "children": [
            {"name": "A", "id": "a", "tag": "Nodes", "position": [0, 0.5, 50], "components": [{"type": "SphereCollider", "fields": {"is_trigger": true}}]},
            {"name": "B", "id": "b", "tag": "Nodes", "position": [50, 0.5, 50], "rotation": [0, 90, 0], "components": [{"type": "SphereCollider", "fields": {"is_trigger": true}}]},
            {"name": "C", "id": "c", "tag": "Nodes", "position": [50, 0.5, 0], "rotation": [0, 180, 0], "components": [{"type": "SphereCollider", "fields": {"is_trigger": true}}]}]},
          {"name": "Slot0", "id": "s0", "position": [0, 0.5, -4]},
          {"name": "Slot1", "id": "s1", "position": [0, 0.5, -11]},
          {"name": "Prompt", "id": "prompt", "active": false},
          {"name": "Hud", "id": "hud", "active": false, "children": [
            {"name": "Countdown", "id": "count", "components": [{"type": "Text"}]},
            {"name": "Pos", "id": "pos", "components": [{"type": "Text"}]},
            {"name": "Finish", "id": "finish", "active": false, "children": [
              {"name": "Place", "id": "place", "components": [{"type": "Text"}]}]}]},
          {"name": "Zone", "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}},
            {"type": "ESRaceSession", "fields": {"controller": {"id": "line"}, "gridSlots": [{"id": "s0"}, {"id": "s1"}],
              "circuit": {"id": "circuit"}, "checkpoints": [{"id": "a"}, {"id": "b"}, {"id": "c"}], "Laps": 1,
              "prompt": {"id": "prompt"}, "raceHud": {"id": "hud"}, "countdownText": {"id": "count"},
              "positionText": {"id": "pos"}, "finishPanel": {"id": "finish"}, "finishPositionText": {"id": "place"}}}]}]})");
        world.frames(1);
        session = &world.component<ESRaceSession>("Zone");
        car = &world.find("Car");
    }
    platform::Collider& collider(const char* name) { return *world.find(name).get_component<platform::Collider>(); }
    // The car passes the checkpoints named, one a frame.
    void pass(platform::SceneObject& racer, const std::string& checkpoints) {
        // The frame after each contact matters: a manager remembers only its latest checkpoint, so
        // two contacts within one frame would leave just the second to be seen. The racer must
        // already have its manager, which for the player's car means after StartRace.
        for (char c : checkpoints) {
            racer.get_component<ESAIRaceManager>()->on_trigger_enter(collider(std::string(1, c).c_str()));
            world.frames(1);
        }
    }
    std::string text(const char* name) { return world.find(name).get_component<platform::Text>()->text; }
};

// Follows one start in order: offered to the car, withdrawn while somebody is on foot, offered
// again, started, held for the countdown and released. Each stage depends on the state left by the
// one before.
TEST(RaceSession, OffersTheRaceInItsVolumeLinesTheCarsUpAndLetsThemGoAfterTheCountdown) {
    Session s;
    s.session->on_trigger_enter(s.collider("Car"));
    EXPECT_TRUE(s.world.find("Prompt").active_self());
    // Adds the walker to the running scene; the session and the car already in it are kept.
    s.world.load(R"({"objects": [{"name": "Walker", "tag": "Player"}]})");
    s.world.frames(1);
    EXPECT_FALSE(s.world.find("Prompt").active_self()) << "not offered to a player on foot beside the car";
    // With the prompt withdrawn the call has no effect, so the game may call it at any moment.
    s.session->StartRace();
    EXPECT_FALSE(s.session->racing);
    s.world.find("Walker").set_active(false);
    s.world.frames(1);
    EXPECT_TRUE(s.world.find("Prompt").active_self());
    // No frame runs between this call and the countdown checks, so prompt, display, grid places,
    // the player's manager, the first number and the hold on the car are all in place when it
    // returns.
    s.session->StartRace();
    EXPECT_FALSE(s.world.find("Prompt").active_self());
    EXPECT_TRUE(s.world.find("Hud").active_self());
    platform::SceneObject& ai = s.world.find("AIRacer");
    EXPECT_TRUE(ai.active_self());
    // The player takes the first slot, coming from z = -20, and the AI racer the second.
    EXPECT_NEAR(glm::distance(s.car->position(), Vec3(0, 0.5f, -4)), 0, 1e-4f);
    EXPECT_NEAR(glm::distance(ai.position(), Vec3(0, 0.5f, -11)), 0, 1e-4f);
    ESAIRaceManager* player = s.car->get_component<ESAIRaceManager>();
    ASSERT_TRUE(player) << "the player's car races with a manager of its own";
    EXPECT_EQ(s.world.component<ESRaceController>("Line").PlayerCar.get(), player);
    EXPECT_EQ(s.text("Countdown"), "3");
    EXPECT_TRUE(s.car->get_component<platform::Rigidbody>()->freeze_position_z) << "held on the grid";
    // Enough default steps to run the countdown from 3 past its end, so that the hold is lifted
    // and the text has changed.
    s.world.frames(181);
    EXPECT_FALSE(s.session->countingDown);
    EXPECT_EQ(s.text("Countdown"), "GO!");
    EXPECT_FALSE(s.car->get_component<platform::Rigidbody>()->freeze_position_z);
    // A reset before the first checkpoint is back to the start line.
    s.car->set_position({30, 0.5f, 30});
    // ResetCar moves the car within the call, without a frame. With no checkpoint passed yet the
    // target is the player's grid slot at z = -4, not the place where the car stood in the scene.
    player->Reset = true;
    s.session->ResetCar();
    EXPECT_NEAR(glm::distance(s.car->position(), Vec3(0, 0.5f, -4)), 0, 1e-4f);
}

// Progress is one running number for each racer, the player first. The AI's A, B, C make 3. The
// player's A makes 1 and C then makes 3, because the missed B is made up for. Passing A again
// gives 4, one more than the three checkpoints of the single lap, which finishes the race and puts
// the player ahead of the AI's 3.
TEST(RaceSession, FollowsEveryCarRoundTheCheckpointsRanksThemAndFinishesThePlayersLastLap) {
    Session s;
    s.session->on_trigger_enter(s.collider("Car"));
    s.session->StartRace();
    s.world.frames(181);
    platform::SceneObject& ai = s.world.find("AIRacer");
    s.pass(ai, "ABC");
    s.pass(*s.car, "AC");  // B missed: still followed
    EXPECT_EQ(s.session->passed, (std::vector<int>{3, 3}));
    EXPECT_EQ(s.session->fewestAIPassed, 3);
    // With the reference cleared, the next contact with C looks like a new checkpoint to the
    // manager, so it is the session itself that has to recognise the repeat.
    s.car->get_component<ESAIRaceManager>()->LastCheckpiont.reset();
    s.pass(*s.car, "C");   // the same one again: not counted
    EXPECT_EQ(s.session->passed[0], 3);
    s.car->set_position({0, 0.5f, 40});
    s.pass(*s.car, "A");
    EXPECT_TRUE(s.session->finished) << "one lap and over its first checkpoint again";
    EXPECT_EQ(s.session->playerPosition, 1);
    EXPECT_TRUE(s.world.find("Finish").active_self());
    EXPECT_EQ(s.text("Place"), "1st of 2");
    EXPECT_EQ(s.text("Pos"), "Pos : 1/2");
    // Compared for exact equality afterwards: a stopped clock is not written at all, so no
    // tolerance is needed.
    const float time = s.session->raceTime;
    s.world.frames(30);
    EXPECT_EQ(s.session->raceTime, time) << "the clock stops at the finish";
    // Takes effect at once: the AI racer and the display are switched off before another frame
    // runs.
    s.session->QuitRace();
    EXPECT_FALSE(ai.active_self());
    EXPECT_FALSE(s.world.find("Hud").active_self());
    EXPECT_FALSE(s.session->racing);
}

}  // namespace
