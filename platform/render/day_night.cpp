/*
 * Applies the day or night look by setting the sky and switching the named groups below the
 * object. Setters and the key both end in set_night(), which stores the flag and calls apply();
 * on_enable() applies the stored flag once. on_frame() only polls the key.
 */
#include "platform/render/day_night.hpp"

#include "platform/input/input.hpp"
#include "platform/render/renderer.hpp"

#include <cctype>

namespace platform {

void DayNight::reflect(TypeBuilder<DayNight>& t) {
    t.field("day_sky", &DayNight::day_sky)
        .field("night_sky", &DayNight::night_sky)
        .field("night", &DayNight::night)
        .field("night_group", &DayNight::night_group)
        .field("day_group", &DayNight::day_group)
        .field("toggle_key", &DayNight::toggle_key)
        .op("set_day", &DayNight::set_day)
        .op("set_night", &DayNight::set_night_op)
        .op("toggle", &DayNight::toggle);
}

void DayNight::set_night(bool on) {
    night = on;
    apply();
}

void DayNight::apply() {
    if (const auto& sky = night ? night_sky : day_sky) set_sky(sky);
    // The lambda takes itself as a parameter so that it can recurse. It descends into matching
    // groups too, so nested groups are switched as well.
    auto visit = [&](auto& self, SceneObject& o) -> void {
        for (SceneObject* child : o.children()) {
            if (child->name() == night_group) child->set_active(night);
            else if (child->name() == day_group) child->set_active(!night);
            self(self, *child);
        }
    };
    visit(visit, object());
}

void DayNight::on_enable() { apply(); }

void DayNight::on_frame() {
    if (toggle_key.size() != 1) return;
    auto* input = engine().module<Input>();
    if (!input) return;
    // toupper() is undefined for negative char values, hence the cast; "n" and "N" then work
    // alike.
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(toggle_key[0])));
    Key key = Key::None;
    if (c >= 'A' && c <= 'Z') key = static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    else if (c >= '0' && c <= '9') key = static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
    if (key != Key::None && input->key_down(key)) toggle();
}

}  // namespace platform
