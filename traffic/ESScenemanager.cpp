/*
 * Supports the setting up of a traffic scene with two separate operations. GenerateTrafficLights
 * builds a tree of objects, a holder, a control point and a group with a light for each node
 * given, and created keeps it from being built twice. AuthoringPass gathers the road and
 * pedestrian nodes, writes the display options into them and then carries out the connect and
 * disconnect requests, clearing each flag when done.
 */
#include "traffic/ESScenemanager.hpp"

#include "kits/traffic/ESTrafficControlPoint.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "pedestrians/ESHumanNode.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/TrafficManager.hpp"

#include <algorithm>

void ESScenemanager::reflect(platform::TypeBuilder<ESScenemanager>& b) {
    using S = ESScenemanager;
    b.field("nodeManagers", &S::nodeManagers)
        .field("Pnode", &S::Pnode)
        .field("t", &S::t)
        .field("connectednode", &S::connectednode)
        .field("connect", &S::connect)
        .field("disconnect", &S::disconnect)
        .field("done", &S::done)
        .field("created", &S::created)
        .field("shownodes", &S::shownodes)
        .field("UseGizmosSelected", &S::UseGizmosSelected)
        .field("ShowDirection", &S::ShowDirection)
        .field("TrafficLightSensitivity", &S::TrafficLightSensitivity)
        .field("EHN", &S::EHN)
        .op("GenerateTrafficLights", &S::GenerateTrafficLights)
        .op("AuthoringPass", &S::AuthoringPass);
}

void ESScenemanager::GenerateTrafficLights() {
    if (created) return;
    if (nodeManagers.size() > 1 && nodeManagers.front()) {
        platform::Engine& e = engine();
        const platform::Vec3 first = nodeManagers.front()->object().position();
        platform::SceneObject& holder = e.create_object("TrafficHolder");
        holder.set_position(first);
        platform::SceneObject& point_object = e.create_object("ControlPoint", &holder);
        point_object.set_position(first);
        auto& point = point_object.add_component<ESTrafficControlPoint>();
        // Sized in advance so that managers[j] belongs to nodeManagers[j]; an empty node leaves an
        // empty entry and the later ones keep their places.
        point.managers.assign(nodeManagers.size(), {});
        point.ShiftTime = 10;
        point.slowdowntime = 2;
        point.cooldowntime = 10;
        for (std::size_t j = 0; j < nodeManagers.size(); ++j) {
            const ESNodeManager* node = nodeManagers[j].get();
            if (!node) continue;
            const platform::Vec3 at = node->object().position();
            platform::SceneObject& group_object = e.create_object("TrafficManager", &point_object);
            group_object.set_position(at);
            auto& group = group_object.add_component<TrafficManager>();
            platform::SceneObject& light_object = e.create_object("Light", &group_object);
            light_object.set_tag(Tags::TrafficLight);
            auto& light = light_object.add_component<ESTrafficLghtCtrl>();
            light_object.add_component<platform::BoxCollider>().is_trigger = true;
            light_object.set_local_scale({3, 3, 3});
            // The light is placed in world space, on the node itself, and its trigger box grows
            // with the scale of 3.
            light_object.set_position(at);
            group.trafficlights = {platform::Ref<ESTrafficLghtCtrl>(&light)};
            point.managers[j] = platform::Ref<kits::LightGroup>(&group);
        }
    }
    created = true;
}

void ESScenemanager::AuthoringPass() {
    // Both lists are rebuilt on each pass, so repeating it adds no duplicates and drops objects
    // that are gone.
    nm.clear();
    EHN.clear();
    engine().for_each_object([&](platform::SceneObject& o) {
        if (o.compare_tag(Tags::Nodes)) nm.emplace_back(&o);
        if (ESHumanNode* h = o.get_component<ESHumanNode>()) EHN.emplace_back(h);
    });
    for (const auto& ref : nm) {
        platform::SceneObject* o = ref.get();
        if (!o) continue;
        // The marker is switched on any object with the tag, even one without an ESNodeManager.
        if (auto* marker = o->get_component<platform::MeshRenderer>()) marker->set_enabled(shownodes);
        if (auto* node = o->get_component<ESNodeManager>()) {
            node->drawline = shownodes;
            node->UseGizmosSelected = UseGizmosSelected;
            node->Sensitivity = TrafficLightSensitivity;
        }
    }
    for (const auto& h : EHN)
        if (h) h->showdirecton = ShowDirection;
    // With one node or none selected, the earlier candidates stay. The fork itself is left out,
    // since linking it to itself would send cars back to where they are.
    if (t.size() > 1) {
        connectednode.clear();
        for (const auto& n : t)
            if (n && n.get() != Pnode.get()) connectednode.push_back(n);
    }
    if (connect) {
        if (ESNodeManager* fork = Pnode.get(); fork && !connectednode.empty()) {
            // Nodes already linked are skipped, so connecting the same selection again changes
            // nothing.
            for (const auto& n : connectednode)
                if (std::none_of(fork->ConnectedNode.begin(), fork->ConnectedNode.end(),
                                 [&](const auto& have) { return have.get() == n.get(); }))
                    fork->ConnectedNode.push_back(n);
        }
        // The fork is let go even if nothing was linked. With both flags set, disconnect below
        // therefore finds no fork and just clears its flag.
        Pnode.reset();
        connect = false;
    }
    if (disconnect) {
        if (ESNodeManager* fork = Pnode.get()) {
            // This removes all of the fork's connected nodes, not just the selected ones; its
            // NextNode is not touched.
            fork->ConnectedNode.clear();
            connectednode.clear();
        }
        disconnect = false;
    }
}
