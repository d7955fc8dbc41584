/*
 * Builds a jointed set of physics bodies from an animated character's skeleton and draws the
 * character's mesh from them. The first enabling that finds a model creates the parts from the
 * bind pose; each enabling with a ready animator then moves them to the current animated pose.
 * From there physics drives the parts, and on_late_frame turns their transforms into skinning
 * matrices. The arrays bodies_ and parts_ are indexed by skeleton bone, with null for bones that
 * have no body.
 */
#include "kits/character/RagdollRig.hpp"

#include "platform/animation/animation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

#include <algorithm>

using namespace platform;

namespace {

// The bones that get a body, what they reach to (the capsule's far end), their share of the mass
// and the limits of the joint to their parent's body.
struct PartSpec {
    HumanBone bone;
    HumanBone reach;
    float radius;
    float share;
    float swing, twist;
};
// The head reaches to itself, which gives length 0 and so a sphere. The hips' zero limits go
// unused as long as no bone above them has a body, since they then get no joint.
constexpr PartSpec kParts[] = {
    {HumanBone::Hips, HumanBone::Spine, 0.14f, 0.16f, 0, 0},
    {HumanBone::Chest, HumanBone::Neck, 0.15f, 0.26f, 25, 15},
    {HumanBone::Head, HumanBone::Head, 0.11f, 0.08f, 35, 30},
    {HumanBone::LeftUpperArm, HumanBone::LeftLowerArm, 0.05f, 0.03f, 80, 30},
    {HumanBone::LeftLowerArm, HumanBone::LeftHand, 0.045f, 0.025f, 70, 10},
    {HumanBone::RightUpperArm, HumanBone::RightLowerArm, 0.05f, 0.03f, 80, 30},
    {HumanBone::RightLowerArm, HumanBone::RightHand, 0.045f, 0.025f, 70, 10},
    {HumanBone::LeftUpperLeg, HumanBone::LeftLowerLeg, 0.08f, 0.11f, 60, 15},
    {HumanBone::LeftLowerLeg, HumanBone::LeftFoot, 0.06f, 0.07f, 70, 5},
    {HumanBone::RightUpperLeg, HumanBone::RightLowerLeg, 0.08f, 0.11f, 60, 15},
    {HumanBone::RightLowerLeg, HumanBone::RightFoot, 0.06f, 0.07f, 70, 5},
};

Vec3 translation(const Mat4& m) { return Vec3(m[3]); }

}  // namespace

void RagdollRig::reflect(TypeBuilder<RagdollRig>& t) {
    t.field("source", &RagdollRig::source).field("mass", &RagdollRig::mass).range(1, 1000).field("layer", &RagdollRig::layer);
}

Animator* RagdollRig::animator() {
    SceneObject* s = source ? source.get() : object().parent();
    return s ? s->get_component<Animator>() : nullptr;
}

// Fetches or adds the renderer that build() and on_late_frame() use without a null test.
void RagdollRig::on_create() {
    renderer_ = object().get_component<SkinnedMeshRenderer>();
    if (!renderer_) renderer_ = &object().add_component<SkinnedMeshRenderer>();
}

