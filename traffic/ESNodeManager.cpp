#include "traffic/ESNodeManager.hpp"

#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESNodeSystem.hpp"

namespace {
// The overtake marker sits this far to the side.
constexpr float kOvertakeMarkerOffset = 20;
}  // namespace

void ESNodeManager::reflect(platform::TypeBuilder<ESNodeManager>& t) {
    t.field("NextNode", &ESNodeManager::NextNode)
        .field("OverTakeNode", &ESNodeManager::OverTakeNode)
        .field("ConnectedNode", &ESNodeManager::ConnectedNode)
        .field("mesh", &ESNodeManager::mesh)
        .field("Sensitivity", &ESNodeManager::Sensitivity)
        .field("OverTakeType", &ESNodeManager::OverTakeType)
        .field("CanSpawn", &ESNodeManager::CanSpawn)
        .field("drawline", &ESNodeManager::drawline)
        .field("UseGizmosSelected", &ESNodeManager::UseGizmosSelected)
        .field("scenemanager", &ESNodeManager::scenemanager)
        .field("arrowsize", &ESNodeManager::arrowsize);
}

void ESNodeManager::on_create() { CanSpawn = true; }

void ESNodeManager::on_start() {
    merge_links();
    const platform::SceneObject* parent = object().parent();
    const ESNodeSystem* system = parent ? parent->get_component<ESNodeSystem>() : nullptr;
    if (!system) return;
    switch (system->GetOverTakeMethod) {
    case OverTakeMethod::Left: OverTakeType = "Left"; break;
    case OverTakeMethod::Right: OverTakeType = "Right"; break;
    case OverTakeMethod::None: OverTakeType = "None"; return;
    }
    if (!OverTakeNode) OverTakeNode = engine().create_object("OvertakeNode", &object()).ref();
}

void ESNodeManager::merge_links() {
    if (!NextNode && !ConnectedNode.empty()) NextNode = ConnectedNode.front();
    else if (NextNode) ConnectedNode.push_back(NextNode);
}

void ESNodeManager::on_late_frame() {
    if (OverTakeNode.life().get() == placed_marker_ && OverTakeType == placed_type_)
        if (const platform::SceneObject* root = placed_root_.get();
            root && !root->parent() && root->tree_version() == placed_tree_version_)
            return;
    platform::SceneObject* marker = OverTakeNode.get();
    if (!marker) return;
    // The marker's local position is set from its own world right direction, as the network
    // has always placed it; nothing reads where it ends up. Nodes stand still, so after the
    // first frame the place is the same and the marker (and the transforms under it) is left
    // alone rather than moved onto itself thousands of times a frame.
    if (marker->transform_version() != marker_version_ || OverTakeType != placed_type_) {
        float side = OverTakeType == "Right" ? 1.0f : OverTakeType == "Left" ? -1.0f : 0.0f;
        if (side != 0) {
            platform::Vec3 place = side * kOvertakeMarkerOffset * marker->right();
            if (place != marker->local_position()) marker->set_local_position(place);
        }
        marker_version_ = marker->transform_version();
        placed_type_ = OverTakeType;
    }
    placed_marker_ = OverTakeNode.life().get();
    platform::SceneObject* root = marker->root();
    if (placed_root_.get() != root) placed_root_ = root->ref();
    placed_tree_version_ = root->tree_version();
}

void ESNodeManager::on_trigger_enter(platform::Collider& other) {
    if (!other.object().compare_tag(Tags::Untagged)) CanSpawn = false;
}

void ESNodeManager::on_trigger_exit(platform::Collider& other) {
    if (!other.object().compare_tag(Tags::Untagged)) CanSpawn = true;
}
