#pragma once
// The traffic scene's authoring helper: it sets the display options and the traffic-light
// exclusion radius on every road node, links a fork node to the nodes selected with it, and
// generates one traffic-light group for a list of nodes. Its passes are run while a scene is
// authored (the city's generator makes the same results offline); at play it does nothing.
#include "platform/core/core.hpp"

#include <vector>

class ESHumanNode;
class ESNodeManager;

class ESScenemanager : public platform::Component {
public:
    std::vector<platform::Ref<ESNodeManager>> nodeManagers;  // nodes that get a light when lights are generated
    platform::Ref<ESNodeManager> Pnode;                      // the fork node being edited
    std::vector<platform::Ref<ESNodeManager>> t;             // the nodes selected
    std::vector<platform::Ref<ESNodeManager>> connectednode; // selected nodes that can be linked to Pnode
    bool connect = false;
    bool disconnect = false;
    bool done = false;  // not used
    bool created = false;                  // traffic lights have been generated
    bool shownodes = true;
    bool UseGizmosSelected = true;
    bool ShowDirection = true;
    float TrafficLightSensitivity = 100;   // metres, written into every road node's Sensitivity
    std::vector<platform::Ref<ESHumanNode>> EHN;

    static void reflect(platform::TypeBuilder<ESScenemanager>& t);

    // One control point with a light group and a light per node of nodeManagers, once.
    void GenerateTrafficLights();
    // The authoring pass: display options and radius on all nodes, then the connect and
    // disconnect commands.
    void AuthoringPass();

private:
    std::vector<platform::ObjectRef> nm;  // every object tagged "Nodes"
};
