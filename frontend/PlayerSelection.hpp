#pragma once
// The store's character panel: browse, buy with coins (one price table with the cars), select
// and start the gameplay scene.
#include "frontend/MenuHelpers.hpp"
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Text;
class UiImage;
}

class PlayerSelection : public platform::Component {
public:
    std::vector<platform::ObjectRef> objectSelected;
    int currentSelected = 0;
    platform::ObjectRef leftButton;
    platform::ObjectRef rightButton;
    platform::ObjectRef selectPlayer;
    platform::ObjectRef buyPlayer;
    platform::ObjectRef costOfPlayer;
    platform::Ref<platform::Text> costOfPlayerText;
    platform::ObjectRef notEnoughCoins;
    std::vector<platform::ObjectRef> rotateObject;
    float speed = 0.5f;
    platform::Ref<platform::Text> UserCoinsText;
    platform::ObjectRef loadingPanel;
    // The loading panel's bar, showing how far the gameplay scene's files are parsed.
    platform::Ref<platform::UiImage> loadingBar;

    static inline platform::Ref<PlayerSelection> instamce;

    void leftRightState(bool temp);
    void buyProduct();
    void selectedPlayer();
    void BackBtn();
    void PlayButtonClickSound();
    void updateCoins();
    void delayedLeftRightState();
    void checkUnlockedState();

    static void reflect(platform::TypeBuilder<PlayerSelection>& t);
    void on_start() override;
    void on_frame() override;

private:
    int temp = 0;
    // The gameplay scene is parsed in the background while the player picks a character, so
    // that choosing one only builds it.
    menus::PanelLoad gameplayLoad_;
    int character_count() const { return static_cast<int>(objectSelected.size()); }
};
