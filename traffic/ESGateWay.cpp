/*
 * Drives the spawner from a flag and clears AI vehicles out of a trigger volume. The spawner is
 * looked up once at start, then receives the flag every frame, so the flag can change at any time
 * during play.
 */
#include "traffic/ESGateWay.hpp"

#include "platform/core/log.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESSpawnManager.hpp"

void ESGateWayManager::reflect(platform::TypeBuilder<ESGateWayManager>& t) {
    t.field("created", &ESGateWayManager::created)
        .field("ShowSpawnPoint", &ESGateWayManager::ShowSpawnPoint)
        .field("SpawnPrefab", &ESGateWayManager::SpawnPrefab);
}

void ESGateWayManager::on_start() { ShowSpawnPoint = false; }

void SpawnerDisableAngent::reflect(platform::TypeBuilder<SpawnerDisableAngent>& t) {
    t.field("DisableSpawn", &SpawnerDisableAngent::DisableSpawn).field("spawnManager", &SpawnerDisableAngent::spawnManager);
}

// Replaces whatever the reflected field held, so the spawner has to sit on this same object.
void SpawnerDisableAngent::on_start() { spawnManager = get_component<ESSpawnManager>(); }

void SpawnerDisableAngent::on_frame() {
    ESSpawnManager* spawner = spawnManager.get();
    if (!spawner) {
        // Said once: a line every frame would flood the log without saying more.
        if (!reported_) platform::log_info("Manager Empty");
        reported_ = true;
        return;
    }
    // Written every frame, so a different setting made elsewhere lasts only until this step runs
    // again.
    spawner->set_enabled(DisableSpawn);
}

void DestroyAi::on_trigger_enter(platform::Collider& other) {
    platform::SceneObject& hit = other.object();
    if (!hit.compare_tag(Tags::AIVehicle)) return;
    // The vehicle is the child of the root "AI" that holds the collider.
    platform::SceneObject* vehicle = &hit;
    while (vehicle->parent() && vehicle->parent()->parent()) vehicle = vehicle->parent();
    // For a collider at AI/car/body the climb stops at car, whose parent AI is the root, and the
    // whole car is switched off.
    if (vehicle->parent() && vehicle->parent()->name() == "AI") {
        vehicle->set_active(false);
        return;
    }
    engine().destroy(hit);
}
