/*
 * Makes rendering known to the engine in one call: the resource loaders are registered first, then
 * six types, each under a string equal to its class name, from MeshRenderer to
 * SkinnedMeshRenderer.
 */
#include "platform/render/camera.hpp"
#include "platform/render/day_night.hpp"
#include "platform/render/light.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/particle_effect.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/resources.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

namespace platform {

void register_render_types() {
    register_render_resource_loaders();
    register_type<MeshRenderer>("MeshRenderer");
    register_type<Camera>("Camera");
    register_type<Light>("Light");
    register_type<ParticleEffect>("ParticleEffect");
    register_type<DayNight>("DayNight");
    register_type<SkinnedMeshRenderer>("SkinnedMeshRenderer");
}

}  // namespace platform
