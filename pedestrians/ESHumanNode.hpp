#pragma once
// A pedestrian node on a pavement: the node before and after it on its chain, and whether a
// pedestrian may be switched on here (nothing inside its trigger sphere, not on screen).
#include "platform/core/core.hpp"

namespace platform {
class Collider;
class Material;
class MeshRenderer;
}  // namespace platform

class ESHumanNode : public platform::Component {
public:
    platform::Ref<ESHumanNode> NextNode;
    bool DisableSpawn = false;
    platform::Ref<ESHumanNode> PreviousNode;
    platform::ObjectRef mesh;
    std::string gizmesh;
    bool drawline = true;
    bool showdirecton = true;
    bool first = false;
    bool CanSpawn = true;
    platform::ObjectRef RawMesh;
    platform::Asset<platform::Material> NodeMat;

    static void reflect(platform::TypeBuilder<ESHumanNode>& t);
    void on_create() override;
    void on_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    platform::Ref<platform::MeshRenderer> marker_;
    int inside_ = 0;  // colliders in the trigger volume now
};

// The root of one chain of pedestrian nodes; its fields are the authoring tool's and are not
// read while playing.
class ESHumanNodeSystem : public platform::Component {
public:
    bool done = false;
    platform::ObjectRef nodeprefab;
    platform::Ref<ESHumanNode> LastcreatedNode;
    platform::Ref<ESHumanNode> Pnode;
    platform::Ref<ESHumanNode> PreviousNode;
    std::vector<platform::Ref<ESHumanNode>> nodelist;
    platform::Vec3 lastnodepos{0, 0, 0};
    int max = 0;

    static void reflect(platform::TypeBuilder<ESHumanNodeSystem>& t);
};
