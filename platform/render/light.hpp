#pragma once
// Light: a directional, point or spot light. Components set `intensity` while playing
// (headlights at night, indicators blinking between 0 and 1).
#include "platform/core/core.hpp"
#include "platform/render/roster.hpp"

namespace platform {

enum class LightType { Directional, Point, Spot };
template <>
struct EnumNames<LightType> {
    static std::vector<std::string> names() { return {"directional", "point", "spot"}; }
};

class Light : public Component {
public:
    LightType type = LightType::Point;
    Color color{1, 1, 1, 1};
    float intensity = 1;       // 0 is off; 1 is a typical lamp
    float range = 10;          // metres a point or spot light reaches
    float spot_angle = 45;     // full angle of a spot light's cone in degrees; it shines along the object's forward
    // A directional light with shadows takes over from the sky's sun: it lights the scene in
    // the sun's place and casts the shadow map. Point and spot lights cast no shadows.
    bool shadows = false;

    static void reflect(TypeBuilder<Light>& t);
    // Every enabled light on an active object.
    static const std::vector<Light*>& enabled_lights() { return detail::Roster<Light>::items(); }

    void on_enable() override;
    void on_disable() override;
    ~Light() override;

private:
    friend class detail::Roster<Light>;
    int roster_index_ = -1;
};

}  // namespace platform
