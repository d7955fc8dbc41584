#pragma once
// Skeletal animation: skeletons and clips, skinned models read from glTF, animation controllers
// and the Animator component that runs them, with root motion and IK.
#include "platform/animation/animator.hpp"
#include "platform/animation/clip.hpp"
#include "platform/animation/controller.hpp"
#include "platform/animation/ik.hpp"
#include "platform/animation/model.hpp"
#include "platform/animation/skeleton.hpp"

namespace platform {

void register_animation_types();

}  // namespace platform
