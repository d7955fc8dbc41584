#pragma once
// A spawn point on a road node: free, occupied while something stands in its trigger volume
// (released once that is 30 m away or switched off), cooling for a few seconds after the
// spawner used it, or closed (for good near a traffic light; near a dead end or while its
// marker is on screen close to the player, until the rules reopen it).
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Collider;
}
class ESNodeManager;
class ESTrafficLghtCtrl;

class ESGateWaySpawnSetup : public platform::Component {
public:
    bool CanSpawn = true;                  // the point is free
    bool findplayer = true;                // find the object tagged "Player" at creation
    platform::ObjectRef playertransform;   // the player
    platform::ObjectRef obj;               // what last entered the trigger volume
    bool add = false;
    bool remove = false;
    bool done = false;
    platform::ObjectRef temptrans;
    bool ignorebikes = false;              // no motorbikes from this point
    platform::Ref<ESNodeManager> TargetNode;  // the node a spawned vehicle drives to first
    platform::ObjectRef parent;
    platform::Vec3 size{1, 1, 1};
    platform::Vec3 center{0, 0, 0};
    bool IsTrigger = true;
    bool showpoint = true;
    float groundoffset = 0.1f;
    bool UseQuickTool = true;
    std::vector<platform::Ref<ESTrafficLghtCtrl>> Trafficlight;  // every light of the scene
    bool neverspawn = false;               // the point is closed
    bool returnGateUpdate = false;         // cooling down after use
    bool ConsiderVisibleMeshes = false;    // refuse while on screen near the player
    bool ClosedTrafficLight = false;       // closed for good: a traffic light is near
    float Sensitivity = 50;                // traffic-light exclusion radius, metres

    static void reflect(platform::TypeBuilder<ESGateWaySpawnSetup>& t);

    // Cooling: `returnGateUpdate` goes false `seconds` after this call.
    void Cool(float seconds);
    void CheckTriggerObjectDistance();

    // Whether the point's marker mesh is on screen (false without a marker).
    bool marker_visible() const;

    void on_create() override;
    void on_start() override;
    void on_frame() override;
    void on_late_frame() override;
    void on_trigger_enter(platform::Collider& other) override;

private:
    double cool_until_ = 0;  // scene time at which cooling ends
    platform::Ref<ESNodeManager> node_;  // the road node on the same object, found at creation
};
