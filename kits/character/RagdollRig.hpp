#pragma once
// A rag doll built from a character's skeleton: one body per big bone (hips, chest, head, upper
// and lower arms and legs) with capsules and limited ball joints between them, made when the
// object is created and switched on with it. When it comes on it takes the animated pose and the
// velocity of the character it belongs to, and from then on draws the character's mesh from its
// bodies.
#include "platform/core/core.hpp"

namespace platform {
class Animator;
class Rigidbody;
class SkinnedMeshRenderer;
}  // namespace platform

class RagdollRig : public platform::Component {
public:
    platform::ObjectRef source;  // the animated character; when empty, the parent object
    float mass = 70;             // kilograms of the whole body, shared out by bone
    int layer = -1;              // layer of the bodies; -1: this object's

    static void reflect(platform::TypeBuilder<RagdollRig>& t);

    // The bodies, one per bone of the skeleton that has one (nullptr for bones that follow theirs).
    const std::vector<platform::Rigidbody*>& bodies() const { return bodies_; }
    void on_create() override;
    void on_enable() override;
    void on_late_frame() override;

private:
    platform::Animator* animator();
    void build();

    bool built_ = false;
    std::vector<platform::Rigidbody*> bodies_;   // by bone
    std::vector<platform::SceneObject*> parts_;  // by bone, nullptr where a bone has no body
    platform::SkinnedMeshRenderer* renderer_ = nullptr;
    std::vector<platform::Mat4> world_;
};
