#pragma once
// A race over a circuit of the city's streets, offered at its start line in free mode. It sits on
// the volume before the line: a car tagged "Car" driven into it is offered the race (a prompt with
// a button, which the scene gives a key and a gamepad button too). Starting lines the
// player's car and the AI racers up on the grid, holds them through a countdown and lets them go;
// while the race runs it follows every racer over the circuit's checkpoints, shows the player's
// position and time, offers a put-back once the player's car asks for one, and shows the finish
// panel with position and time when the player has driven the last lap. The laps themselves are
// counted by the ESRaceController on the line and shown by ESRaceUI.
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace platform {
class Text;
}
class ESAIRaceManager;
class ESNodeManager;
class ESRaceController;

class ESRaceSession : public platform::Component {
public:
    platform::Ref<ESRaceController> controller;       // on the start/finish line
    std::vector<platform::ObjectRef> gridSlots;       // where the cars line up: the player's first
    platform::ObjectRef circuit;                      // the way points with their checkpoints
    std::vector<platform::ObjectRef> checkpoints;     // the circuit's checkpoints in track order
    platform::Ref<ESNodeManager> firstNode;           // the way point the AI racers drive to first
    int Laps = 3;
    float countdownSeconds = 3;
    platform::ObjectRef prompt;                       // offered in the volume while no race runs
    platform::ObjectRef raceHud;                      // the lap counter, position and time
    platform::Ref<platform::Text> countdownText;
    platform::Ref<platform::Text> positionText;
    platform::Ref<platform::Text> timeText;
    platform::ObjectRef resetButton;                  // shown while the player's car asks to be put back
    platform::ObjectRef finishPanel;
    platform::Ref<platform::Text> finishPositionText;
    platform::Ref<platform::Text> finishTimeText;
    // State, for probes.
    bool playerInZone = false;
    bool racing = false;          // from the start of the countdown to the way out
    bool countingDown = false;
    bool finished = false;        // the player has finished
    float raceTime = 0;           // seconds since the start signal
    int playerPosition = 0;       // 1 for the leader
    std::vector<int> passed;      // checkpoints passed in order, per racer (the player first)
    int fewestAIPassed = 0;       // the fewest checkpoints an AI racer has passed
    std::vector<int> finishOrder; // racer indices in the order they finished

    static void reflect(platform::TypeBuilder<ESRaceSession>& t);

    void StartRace();
    void QuitRace();   // back to free roaming
    void ResetCar();   // puts the player's car back at its last checkpoint
    void SetLaps(int laps);

    void on_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    std::vector<platform::SceneObject*> racer_objects() const;  // the player's car first
    bool on_foot() const;
    void clear_grid(const std::vector<platform::SceneObject*>& racers);
    void place(platform::SceneObject& car, const platform::SceneObject& slot);
    void hold(platform::SceneObject& car, bool held);
    void follow_checkpoints();
    void update_positions();
    float progress(const platform::SceneObject* car, std::size_t racer) const;
    void show_finish();
    static ESAIRaceManager& racer_of(platform::SceneObject& car);

    platform::ObjectRef player_car_;
    std::vector<int> next_checkpoint_;
    float countdown_left_ = 0;
};

// The position as the finish panel words it: "1st", "2nd", "3rd", "4th", ...
std::string race_place(int position);
// A race time as minutes, seconds and hundredths: "1:05.32".
std::string race_clock(float seconds);
