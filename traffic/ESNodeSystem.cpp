#include "traffic/ESNodeSystem.hpp"

#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "traffic/ESNodeManager.hpp"

void ESNodeSystem::reflect(platform::TypeBuilder<ESNodeSystem>& t) {
    t.field("GetNodeCreationMethod", &ESNodeSystem::GetNodeCreationMethod)
        .field("DonotAllowBikes", &ESNodeSystem::DonotAllowBikes)
        .field("SpacingDistance", &ESNodeSystem::SpacingDistance)
        .field("TrackigNodeSize", &ESNodeSystem::TrackigNodeSize).range(platform::kMinColliderSize, 1e4f)
        .field("AutoGen", &ESNodeSystem::AutoGen)
        .field("done", &ESNodeSystem::done)
        .field("isclicked", &ESNodeSystem::isclicked)
        .field("b", &ESNodeSystem::b)
        .field("nodeprefab", &ESNodeSystem::nodeprefab)
        .field("LastcreatedNode", &ESNodeSystem::LastcreatedNode)
        .field("Pnode", &ESNodeSystem::Pnode)
        .field("nodelist", &ESNodeSystem::nodelist)
        .field("lastnodepos", &ESNodeSystem::lastnodepos)
        .field("g", &ESNodeSystem::g)
        .field("max", &ESNodeSystem::max)
        .field("GetOverTakeMethod", &ESNodeSystem::GetOverTakeMethod)
        .field("ArrowSize", &ESNodeSystem::ArrowSize)
        .field("NodeMat", &ESNodeSystem::NodeMat)
        .field("GetAlign", &ESNodeSystem::GetAlign)
        .field("DistanceApart", &ESNodeSystem::DistanceApart);
}

void ESNodeSystem::on_start() {
    if (nodelist.empty()) return;
    report_bad_links();
    for (const auto& ref : nodelist) {
        ESNodeManager* node = ref.get();
        if (!node) continue;
        auto& sphere = node->object().add_component<platform::SphereCollider>();
        sphere.is_trigger = true;
        sphere.radius = TrackigNodeSize;
        if (!NodeMat) NodeMat = platform::load_material("Node/Trans");
        if (auto* marker = node->get_component<platform::MeshRenderer>()) marker->set_shared_material(NodeMat);
    }
}

void ESNodeSystem::report_bad_links() const {
    // The authoring pass leaves no such links; a hand-edited network may, and a car that reaches
    // one stops there, so the node is named at load.
    for (const auto& ref : nodelist) {
        const ESNodeManager* node = ref.get();
        if (!node) {
            platform::log_error("road network {}: nodelist has an empty entry", object().name());
            continue;
        }
        if (node->NextNode.get() == node)
            platform::log_error("road network {}: node {} follows itself", object().name(), node->object().name());
        for (const auto& next : node->ConnectedNode) {
            if (!next)
                platform::log_error("road network {}: node {} has an empty connected node", object().name(),
                                    node->object().name());
            else if (next.get() == node)
                platform::log_error("road network {}: node {} forks to itself", object().name(), node->object().name());
        }
    }
}
