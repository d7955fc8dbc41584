#pragma once
// The driving screen's readout: the player car's speed in km/h and the coin balance, written
// into its texts while it is shown (each text only when its number changes).
#include "platform/core/core.hpp"

#include <string>

namespace platform {
class Text;
}

class DrivingReadout : public platform::Component {
public:
    platform::Ref<platform::Text> speedText;  // "42 km/h"; may be empty
    platform::Ref<platform::Text> coinsText;  // the balance, "350"; may be empty

    // The speed text for a speed in km/h either way: "0 km/h", "42 km/h".
    static std::string format_speed(float kmh);

    static void reflect(platform::TypeBuilder<DrivingReadout>& t);
    void on_enable() override;
    void on_late_frame() override;

private:
    int shownSpeed = -1;
    int shownCoins = -1;
    bool coinsShown = false;
};
