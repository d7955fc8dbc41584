/*
 * Combines device input with axis values set by on-screen controls. SetVirtualAxis stores values
 * in one map shared by the whole program, and the static Axis weighs them against the device; the
 * member queries read the device alone.
 */
#include "shared/ESCrossPlatformInputManager.hpp"

#include <cmath>
#include <map>

namespace {

std::map<std::string, float, std::less<>>& virtual_axes() {
    static std::map<std::string, float, std::less<>> axes;
    return axes;
}

}  // namespace

void ESCrossPlatformInputManager::SetVirtualAxis(const std::string& axis, float value) {
    // Non-finite values are dropped too, since a stored infinity would beat every finite device
    // reading in Axis.
    if (value == 0 || !std::isfinite(value)) virtual_axes().erase(axis);
    else virtual_axes()[axis] = value;
}

float ESCrossPlatformInputManager::Axis(const platform::Engine& engine, const std::string& axis) {
    const platform::Input* in = engine.module<platform::Input>();
    float device = in ? in->axis(axis) : 0.0f;
    auto it = virtual_axes().find(axis);
    float screen = it == virtual_axes().end() ? 0.0f : it->second;
    // Sizes are compared but the sign is kept: screen -0.8 against device 0.5 gives -0.8. A tie
    // goes to the device.
    return std::abs(screen) > std::abs(device) ? screen : device;
}

const platform::Input* ESCrossPlatformInputManager::input() const { return engine().module<platform::Input>(); }

float ESCrossPlatformInputManager::GetAxis(const std::string& axis, bool raw) const {
    const platform::Input* in = input();
    if (!in) return 0;
    return raw ? in->axis_raw(axis) : in->axis(axis);
}

bool ESCrossPlatformInputManager::GetKey(platform::Key key) const {
    const platform::Input* in = input();
    return in && in->key(key);
}

bool ESCrossPlatformInputManager::GetKeyDown(platform::Key key) const {
    const platform::Input* in = input();
    return in && in->key_down(key);
}
