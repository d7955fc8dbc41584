#pragma once
// A menu camera that switches itself off in a scene whose name contains "Garage".
#include "platform/core/core.hpp"

class MenuCamera : public platform::Component {
public:
    static void reflect(platform::TypeBuilder<MenuCamera>& t);
    void on_start() override;
};
