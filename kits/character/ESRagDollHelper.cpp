/*
 * Switches a character between its animated self and a RagdollRig, driven by polling Ragdollz each
 * frame. A change of the flag leads to fall() or stand_up(), with down_ remembering which state
 * was last entered, and while down the bodies' speeds decide BoneState. Components that fall()
 * disables are kept in switched_off_; stand_up() brings back the animator and get_up() the rest
 * after a delay.
 */
#include "kits/character/ESRagDollHelper.hpp"

#include "kits/character/RagdollRig.hpp"
#include "platform/animation/animator.hpp"
#include "platform/physics/physics.hpp"

#include <functional>

using namespace platform;

void ESRagDollHelper::reflect(TypeBuilder<ESRagDollHelper>& t) {
    t.field("Ragdollz", &ESRagDollHelper::Ragdollz)
        .field("BoneState", &ESRagDollHelper::BoneState)
        .field("FreezeControl", &ESRagDollHelper::FreezeControl)
        .field("ragdoll", &ESRagDollHelper::ragdoll)
        .field("body", &ESRagDollHelper::body)
        .field("calmSpeed", &ESRagDollHelper::calmSpeed)
        .range(0, 100)
        .field("calmTime", &ESRagDollHelper::calmTime)
        .range(0, 100)
        .field("getUpTime", &ESRagDollHelper::getUpTime)
        .range(0, 100);
}

// An assigned ragdoll object without a RagdollRig gives null and no search follows. Otherwise the
// search goes depth first through the descendants, not this object itself, and stores what it
// finds in ragdoll for later calls.
RagdollRig* ESRagDollHelper::rig() {
    if (ragdoll) return ragdoll->get_component<RagdollRig>();
    std::function<RagdollRig*(SceneObject&)> find = [&](SceneObject& o) -> RagdollRig* {
        for (SceneObject* c : o.children()) {
            if (auto* r = c->get_component<RagdollRig>()) return r;
            if (auto* r = find(*c)) return r;
        }
        return nullptr;
    };
    RagdollRig* r = find(object());
    if (r) ragdoll = ObjectRef(&r->object());
    return r;
}

void ESRagDollHelper::on_create() {
    if (RagdollRig* r = rig()) r->object().set_active(false);
}

// Without a rig nothing changes and down_ stays false, so on_frame tries again each frame while
// Ragdollz is set.
void ESRagDollHelper::fall() {
    RagdollRig* r = rig();
    if (!r) return;
    down_ = true;
    calm_for_ = 0;
    BoneState = "Falling";
    switched_off_.clear();
    // Everything that moves or animates the standing character stands aside; the rag doll takes
    // over the pose (its creation copies the animator's) and the velocity.
    for (const auto& c : object().components()) {
        // Components that are already disabled are left out of the list, so standing up does not
        // switch them on.
        if (c.get() == this || !c->enabled()) continue;
        bool moves = dynamic_cast<Animator*>(c.get()) || dynamic_cast<CharacterMover*>(c.get()) ||
                     c->type().name == "ES_UniversalCharacterController";
        if (!moves) continue;
        switched_off_.push_back(ComponentHandle{c->life()});
    }
    // Must come before the loop that disables the animator: RagdollRig::on_enable reads the pose
    // and velocity from the character.
    r->object().set_active(true);
    for (auto& h : switched_off_)
        if (Component* c = h.get()) c->set_enabled(false);
    if (body) body->set_active(false);
}

void ESRagDollHelper::stand_up() {
    RagdollRig* r = rig();
    down_ = false;
    if (r) {
        // Up where the body lies, facing the way the hips point along the ground.
        Rigidbody* hips = nullptr;
        // Bodies are in bone order, so with parents listed before children the first one found is
        // the hips when that bone has a body.
        for (Rigidbody* b : r->bodies())
            if (b) {
                hips = b;
                break;
            }
        if (hips) {
            Vec3 at = hips->object().position();
            Vec3 f = hips->object().forward();
            f.y = 0;
            // The ray starts 0.5 above the hips and is 3 long, so it finds ground down to 2.5
            // below them. On a miss the character keeps its own height.
            Vec3 feet{at.x, object().position().y, at.z};
            if (auto* world = engine().module<PhysicsWorld>())
                if (auto hit = world->raycast(at + Vec3(0, 0.5f, 0), Vec3(0, -1, 0), 3, kDefaultQueryMask, QueryTriggers::Ignore))
                    feet.y = hit->point.y;
            object().set_position(feet);
            // Hips pointing straight up or down leave no direction along the ground; the old
            // rotation then stays.
            if (glm::length(f) > 1e-3f) object().set_rotation(quat_look_rotation(glm::normalize(f)));
        }
        r->object().set_active(false);
    }
    if (body) body->set_active(true);
    // The animator returns at once so the character can be animated while getting up; the mover
    // and controller wait for get_up().
    for (auto& h : switched_off_)
        if (Component* c = h.get(); c && dynamic_cast<Animator*>(c)) c->set_enabled(true);
    FreezeControl = true;
    start_sequence("getup", get_up());
}

Sequence ESRagDollHelper::get_up() {
    co_await wait(getUpTime);
    for (auto& h : switched_off_)
        if (Component* c = h.get()) c->set_enabled(true);
    switched_off_.clear();
    FreezeControl = false;
    BoneState = "Calm";
}

void ESRagDollHelper::on_frame() {
    if (Ragdollz && !down_) fall();
    else if (!Ragdollz && down_) stand_up();
    if (!down_) return;
    RagdollRig* r = rig();
    float fastest = 0;
    if (r)
        for (Rigidbody* b : r->bodies())
            if (b) fastest = std::max(fastest, glm::length(b->velocity()));
    // One body at or above calmSpeed restarts the count. With calmTime 0.6 and frames of 0.02 s,
    // rest takes about 30 slow frames in a row. Spin is not measured, only linear speed.
    calm_for_ = fastest < calmSpeed ? calm_for_ + engine().time().delta : 0;
    BoneState = calm_for_ >= calmTime ? "Calm" : "Falling";
}
