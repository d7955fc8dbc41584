#pragma once
// A 2D affine map, from an element's local space (canvas units, y up, origin at the pivot)
// to window pixels (y down).
#include "platform/core/math.hpp"

#include <cmath>

namespace platform {

struct Affine2 {
    Vec2 x_axis{1, 0};
    Vec2 y_axis{0, 1};
    Vec2 origin{0, 0};

    Vec2 apply(Vec2 p) const { return origin + x_axis * p.x + y_axis * p.y; }
    Vec2 apply_vector(Vec2 v) const { return x_axis * v.x + y_axis * v.y; }
    float determinant() const { return x_axis.x * y_axis.y - x_axis.y * y_axis.x; }
    bool invertible() const { return std::fabs(determinant()) > 1e-9f; }
    // Window pixel back to local; only for invertible maps.
    Vec2 inverse_apply(Vec2 q) const {
        Vec2 d = q - origin;
        float det = determinant();
        return {(d.x * y_axis.y - d.y * y_axis.x) / det, (x_axis.x * d.y - x_axis.y * d.x) / det};
    }
    // This map after `inner`: first inner, then this.
    Affine2 then(const Affine2& inner) const {
        return {apply_vector(inner.x_axis), apply_vector(inner.y_axis), apply(inner.origin)};
    }
    // Window pixels per local unit (the mean of both axes).
    float pixel_scale() const { return 0.5f * (glm::length(x_axis) + glm::length(y_axis)); }
    bool axis_aligned() const { return std::fabs(x_axis.y) < 1e-6f && std::fabs(y_axis.x) < 1e-6f; }
};

}  // namespace platform
