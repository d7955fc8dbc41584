/*
 * Publishes the chain's settings and, on each frame, passes its debug switch and radius on to the
 * renderers and sphere colliders below it.
 */
#include "traffic/ESAIPath_Single.hpp"

#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"

void ESAIPath_Single::reflect(platform::TypeBuilder<ESAIPath_Single>& t) {
    t.field("spawnnode", &ESAIPath_Single::spawnnode)
        .field("done", &ESAIPath_Single::done)
        .field("linecolor", &ESAIPath_Single::linecolor)
        .field("Merg", &ESAIPath_Single::Merg)
        .field("Raduis", &ESAIPath_Single::Raduis).range(platform::kMinColliderSize, 1e4f)
        .field("DebugMode", &ESAIPath_Single::DebugMode);
}

void ESAIPath_Single::on_frame() {
    if (!spawnnode && !template_tried_) {
        // Set before the lookup, so a failed load is not repeated.
        template_tried_ = true;
        if (platform::SceneObject* t = engine().load_template("Path/node")) spawnnode = t->ref();
    }
    for (platform::MeshRenderer* r : object().get_components_in_children<platform::MeshRenderer>(true)) {
        // The search also returns the chain's own renderer, which the debug switch must not
        // affect.
        if (&r->object() == &object()) continue;
        r->set_enabled(DebugMode);
        // The forward-direction marker is an editor aid of the vehicle effects; it is reached by
        // name so the chain works whether or not that component is built in.
        platform::Component* marker = r->object().get_component("ESShowForwardDirection");
        const platform::FieldInfo* resize = marker ? marker->type().field("ResizeCollider") : nullptr;
        const platform::Value v = resize ? resize->get(*marker) : platform::Value(false);
        const bool* resizes = v.as<bool>();
        // The marker test is needed because v defaults to false: without it, points that have no
        // marker would be resized too. A marker without the field counts as false and gets the
        // radius, while a value that is not a bool leaves the sphere alone.
        if (marker && resizes && !*resizes)
            if (auto* sphere = r->object().get_component<platform::SphereCollider>()) sphere->radius = Raduis;
    }
}
