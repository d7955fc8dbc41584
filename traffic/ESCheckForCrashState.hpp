#pragma once
// The crash checks of an AI vehicle: a car that has turned over, or stands still out of sight
// away from the player, leaves play by switching itself off, which returns it to its pool.
#include "platform/core/core.hpp"

namespace platform {
class MeshRenderer;
}

// Turned over: upside down, lying on a side, or rolled far over (the right axis pointing down).
bool is_turned_over(const platform::SceneObject& object);

class ESCheckForCrashState : public platform::Component {
public:
    bool OptimizeForMobile = false;            // also switch off far, unseen cars every UpdateSpeed seconds
    float VeiwDistance = 300;                  // metres
    float UpdateSpeed = 5;                     // seconds between view checks
    float RidOfCrashedVehicleDelay = 10;       // seconds a car may stand still out of sight
    float RidOfCrashedVehicleDistance = 20;    // metres from the player beyond which that counts
    platform::Ref<platform::MeshRenderer> mesh;  // the body whose visibility is tested

    static void reflect(platform::TypeBuilder<ESCheckForCrashState>& t);

    void UpdateVehicleState();

    float stuck_seconds() const { return c; }

    void on_start() override;
    void on_enable() override;
    void on_frame() override;

private:
    platform::SceneObject* tracked_player() const;
    bool mesh_visible() const;

    platform::ObjectRef player;
    float c = 0;  // seconds stuck out of sight
};

// A turned-over vehicle far from the player leaves play after 5 seconds. In a pool the vehicle
// is switched off rather than removed, so that it returns to the pool.
class ESCheckFlip : public platform::Component {
public:
    bool Reset = false;  // not used
    float mytime = 0;    // seconds spent turned over
    platform::ObjectRef player;

    static void reflect(platform::TypeBuilder<ESCheckFlip>& t);

    void on_start() override;
    void on_frame() override;
};
