#pragma once
// DayNight: switches a scene between its day and night look: the sky material, and the objects
// below it named `night_group` (street-lamp light, lit windows, headlights) or `day_group`.
// A key toggles it while playing.
#include "platform/core/core.hpp"
#include "platform/render/sky.hpp"

namespace platform {

class DayNight : public Component {
public:
    Asset<SkyMaterial> day_sky;
    Asset<SkyMaterial> night_sky;
    bool night = false;
    std::string night_group = "Night";   // objects of this name below this one are on only at night
    std::string day_group = "Day";       // and these only by day
    std::string toggle_key = "N";        // a letter or digit; empty: no key

    static void reflect(TypeBuilder<DayNight>& t);

    void set_day() { set_night(false); }
    void set_night(bool on = true);
    void toggle() { set_night(!night); }

    void on_enable() override;
    void on_frame() override;

private:
    void set_night_op() { set_night(true); }
    void apply();
};

}  // namespace platform
