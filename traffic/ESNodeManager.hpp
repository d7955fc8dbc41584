#pragma once
// One road node: the node that follows it, the alternatives at a fork and the overtaking side
// of its network. After its start step `ConnectedNode` is the node's whole successor list.
#include "platform/core/core.hpp"

#include <cstdint>
#include <string>
#include <vector>

class ESNodeManager : public platform::Component {
    // Read every frame, so first, next to the flags the frame loop reads: while the marker is the
    // same object, its tree's root has not moved or gained a parent, nothing moved in that tree
    // and the type is the one placed, the marker stands where it was put.
    const void* placed_marker_ = nullptr;  // the marker's handle target, never followed
    std::uint64_t placed_tree_version_ = 0;
    platform::ObjectRef placed_root_;
    std::string placed_type_;

public:
    platform::Ref<ESNodeManager> NextNode;               // the node that follows this one
    platform::ObjectRef OverTakeNode;                    // the overtake marker, made at start
    std::vector<platform::Ref<ESNodeManager>> ConnectedNode;  // alternatives at a fork; successors after start
    platform::ObjectRef mesh;                            // editor arrow template
    float Sensitivity = 0;                               // traffic-light exclusion radius, metres
    std::string OverTakeType = "None";                   // "Left", "Right" or "None"
    bool CanSpawn = true;                                // false while a tagged collider is inside the sphere
    bool drawline = false;
    bool UseGizmosSelected = true;
    platform::ObjectRef scenemanager;
    float arrowsize = 2;
    // Set by the network at start when the node cannot be driven on from (a link out of the
    // network, a link to itself and nowhere else, or part of an island): cars treat it as a road end.
    bool broken = false;

    static void reflect(platform::TypeBuilder<ESNodeManager>& t);
    void on_create() override;
    void on_start() override;
    void on_late_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    void merge_links();
    bool done = true;  // not used
    // Where the marker was last put: while it and the type stay, there is nothing to redo.
    std::uint64_t marker_version_ = 0;
};
