/*
 * Keeps the flag that tells the spawner whether a pedestrian may appear at a node. Trigger events
 * maintain a count of colliders inside the node, the count sets CanSpawn, and each frame that is
 * joined with the visibility of the node's own mesh into DisableSpawn.
 */
#include "pedestrians/ESHumanNode.hpp"

#include "platform/render/material.hpp"
#include "platform/render/mesh_renderer.hpp"

#include <algorithm>

void ESHumanNode::reflect(platform::TypeBuilder<ESHumanNode>& t) {
    t.field("NextNode", &ESHumanNode::NextNode)
        .field("DisableSpawn", &ESHumanNode::DisableSpawn)
        .field("PreviousNode", &ESHumanNode::PreviousNode)
        .field("mesh", &ESHumanNode::mesh)
        .field("gizmesh", &ESHumanNode::gizmesh)
        .field("drawline", &ESHumanNode::drawline)
        .field("showdirecton", &ESHumanNode::showdirecton)
        .field("first", &ESHumanNode::first)
        .field("CanSpawn", &ESHumanNode::CanSpawn)
        .field("RawMesh", &ESHumanNode::RawMesh)
        .field("NodeMat", &ESHumanNode::NodeMat);
}

void ESHumanNode::on_create() {
    marker_ = platform::Ref<platform::MeshRenderer>(object().get_component<platform::MeshRenderer>());
}

// DisableSpawn is worked out afresh every frame, so a value written from elsewhere lasts only
// until the next one. A node without a renderer counts as not visible.
void ESHumanNode::on_frame() { DisableSpawn = !CanSpawn || (marker_ && marker_->is_visible()); }

// The volume counts what is inside it, so a node is free only when the last one has left: two
// pedestrians must not be switched on into one another.
void ESHumanNode::on_trigger_enter(platform::Collider&) {
    ++inside_;
    CanSpawn = false;
}
void ESHumanNode::on_trigger_exit(platform::Collider&) {
    // With two colliders inside, the first exit gives 1 and the node stays closed, the second
    // gives 0 and opens it. The floor at 0 keeps an exit with no counted entry from upsetting
    // later counts.
    inside_ = std::max(0, inside_ - 1);
    CanSpawn = inside_ == 0;
}

void ESHumanNodeSystem::reflect(platform::TypeBuilder<ESHumanNodeSystem>& t) {
    t.field("done", &ESHumanNodeSystem::done)
        .field("nodeprefab", &ESHumanNodeSystem::nodeprefab)
        .field("LastcreatedNode", &ESHumanNodeSystem::LastcreatedNode)
        .field("Pnode", &ESHumanNodeSystem::Pnode)
        .field("PreviousNode", &ESHumanNodeSystem::PreviousNode)
        .field("nodelist", &ESHumanNodeSystem::nodelist)
        .field("lastnodepos", &ESHumanNodeSystem::lastnodepos)
        .field("max", &ESHumanNodeSystem::max);
}
