#pragma once
// Passes the platform's input through to the game's components.
#include "platform/core/core.hpp"
#include "platform/input/input.hpp"

#include <string>

class ESCrossPlatformInputManager : public platform::Component {
public:
    // Axes set by on-screen controls (a thumb stick), read beside the devices' axes of the same
    // name; 0 releases one.
    static void SetVirtualAxis(const std::string& axis, float value);
    // The stronger of the device's axis and the on-screen one.
    static float Axis(const platform::Engine& engine, const std::string& axis);

    // The named axis; unsmoothed when `raw` is set. 0 when there is no input device.
    float GetAxis(const std::string& axis, bool raw) const;
    // True while the key is held.
    bool GetKey(platform::Key key) const;
    // True in the frame the key goes down.
    bool GetKeyDown(platform::Key key) const;

private:
    const platform::Input* input() const;
};
