/*
 * Copies the state of UI panels onto groups of display models and stills those models once, at
 * creation. on_create sends each group through keep_still; from then on on_late_frame compares
 * states once per frame and switches a group, view or caption only where it differs. The lists are
 * matched by index alone, so a new entry has to take the same place in each list that belongs to
 * it.
 */
#include "frontend/ShowroomStand.hpp"

#include "platform/animation/animator.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/render.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

void ShowroomStand::reflect(platform::TypeBuilder<ShowroomStand>& t) {
    t.field("panels", &ShowroomStand::panels)
        .field("models", &ShowroomStand::models)
        .field("views", &ShowroomStand::views)
        .field("captions", &ShowroomStand::captions)
        .field("captioned", &ShowroomStand::captioned);
}

void ShowroomStand::on_create() {
    for (const platform::ObjectRef& group : models)
        if (platform::SceneObject* g = group.get()) keep_still(*g);
}

void ShowroomStand::on_late_frame() {
    // The shorter list sets the end: with three models and two panels, entries 0 and 1 are handled
    // and the third group keeps its state.
    for (std::size_t i = 0; i < models.size() && i < panels.size(); ++i) {
        platform::SceneObject* group = models[i].get();
        platform::SceneObject* panel = panels[i].get();
        if (!group || !panel) continue;
        bool open = panel->active_in_hierarchy();
        if (group->active_self() != open) group->set_active(open);
        if (i < views.size())
            if (platform::SceneObject* view = views[i].get(); view && view->active_self() != open) view->set_active(open);
    }
    // Captions pair with single models, not with panels, so this list has its own length and runs
    // apart from the loop above.
    for (std::size_t i = 0; i < captions.size() && i < captioned.size(); ++i) {
        platform::SceneObject* caption = captions[i].get();
        platform::SceneObject* model = captioned[i].get();
        if (caption && model && caption->active_self() != model->active_self()) caption->set_active(model->active_self());
    }
}

void ShowroomStand::keep_still(platform::SceneObject& object) {
    for (const auto& c : object.components()) {
        // A rigged model keeps its animator, which gives it its mesh and idle pose, but not the
        // clips' travel: it stays on its spot.
        if (auto* animator = dynamic_cast<platform::Animator*>(c.get())) {
            animator->apply_root_motion = false;
            continue;
        }
        if (auto* body = dynamic_cast<platform::Rigidbody*>(c.get())) {
            body->is_kinematic = true;
            body->use_gravity = false;
            body->detect_collisions = false;
            continue;
        }
        if (dynamic_cast<platform::MeshRenderer*>(c.get()) || dynamic_cast<platform::SkinnedMeshRenderer*>(c.get()) ||
            dynamic_cast<platform::Light*>(c.get()) || dynamic_cast<platform::Collider*>(c.get()))
            continue;
        // Whatever the tests above did not name is switched off, so a new component type that must
        // keep running on the stand needs its own exception.
        c->set_enabled(false);
    }
    for (std::size_t i = 0; i < object.child_count(); ++i) keep_still(*object.child(i));
}