// Does its work once. If the animator or its model is absent it returns with built_ still false,
// so the next on_enable tries again.
void RagdollRig::build() {
    Animator* a = animator();
    if (built_ || !a || !a->model.get()) return;
    const SkinnedModel& model = *a->model.get();
    const Skeleton& sk = model.skeleton;
    built_ = true;
    bodies_.assign(sk.size(), nullptr);
    parts_.assign(sk.size(), nullptr);
    renderer_->set_mesh(model.render_mesh());
    // Colours come from the renderer on the animator's own object, or else from its direct
    // children, where the last match wins. The rig's own renderer is excluded because the rig is
    // normally one of those children.
    if (auto* drawn = a->object().get_component<SkinnedMeshRenderer>()) renderer_->colors = drawn->colors;
    else
        for (SceneObject* c : a->object().children())
            if (auto* r = c->get_component<SkinnedMeshRenderer>(); r && r != renderer_) renderer_->colors = r->colors;

    Pose bind;
    sk.bind_pose(bind);
    std::vector<Mat4> model_space;
    sk.model_matrices(bind, model_space);
    int part_layer = layer >= 0 ? layer : object().layer();
    for (const PartSpec& p : kParts) {
        int bone = sk.find(human_bone_name(p.bone));
        int reach = sk.find(human_bone_name(p.reach));
        // A skeleton lacking either bone simply gets no part here; its bone keeps null entries and
        // is posed from its parent.
        if (bone < 0 || reach < 0) continue;
        SceneObject& part = engine().create_object(std::string(human_bone_name(p.bone)), &object());
        part.set_layer(part_layer);
        part.set_local_position(translation(model_space[bone]));
        Vec3 to = translation(model_space[reach]) - translation(model_space[bone]);
        float length = glm::length(to);
        auto& rb = part.add_component<Rigidbody>();
        // With mass 70 the hips get 11.2 kg. The floor of 0.5 matters for light dolls: at mass 10
        // a lower arm's share would be 0.25.
        rb.mass = std::max(0.5f, mass * p.share);
        rb.drag = 0.05f;
        rb.angular_drag = 0.5f;
        if (p.bone == HumanBone::Head || length < 0.05f) {
            auto& s = part.add_component<SphereCollider>();
            s.radius = p.radius;
            // For the head's radius of 0.11 the centre lies 0.088 above the bone's origin, so most
            // of the sphere is above the neck joint.
            s.center = {0, p.radius * 0.8f, 0.01f};
        } else {
            auto& c = part.add_component<CapsuleCollider>();
            c.radius = p.radius;
            // Height includes the round ends, so it must exceed twice the radius: a 0.1 long bone
            // with radius 0.14 gets 0.29.
            c.height = std::max(length, 2 * p.radius + 0.01f);
            c.center = to * 0.5f;
            // Picks the axis with the largest extent: an offset of (0.02, -0.4, 0.05) gives Y. Y
            // also wins ties.
            c.direction = std::abs(to.y) >= std::max(std::abs(to.x), std::abs(to.z))
                              ? CapsuleDirection::Y
                              : (std::abs(to.x) > std::abs(to.z) ? CapsuleDirection::X : CapsuleDirection::Z);
        }
        bodies_[bone] = &rb;
        parts_[bone] = &part;
    }
    // Joints go to the nearest ancestor with a body.
    for (const PartSpec& p : kParts) {
        int bone = sk.find(human_bone_name(p.bone));
        if (bone < 0 || !bodies_[bone]) continue;
        int up = sk.bones[bone].parent;
        while (up >= 0 && !bodies_[up]) up = sk.bones[up].parent;
        if (up < 0) continue;
        int reach = sk.find(human_bone_name(p.reach));
        Vec3 along = translation(model_space[reach]) - translation(model_space[bone]);
        auto& j = parts_[bone]->add_component<CharacterJoint>();
        j.connected_body = Ref<Rigidbody>(bodies_[up]);
        // The head's own offset is zero and cannot be normalised, so its axis falls back to up.
        j.axis = glm::length(along) > 1e-3f ? glm::normalize(along) : Vec3(0, 1, 0);
        j.swing_limit = p.swing;
        j.twist_limit = p.twist;
    }
}

// Runs at each switch-on, so a doll used before starts again from the current pose. If the
// animator is not ready, the parts stay where they were.
void RagdollRig::on_enable() {
    build();
    Animator* a = animator();
    if (!a || !a->ready()) return;
    // Take up the pose the character was animated in, moving as it moved.
    const Mat4& root = a->object().local_to_world();
    Vec3 velocity(0);
    // A character without a Rigidbody gives zero velocity, and the doll starts from rest.
    if (auto* body = a->object().get_component<Rigidbody>()) velocity = body->velocity();
    const auto& bones = a->bone_matrices();
    for (std::size_t i = 0; i < parts_.size() && i < bones.size(); ++i) {
        if (!parts_[i]) continue;
        // The animator's bone matrices are relative to its object, so its world matrix brings them
        // into the scene.
        Mat4 w = root * bones[i];
        parts_[i]->set_position_and_rotation(translation(w), glm::normalize(glm::quat_cast(glm::mat3(w))));
        bodies_[i]->set_velocity(velocity);
        bodies_[i]->set_angular_velocity(Vec3(0));
    }
}

void RagdollRig::on_late_frame() {
    Animator* a = animator();
    if (!built_ || !a || !a->model.get()) return;
    const Skeleton& sk = a->model.get()->skeleton;
    // Bones with a body follow it; the others keep their bind offset from their parent.
    world_.resize(sk.size());
    // Relies on parents coming before their children, as world_[p] must already be filled for this
    // frame. The skeleton must also be the one build() saw, because parts_ was sized from it.
    for (int i = 0; i < sk.size(); ++i) {
        if (parts_[i]) {
            world_[i] = parts_[i]->local_to_world();
            continue;
        }
        int p = sk.bones[i].parent;
        Mat4 local = sk.bones[i].bind.matrix();
        world_[i] = p >= 0 ? world_[p] * local : object().local_to_world() * local;
    }
    Mat4 to_local = object().world_to_local();
    renderer_->bones.resize(sk.size());
    // Read right to left: inverse_bind takes a vertex from the bind mesh into the bone's space,
    // world_ places it in the scene, and to_local brings it into this object's space for the
    // renderer.
    for (int i = 0; i < sk.size(); ++i) renderer_->bones[i] = to_local * world_[i] * sk.bones[i].inverse_bind;
}
