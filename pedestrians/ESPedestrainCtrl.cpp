/*
 * Runs one pedestrian through walking, being knocked down and returning to the pool. on_start
 * gathers the bone bodies and colliders and calls StandUp; from then on StandUp and Fall swap the
 * animated figure and the rag doll, with Terminated telling on_frame which of them is in charge.
 * Trigger entry leads to Fall and the timed Die sequence, while trigger contact with a crossing or
 * another walker sets StopBody, which walk_step turns into zero speed.
 */
#include "pedestrians/ESPedestrainCtrl.hpp"

#include "pedestrians/ESHumanNode.hpp"
#include "platform/animation/animator.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

#include <functional>

using platform::Vec3;

void ESPedestrainCtrl::reflect(platform::TypeBuilder<ESPedestrainCtrl>& t) {
    using C = ESPedestrainCtrl;
    t.field("GetNavigateType", &C::GetNavigateType)
        .field("distance", &C::distance)
        .field("speed", &C::speed)
        .field("IgnoreCollsion", &C::IgnoreCollsion)
        .field("anim", &C::anim)
        .field("RagdollSkeleton", &C::RagdollSkeleton)
        .field("MainSkeleton", &C::MainSkeleton)
        .field("target", &C::target)
        .field("WalkSpeed", &C::WalkSpeed)
        .field("DistApartFromPlayer", &C::DistApartFromPlayer)
        .field("Player", &C::Player)
        .field("Terminated", &C::Terminated)
        .field("StopUpdateTarget", &C::StopUpdateTarget)
        .field("flip", &C::flip)
        .field("UpdateDistance", &C::UpdateDistance)
        .field("PlayerDist", &C::PlayerDist)
        .field("_rigidbody", &C::_rigidbody)
        .field("StopBody", &C::StopBody);
    t.op("StandUp", &C::StandUp).op("Fall", &C::Fall);
}

void ESPedestrainCrossing::reflect(platform::TypeBuilder<ESPedestrainCrossing>& t) {
    t.field("TellHumansToStop", &ESPedestrainCrossing::TellHumansToStop)
        .field("ReturnCarCalls", &ESPedestrainCrossing::ReturnCarCalls)
        .field("Delay", &ESPedestrainCrossing::Delay);
    t.op("Calls", &ESPedestrainCrossing::Calls);
}

// Null when the object has no capsule, so StandUp and Fall test the result.
platform::Collider* ESPedestrainCtrl::capsule() { return object().get_component<platform::CapsuleCollider>(); }

void ESPedestrainCtrl::on_start() {
    anim = platform::Ref<platform::Animator>(object().get_component<platform::Animator>());
    _rigidbody = platform::Ref<platform::Rigidbody>(object().get_component<platform::Rigidbody>());
    if (MainSkeleton) MainSkeleton->set_active(true);
    if (RagdollSkeleton) RagdollSkeleton->set_active(false);
    if (_rigidbody) _rigidbody->detect_collisions = !IgnoreCollsion;
    // Has to agree with walk_step, which in this mode sets no velocity and leaves the travel to
    // the animator.
    if (anim) anim->apply_root_motion = GetNavigateType == NavigateType::ByRootMotion;
    Player = platform::ObjectRef(engine().find_with_tag(Tags::Player));
    f = speed;
    // All pedestrians share one H_AI parent: the first to start creates it, the later ones find
    // it.
    platform::SceneObject* parent = engine().find("H_AI");
    if (!parent) parent = &engine().create_object("H_AI");
    Parent_AI = platform::ObjectRef(parent);
    object().set_parent(parent, true);
    BoneRigids.clear();
    BoneColliders.clear();
    std::function<void(platform::SceneObject&)> gather = [&](platform::SceneObject& o) {
        for (platform::SceneObject* c : o.children()) {
            // A child that is switched off is skipped with everything below it. If RagdollSkeleton
            // is a descendant, it was switched off above, so its bones do not enter the lists.
            if (!c->active_self()) continue;
            for (auto* rb : c->get_components<platform::Rigidbody>()) BoneRigids.emplace_back(rb);
            for (auto* col : c->get_components<platform::Collider>()) BoneColliders.emplace_back(col);
            gather(*c);
        }
    };
    // Only descendants are gathered, so the pedestrian's own body and capsule stay out of the bone
    // lists and can be switched the opposite way to them.
    gather(object());
    // Comes last because it works on the two bone lists filled just before.
    StandUp();
}

// Undoes Fall step by step: the animator and the capsule take over again, while the bone bodies
// become kinematic and their colliders are switched off. It is also the starting state.
void ESPedestrainCtrl::StandUp() {
    if (anim) anim->set_enabled(true);
    if (MainSkeleton) MainSkeleton->set_active(true);
    if (RagdollSkeleton) RagdollSkeleton->set_active(false);
    if (_rigidbody) _rigidbody->is_kinematic = false;
    if (auto* c = capsule()) c->set_enabled(true);
    for (auto& rb : BoneRigids)
        if (rb) rb->is_kinematic = true;
    for (auto& col : BoneColliders) {
        if (!col) continue;
        col->is_trigger = true;
        col->set_enabled(false);
    }
    Terminated = false;
}

