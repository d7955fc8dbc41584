#pragma once
// A timed move to build index 4, two seconds after the scene starts.
#include "frontend/MenuHelpers.hpp"
#include "platform/core/core.hpp"

class SceneLoad : public platform::Component {
public:
    platform::Sequence LoadScene();

    static void reflect(platform::TypeBuilder<SceneLoad>& t);
    void on_start() override;

private:
    menus::PanelLoad load_;
};
