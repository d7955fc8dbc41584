/*
 * Turns the contact manifolds and trigger hits of a physics step into enter, stay and exit
 * callbacks. gather_touches reduces them to one Touch per collider pair, sorted by key, with the
 * pair's contacts stored as a run in a shared contact array. deliver_events then walks that list
 * against the one kept from the previous step, sorts pairs into ended, new and continuing, and
 * calls the components that listen. It must run after gather_touches and before the next
 * gathering, since it reads those runs and finally makes the current list the previous one.
 * purge_pairs takes colliders out of both lists while keeping their order.
 */
#include "platform/physics/world.hpp"

#include <algorithm>

namespace platform::physics_detail {

namespace {

// Bodies closer than this count as touching (Bullet keeps contact points a little beyond it).
constexpr float kTouchDistance = 0.01f;

// World velocity of the collider's material at point p, with the spin's share added as angular
// velocity cross lever arm: a spin of (0, 0, 2) at an arm of (3, 0, 0) adds (0, 6, 0). A mover
// reports its own velocity, and a collider with no body counts as still.
btVector3 velocity_at(const ColliderRecord* r, const btVector3& p) {
    if (r->type == ShapeType::Mover && r->component) return bt(static_cast<CharacterMover*>(r->component)->velocity());
    const BodyRecord* b = r->body;
    if (!b) return btVector3(0, 0, 0);
    if (b->kinematic)
        return b->body->getLinearVelocity() + b->body->getAngularVelocity().cross(p - b->body->getCenterOfMassPosition());
    // Velocity, spin and origin all come from the record's last_ fields here, not from the live
    // body, so the arm must use last_transform too.
    return b->last_velocity + b->last_angular.cross(p - b->last_transform.getOrigin());
}

// Null for a collider without a body, and also when the body record has no component; callers
// handle both alike.
Rigidbody* body_component(const ColliderRecord* r) { return r->body ? r->body->component : nullptr; }

// The numeric values matter: they index the hook arrays of TypeInfo and shift the bits in the
// listener cache, so the order must match those arrays.
enum class EventKind { Enter, Stay, Exit };

// The components of the collider's object (and of its body's object) that listen to this kind
// of event; most components of a car or a road node listen to none, and few to stays. Taken as
// handles first, since a callback may add or remove components.
void collect_receivers(const ColliderRecord* r, bool triggers, EventKind kind, std::vector<std::shared_ptr<detail::Life>>& out) {
    out.clear();
    const auto hook = static_cast<std::size_t>(kind);
    auto listens = [triggers, hook](const Component& c) {
        const TypeInfo* t = c.type_or_null();
        // A component without type information cannot be ruled out, so it is taken as listening to
        // everything.
        return !t || (triggers ? t->trigger_hooks[hook] : t->collision_hooks[hook]);
    };
    SceneObject* own = &r->component->object();
    for (const auto& c : own->components())
        if (listens(*c)) out.push_back(c->life());
    Rigidbody* rb = body_component(r);
    // When collider and body sit on the same object, a second walk would call each of its
    // components twice.
    if (rb && &rb->object() != own)
        for (const auto& c : rb->object().components())
            if (listens(*c)) out.push_back(c->life());
}

// Whether any component collect_receivers would take listens to this kind of event; most pairs'
// stays reach nobody, and this spares them the walk over the components.
bool anyone_listens(ColliderRecord* r, bool triggers, EventKind kind) {
    const SceneObject* own = &r->component->object();
    const Rigidbody* rb = body_component(r);
    const SceneObject* body = rb && &rb->object() != own ? &rb->object() : nullptr;
    ColliderRecord::Listeners& l = r->listeners;
    // The cached mask holds only while both objects are the same and neither has a new components
    // version. A collider that moves to another body, or an object whose version changes, triggers
    // a rebuild on the next question.
    if (l.own != own || l.body != body || l.own_version != own->components_version() ||
        (body && l.body_version != body->components_version())) {
        l.own = own;
        l.body = body;
        l.own_version = own->components_version();
        l.body_version = body ? body->components_version() : 0;
        l.hooks = 0;
        auto add = [&l](const SceneObject& o) {
            for (const auto& c : o.components()) {
                const TypeInfo* t = c->type_or_null();
                for (std::size_t k = 0; k < 3; ++k) {
                    // Bits 0 to 2 are trigger enter, stay and exit; bits 3 to 5 are the same for
                    // collisions. A collision stay is therefore 8 << 1 = 16, and one untyped
                    // component sets all six.
                    if (!t || t->trigger_hooks[k]) l.hooks |= static_cast<std::uint8_t>(1u << k);
                    if (!t || t->collision_hooks[k]) l.hooks |= static_cast<std::uint8_t>(8u << k);
                }
            }
        };
        add(*own);
        if (body) add(*body);
    }
    const unsigned bit = (triggers ? 1u : 8u) << static_cast<unsigned>(kind);
    return (l.hooks & bit) != 0;
}

// Gone, switched off, disabled, or with its removal requested: no more events.
bool alive(const ColliderRecord* r) {
    // The null test has to come first, as the other two go through the component.
    return r->component && r->component->is_active_and_enabled() && !r->component->object().is_removed();
}

}  // namespace

// Forgets the pairs of the given collider ids without any exit event. The records must still exist
// at this point, because the ids are read through the pointers held in the touches.
void World::purge_pairs(const std::vector<std::uint32_t>& ids) {
    if (ids.empty()) return;
    std::vector<std::uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    auto hit = [&](std::uint32_t id) { return std::binary_search(sorted.begin(), sorted.end(), id); };
    auto gone = [&](const Touch& t) { return hit(t.a->id) || hit(t.b->id); };
    // remove_if keeps the survivors in key order, which the merge in deliver_events depends on.
    // contacts_ is left as it is, so the first and count of the remaining touches stay valid.
    previous.erase(std::remove_if(previous.begin(), previous.end(), gone), previous.end());
    touches.erase(std::remove_if(touches.begin(), touches.end(), gone), touches.end());
    for (auto& c : colliders)
        if (c->type == ShapeType::Wheel && c->wheel.ground && hit(c->wheel.ground->id)) {
            // A wheel holds a plain pointer to the collider it stands on, so it has to let go of
            // it along with the pairs.
            c->wheel.ground = nullptr;
            c->wheel.hit.collider = nullptr;
            c->wheel.grounded = false;
        }
}

void World::gather_touches() {
    using Entry = TouchEntry;
    std::vector<Entry>& entries = touch_entries_;
    entries.clear();
    int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        int count = m->getNumContacts();
        if (count == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        for (int k = 0; k < count; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            // The contact's index picks the collider within a compound body, so one manifold can
            // yield several different pairs.
            ColliderRecord* r0 = record_of(o0, pt.m_index0);
            ColliderRecord* r1 = record_of(o1, pt.m_index1);
            if (!r0 || !r1 || r0 == r1) continue;
            bool trigger = r0->params.trigger || r1->params.trigger;
            // Triggers need real overlap, solids only near contact: at a distance of 0.005 two
            // solids touch but a trigger does not fire.
            if (pt.getDistance() > (trigger ? 0.0f : kTouchDistance)) continue;
            Entry e;
            e.trigger = trigger;
            e.has_contact = true;
            // The lower id always becomes a, so a pair has the same key whichever way round Bullet
            // holds it. Swapping the sides also swaps the points and flips the normal, which keeps
            // it pointing from b towards a.
            if (r0->id < r1->id) {
                e.a = r0;
                e.b = r1;
                e.contact = {pt.getPositionWorldOnA(), pt.getPositionWorldOnB(), pt.m_normalWorldOnB, pt.getDistance(),
                             pt.getAppliedImpulse()};
            } else {
                e.a = r1;
                e.b = r0;
                e.contact = {pt.getPositionWorldOnB(), pt.getPositionWorldOnA(), -pt.m_normalWorldOnB, pt.getDistance(),
                             pt.getAppliedImpulse()};
            }
            e.key = pair_key(e.a, e.b);
            // The order is also the entry's index, used below to find it again after sorting.
            e.order = static_cast<std::uint32_t>(entries.size());
            entries.push_back(e);
        }
    }
    for (const TriggerHit& h : trigger_hits_) {
        Entry e{h.key, static_cast<std::uint32_t>(entries.size()), h.a, h.b, true, false, {}};
        entries.push_back(e);
    }
    trigger_hits_.clear();
    // Sorted as a stable sort would, without the buffer a stable sort takes from the heap; the
    // small keys are sorted, not the entries with their contacts.
    std::vector<EntryOrder>& order = entry_order_;
    order.clear();
    for (const auto& e : entries) order.push_back({e.key, e.order});
    std::sort(order.begin(), order.end(),
              [](const EntryOrder& x, const EntryOrder& y) { return x.key != y.key ? x.key < y.key : x.order < y.order; });
    touches.clear();
    contacts_.clear();
    for (const EntryOrder& o : order) {
        const Entry& e = entries[o.order];
        // Equal keys are now adjacent, so the first entry opens the Touch and later ones, even
        // from another manifold, extend its run. If contacts_ already holds 5 and the pair brings
        // 3, it gets first 5 and count 3. A trigger hit carries no contact and leaves the count
        // alone.
        if (touches.empty() || touches.back().key != e.key)
            touches.push_back({e.key, e.a, e.b, e.trigger, static_cast<std::uint32_t>(contacts_.size()), 0});
        if (!e.has_contact) continue;
        touches.back().count++;
        contacts_.push_back(e.contact);
    }
}

void World::deliver_events() {
    std::vector<const Touch*>& exits = exits_;
    std::vector<const Touch*>& enters = enters_;
    std::vector<const Touch*>& stays = stays_;
    exits.clear();
    enters.clear();
    stays.clear();
    std::size_t i = 0, j = 0;
    // A merge of two key-sorted lists: with previous keys 2, 5 and current keys 5, 9, pair 2
    // exits, 5 stays and 9 enters. A stay points at the current Touch, whose contact run is fresh.
    while (i < previous.size() || j < touches.size()) {
        if (j == touches.size() || (i < previous.size() && previous[i].key < touches[j].key)) exits.push_back(&previous[i++]);
        else if (i == previous.size() || touches[j].key < previous[i].key) enters.push_back(&touches[j++]);
        else {
            stays.push_back(&touches[j++]);
            ++i;
        }
    }

    std::vector<std::shared_ptr<detail::Life>>& receivers = receivers_;
    auto trigger_side = [&](ColliderRecord* self, ColliderRecord* other, EventKind kind) {
        if (!anyone_listens(self, true, kind)) return;
        collect_receivers(self, true, kind, receivers);
        for (const auto& life : receivers) {
            // Checked again before each call, since the callback just made may have destroyed the
            // next receiver or switched off either collider.
            if (!life->ptr || !alive(other) || !alive(self)) continue;
            auto* c = static_cast<Component*>(life->ptr);
            switch (kind) {
                case EventKind::Enter: c->on_trigger_enter(*other->component); break;
                case EventKind::Stay: c->on_trigger_stay(*other->component); break;
                case EventKind::Exit: c->on_trigger_exit(*other->component); break;
            }
        }
    };
    auto collision_side = [&](const Touch& t, bool a_side, EventKind kind, bool with_contacts) {
        ColliderRecord* self = a_side ? t.a : t.b;
        ColliderRecord* other = a_side ? t.b : t.a;
        if (!anyone_listens(self, false, kind)) return;
        collect_receivers(self, false, kind, receivers);
        if (receivers.empty()) return;  // nobody to tell: the contacts are not even gathered
        Collision& col = collision_;
        // The one Collision is reused for each side and pair, so every field is reset or set here;
        // otherwise an exit would show the last pair's contacts.
        col.contacts.clear();
        col.relative_velocity = Vec3(0);
        col.collider = other->component;
        col.rigidbody = body_component(other);
        col.object = &other->component->object();
        col.this_collider = self->component;
        // Stored normals point towards a, so side b flips them: each receiver sees normals
        // pointing towards its own collider.
        float sign = a_side ? 1.0f : -1.0f;
        btVector3 normal(0, 0, 0), impulse(0, 0, 0);
        if (with_contacts) {
            for (std::uint32_t k = t.first; k < t.first + t.count; ++k) {
                const RawContact& rc = contacts_[k];
                btVector3 n = rc.normal_on_b * sign;
                btVector3 p = (rc.point_a + rc.point_b) * 0.5f;
                col.contacts.push_back({gl(p), gl(n), rc.distance, self->component, other->component});
                normal += n;
                impulse += n * rc.impulse;
            }
            // Opposed contact normals can cancel out, and a zero sum has no direction to
            // normalise.
            if (!normal.fuzzyZero()) normal.normalize();
            // Relative velocity is taken at the first contact only, self minus other: falling at
            // (0, -3, 0) onto still ground gives (0, -3, 0).
            btVector3 p = col.contacts.empty() ? btVector3(0, 0, 0) : bt(col.contacts[0].point);
            col.relative_velocity = gl(velocity_at(self, p) - velocity_at(other, p));
        }
        col.normal = gl(normal);
        col.impulse = gl(impulse);
        for (const auto& life : receivers) {
            if (!life->ptr || !alive(other) || !alive(self)) continue;
            auto* c = static_cast<Component*>(life->ptr);
            switch (kind) {
                case EventKind::Enter: c->on_collision_enter(col); break;
                case EventKind::Stay: c->on_collision_stay(col); break;
                case EventKind::Exit: c->on_collision_exit(col); break;
            }
        }
    };
    auto deliver = [&](const Touch& t, EventKind kind) {
        // A pair with a collider that is no longer alive gets no event, not even its exit.
        if (!alive(t.a) || !alive(t.b)) return;
        if (t.trigger) {
            trigger_side(t.a, t.b, kind);
            trigger_side(t.b, t.a, kind);
        } else {
            // An ended pair's first and count refer to the previous step's contacts, which
            // gather_touches has since overwritten, so they must not be read.
            bool with_contacts = kind != EventKind::Exit;
            collision_side(t, true, kind, with_contacts);
            // The first side's callbacks may have ended either collider, so the pair is checked
            // again before the second side's Collision is filled from both.
            if (alive(t.a) && alive(t.b)) collision_side(t, false, kind, with_contacts);
        }
    };
    // Callbacks may switch things off; what they purge is skipped by the alive() checks, and the
    // lists themselves are not touched until the lock is released.
    for (const Touch* t : exits) deliver(*t, EventKind::Exit);
    for (const Touch* t : enters) deliver(*t, EventKind::Enter);
    for (const Touch* t : stays) deliver(*t, EventKind::Stay);
    receivers.clear();  // no handles kept alive past the step
    // Done last, as the exits point into previous and assigning to it would invalidate them.
    previous = touches;
}

}  // namespace platform::physics_detail
