#pragma once
// Everything game code uses of rendering: mesh renderers and materials, cameras, lights, sky
// materials, particle effects, the day/night switch and the renderer module.
#include "platform/render/camera.hpp"
#include "platform/render/day_night.hpp"
#include "platform/render/light.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/particle_effect.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/sky.hpp"
