#pragma once
// A lap race on the road network. Every racing car carries ESAIRaceManager: it remembers the
// last road node it passed as its checkpoint, counts laps, and asks to be put back when it has
// turned over, drives against the track or sits in a death zone for 5 s. ESRaceController on
// the start/finish trigger counts the laps and puts the AI cars back; ESRaceUI shows the laps.
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace platform {
class Text;
}

class ESAIRaceManager : public platform::Component {
public:
    bool Reset = false;            // asks to be put back at the last checkpoint
    bool triggered = false;        // inside a death zone
    float mytime = 0;              // seconds in a bad position
    int currentlap = 1;
    std::string RaceControllerTagName = "racecontroller";
    platform::ObjectRef LastCheckpiont;  // the last road node passed
    platform::Vec3 pos{0, 0, 0};
    platform::Quat rot{1, 0, 0, 0};
    float ang = 0;                 // forward . checkpoint forward
    bool StartCount = false;       // left the start/finish trigger once: laps may count
    bool add_current_lap = false;  // a lap was completed, added in the next frame
    bool passed = false;           // not used
    int currentpos = 1;            // not used
    bool isplayer = false;         // not used
    // The circuit whose road nodes are the checkpoints. A race on the city's streets crosses the
    // volumes of the traffic's nodes too, those of the oncoming lane among them; when this is set
    // only nodes below it count, so a car is never put back into another lane.
    platform::ObjectRef circuit;

    static void reflect(platform::TypeBuilder<ESAIRaceManager>& t);

    // Where the car is put back: its last checkpoint, or where it started the race when it has
    // passed none yet.
    platform::Vec3 put_back_position() const;
    platform::Quat put_back_rotation() const;

    void on_start() override;
    void on_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    platform::Vec3 start_pos_{0, 0, 0};
    platform::Quat start_rot_{1, 0, 0, 0};
};

class ESRaceController : public platform::Component {
public:
    std::vector<platform::ObjectRef> AI_vehicles;  // the AI cars it puts back
    int Num_Of_Laps = 3;
    platform::Ref<ESAIRaceManager> PlayerCar;
    int currentlap = 0;                            // the player's lap

    static void reflect(platform::TypeBuilder<ESRaceController>& t);

    void on_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
};

class ESRaceUI : public platform::Component {
public:
    platform::Ref<platform::Text> MaxLap;
    platform::Ref<platform::Text> Current_Lap;
    platform::Ref<platform::Text> currpostxt;  // not used
    platform::Ref<ESRaceController> rc;

    static void reflect(platform::TypeBuilder<ESRaceUI>& t);

    void on_frame() override;
};
