/*
 * Paints a car's panels once at start, all from one palette entry, and reads the colour back from
 * the first panel with a mesh renderer.
 */
#include "kits/vehicles/BodyPaint.hpp"

#include "platform/render/mesh_renderer.hpp"

int BodyPaint::next_ = 0;

void BodyPaint::reflect(platform::TypeBuilder<BodyPaint>& t) {
    t.field("palette", &BodyPaint::palette).field("panels", &BodyPaint::panels).field("pick", &BodyPaint::pick);
}

void BodyPaint::on_start() {
    if (palette.empty()) return;
    int n = static_cast<int>(palette.size());
    // With three colours, pick 4 wraps to entry 1; next_ is shared by all cars and advances only
    // for those without a pick.
    int index = pick >= 0 ? pick % n : next_++ % n;
    for (const auto& p : panels)
        if (auto* o = p.get())
            if (auto* r = o->get_component<platform::MeshRenderer>()) r->color = palette[static_cast<std::size_t>(index)];
}

platform::Color BodyPaint::colour() const {
    for (const auto& p : panels)
        if (auto* o = p.get())
            if (auto* r = o->get_component<platform::MeshRenderer>()) return r->color;
    return {1, 1, 1, 1};
}
