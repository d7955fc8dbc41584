#include "shared/ESCrossPlatformInputManager.hpp"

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
