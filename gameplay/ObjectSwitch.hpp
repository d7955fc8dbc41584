#pragma once
// Showing and hiding scene-configured handles that may be left empty in a scene.
#include "platform/core/core.hpp"

namespace gameplay {

inline void set_active(const platform::ObjectRef& o, bool active) {
    if (auto* p = o.get()) p->set_active(active);
}

// Uniform scale: the driving and on-foot control groups are hidden by scaling them to 0.
inline void set_scale(const platform::ObjectRef& o, float s) {
    if (auto* p = o.get()) p->set_local_scale({s, s, s});
}

}  // namespace gameplay
