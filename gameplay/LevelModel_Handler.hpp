#pragma once
// One level's own data (objective, cut scene, time limit, spawn points, target score) and
// its small behaviours: placing the car and character, the cut-scene hand-over and the coin
// counter of the result screen.
#include "platform/core/core.hpp"

#include <string>

class TimerScript;

class LevelModel_Handler : public platform::Component {
public:
    std::string primaryObjective;
    bool containsCutScene = false;
    float cutSceneDuration = 0;
    bool skipCutScene = false;
    bool isTimeOn = false;
    float timeAloted = 0;
    platform::Ref<TimerScript> timerScript;
    platform::ObjectRef playerSpawn;
    platform::ObjectRef characterSpawn;
    float targetScore = 0;
    float scoreSpeed = 10;
    float currentDisplayScore = 0;
    platform::CallList OnLevelStart;

    static inline platform::Ref<LevelModel_Handler> instance;

    void cutSceneCalled();
    void skipCutSceneHandler();
    void CoinsCounter();

    static void reflect(platform::TypeBuilder<LevelModel_Handler>& t);
    void on_create() override;
    void on_start() override;

private:
    platform::Sequence cut_scene();
    platform::Sequence coins_counter();
};
