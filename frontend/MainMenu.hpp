#pragma once
// Loads a scene by name behind its loading panel, or quits.
#include "platform/core/core.hpp"

#include <string>

class MainMenu : public platform::Component {
public:
    platform::ObjectRef Loading;

    void LoadLevel(std::string name);
    void Exit();

    static void reflect(platform::TypeBuilder<MainMenu>& t);
};
