#pragma once
// The pedestrian pool: copies the templates at start, switched off, and every few seconds
// switches one on at a free pedestrian node near the player that is not on screen.
#include "platform/core/core.hpp"

class ESHumanNode;
namespace platform {
class NavMeshAgent;
}

class ESSpawnHuman : public platform::Component {
public:
    float startime = 0.5f;
    float delaytime = 2;
    std::vector<platform::ObjectRef> humanprefab;
    int spawncount = 50;
    platform::ObjectRef player;
    float DistApartPlayer = 600;
    float Yoffset = 0.5f;
    float CageSize = 5;
    std::vector<platform::Ref<ESHumanNode>> SpawnPoints;
    std::vector<platform::Ref<ESHumanNode>> RawSpawnPoints;
    std::vector<platform::ObjectRef> SpawnedHumans;
    int c_n = 0;

    static void reflect(platform::TypeBuilder<ESSpawnHuman>& t);
    void spawnhuman();
    void on_start() override;

    // Where the player is: the on-foot character, or the player's car while the view follows it
    // (in city levels the character waits at the start while the player drives).
    platform::SceneObject* focus() const;
};

// A standing group of people facing a focus point (a shop window, a busker), placed again when
// the player is away.
class ESChatManager : public platform::Component {
public:
    platform::ObjectRef Player;
    float SpawnDistanceCheck = 100.6f;
    platform::ObjectRef FocusNode;
    std::vector<platform::ObjectRef> SpawnPoints;
    std::vector<platform::ObjectRef> HumanPrefab;
    std::vector<platform::ObjectRef> ListSpawnedHumans;

    static void reflect(platform::TypeBuilder<ESChatManager>& t);
    void on_start() override;
};

class ESChatSpawnPoint : public platform::Component {
public:
    platform::ObjectRef SpawnedHuman;
    float BackToPositionSpeed = 10;

    static void reflect(platform::TypeBuilder<ESChatSpawnPoint>& t);
    void on_frame() override;
};

// A character patrolling its way points back and forth with a navigation agent.
class NavMeshAI : public platform::Component {
public:
    static void reflect(platform::TypeBuilder<NavMeshAI>& t);
    void MoveForward();
    void MoveReverse();
    void on_start() override;
    void on_frame() override;

    std::vector<platform::ObjectRef> wayPoints;  // at least two, from the scene
    int current_point() const { return _currentPoints; }

private:
    int _currentPoints = -1;
    bool _reversePath = false;
    platform::Ref<platform::NavMeshAgent> agent;
};