// Hands the figure to physics. The animator must stop, or it would go on writing the pose, and the
// main body turns kinematic so that it stays put while the bones drop.
void ESPedestrainCtrl::Fall() {
    if (anim) anim->set_enabled(false);
    if (MainSkeleton) MainSkeleton->set_active(false);
    if (RagdollSkeleton) RagdollSkeleton->set_active(true);
    Terminated = true;
    if (_rigidbody) _rigidbody->is_kinematic = true;
    for (auto& rb : BoneRigids)
        if (rb) rb->is_kinematic = false;
    for (auto& col : BoneColliders) {
        if (!col) continue;
        col->is_trigger = false;
        col->set_enabled(true);
    }
    if (auto* c = capsule()) c->set_enabled(false);
}

// Waits 5 seconds on the ground, then restores the standing state before switching the object off,
// so whoever takes it from the pool gets a walker with StopBody cleared and not a fallen body.
platform::Sequence ESPedestrainCtrl::Die() {
    co_await platform::wait(5);
    StandUp();
    StopBody = false;
    object().set_active(false);
}

void ESPedestrainCtrl::on_frame() {
    if (Terminated) return;
    walk_step();
    if (PlayerDist > DistApartFromPlayer) object().set_active(false);
}

void ESPedestrainCtrl::walk_step() {
    if (UpdateDistance < distance) {
        ESHumanNode* node = target ? target->get_component<ESHumanNode>() : nullptr;
        if (!node) return;
        ESHumanNode* next = nullptr;
        // Either end of the chain sets flip and so the direction. On a chain A, B, C, reaching C
        // sets flip and leads to B; B has both links, so flip leads on to A; A has no previous
        // node, clears flip and leads back to B.
        if (!node->NextNode) {
            flip = true;
            next = node->PreviousNode.get();
        } else if (!node->PreviousNode) {
            flip = false;
            next = node->NextNode.get();
        } else {
            next = flip ? node->PreviousNode.get() : node->NextNode.get();
        }
        // A lone node (neither link) keeps the pedestrian where it is.
        if (next) target = platform::ObjectRef(&next->object());
    }
    float m = StopBody ? 0.0f : WalkSpeed;
    float dt = engine().time().delta;
    // Here only the Forward parameter is fed, smoothed over 0.1 seconds; a stopped walker sends 0,
    // and the animation brings it to a halt.
    if (GetNavigateType == NavigateType::ByRootMotion) {
        if (anim) anim->set_float("Forward", m, 0.1f, dt);
        return;
    }
    Vec3 v = object().forward() * m * dt;
    if (_rigidbody) v.y = _rigidbody->velocity().y;
    if (glm::length(v) > 1) v = glm::normalize(v);
    if (_rigidbody) _rigidbody->set_velocity(v);
    if (anim) anim->set_float("Forward", glm::length(v) * 0.5f, 0.1f, dt);
}

void ESPedestrainCtrl::on_trigger_enter(platform::Collider& other) {
    platform::SceneObject& o = other.object();
    platform::Rigidbody* body = nullptr;
    // For the player or a CommonTrigger object the body must sit on the touching object itself.
    // Otherwise the hit counts if the topmost parent is named AI or the attached body belongs to
    // an object tagged as a car.
    if (o.tag() == Tags::Player || o.tag() == "CommonTrigger") {
        body = o.get_component<platform::Rigidbody>();
    } else {
        platform::SceneObject* top = &o;
        while (top->parent()) top = top->parent();
        if (top->name() == "AI") body = other.attached_rigidbody();
        // The player's car knocks people over like any car.
        else if (platform::Rigidbody* rb = other.attached_rigidbody(); rb && rb->object().tag() == Tags::Car) body = rb;
    }
    // A speed of exactly 2 or less is a mere touch and knocks no one over.
    if (!body || glm::length(body->velocity()) <= 2) return;
    Fall();
    // A second hit while lying down ends the running sequence first, so the 5 seconds start again
    // and an old timer cannot stand the body up early.
    stop_sequence("Die");
    start_sequence("Die", Die());
}

void ESPedestrainCtrl::on_trigger_stay(platform::Collider& other) {
    platform::SceneObject& o = other.object();
    // Copied on every contact, so the walker sets off again once the crossing clears its flag.
    if (auto* crossing = o.get_component<ESPedestrainCrossing>()) StopBody = crossing->TellHumansToStop;
    // Passes this walker's state on, whether stopped or walking, so a queue behind a crossing
    // stops and starts with it.
    if (auto* walker = o.get_component<ESPedestrainCtrl>(); walker && walker != this) walker->StopBody = StopBody;
}
