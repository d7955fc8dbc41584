#pragma once
// The crash checks of an AI vehicle: a car that has turned over, stands still out of sight
// away from the player, or has left the road or is caught where it cannot drive on and is out
// of sight, leaves play by switching itself off, which returns it to its pool.
#include "platform/core/core.hpp"

namespace platform {
class MeshRenderer;
}
class ESNodeManager;
class ESVehicleAI;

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
    // Times this car was taken out of play for being off the road or caught, since the start.
    int recovered() const { return recovered_; }

    void on_start() override;
    void on_enable() override;
    void on_frame() override;

private:
    platform::SceneObject* tracked_player() const;
    bool mesh_visible() const;
    bool lost(const ESVehicleAI& ai);

    platform::ObjectRef player;
    float c = 0;  // seconds stuck out of sight
    // The lane the car drives (from the last node, to its target), seconds off it, the nearest
    // it came to its target and seconds since it came nearer.
    platform::Ref<ESNodeManager> lane_to_;
    platform::Vec3 lane_from_{0};
    platform::Vec3 lane_before_{0};
    float off_lane_ = 0;
    float best_ = 0;
    float no_progress_ = 0;
    int recovered_ = 0;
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
