#pragma once
// The settings panel's analytics switch: shows and flips the player's choice, stored at once.
// Turning it off stops collecting and uploading; the events already waiting stay on the device.
#include "platform/core/core.hpp"

namespace platform {
class Text;
}

class AnalyticsSwitch : public platform::Component {
public:
    platform::Ref<platform::Text> stateText;  // "ON" or "OFF"

    void Toggle();
    void Refresh();
    bool is_on() const;

    static void reflect(platform::TypeBuilder<AnalyticsSwitch>& t);
    void on_enable() override;
};
