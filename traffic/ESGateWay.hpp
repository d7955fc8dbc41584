#pragma once
// The spawner's small companions: gateway markers of the road tool that may serve as spawn
// nodes, the editor-only gateway manager, a flag that switches the spawner on and off, and a
// volume that takes AI vehicles out of play.
#include "platform/core/core.hpp"

class ESSpawnManager;

// Marks a road-tool gateway node as a spawn candidate.
class ESGateWay : public platform::Component {};

class ESGateWayManager : public platform::Component {
public:
    bool created = false;
    bool ShowSpawnPoint = true;
    platform::ObjectRef SpawnPrefab;  // editor template of a manual spawn point

    static void reflect(platform::TypeBuilder<ESGateWayManager>& t);
    void on_start() override;
};

// Each frame the spawner on the same object is switched on when DisableSpawn is set (the name
// reads backwards) and off otherwise. A switched-off spawner skips its spawn attempts.
class SpawnerDisableAngent : public platform::Component {
public:
    bool DisableSpawn = false;
    platform::Ref<ESSpawnManager> spawnManager;

    static void reflect(platform::TypeBuilder<SpawnerDisableAngent>& t);
    void on_start() override;
    void on_frame() override;

private:
    bool reported_ = false;
};

// Takes a vehicle tagged "AIVehicle" that enters its volume out of play. A pooled vehicle (one
// under the root "AI") is switched off and so goes back to its pool; anything else is removed.
class DestroyAi : public platform::Component {
public:
    void on_trigger_enter(platform::Collider& other) override;
};
