#pragma once
// The store's car panel: browse the cars with the arrows, buy one with coins, select it and go
// on to the character panel. It also runs the gift flows that the gameplay opens the store for.
#include "frontend/MenuHelpers.hpp"
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Text;
class UiImage;
}

class SelectionStoreHandler : public platform::Component {
public:
    platform::ObjectRef env;
    platform::ObjectRef carSelectPanel;
    platform::ObjectRef playerSelectPanel;
    std::vector<platform::ObjectRef> carSelection;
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
    platform::ObjectRef spawnPoint;
    // The loading panel's bar: it fills over the back button's wait and with the next scene's files.
    platform::Ref<platform::UiImage> loadingBar;

    void leftRightState(bool temp);
    void buyProduct();
    void selectedPlayer();
    void BackBtn();
    void CarOne();
    void CarTwo();
    void CarThree();
    void CarFour();
    void PlayButtonClickSound();
    void updateCoins();
    void delayedLeftRightState();
    void checkUnlockedState();
    platform::Sequence LoadScene();

    static void reflect(platform::TypeBuilder<SelectionStoreHandler>& t);
    void on_start() override;
    void on_frame() override;

private:
    int temp = 0;
    menus::PanelLoad panelLoad_;
    int back_target() const;
    void show_car(int car);
    // Shows car `car`'s model and presentation and hides the others; the browsing state stays.
    void show_only(int car);
    int car_count() const { return static_cast<int>(objectSelected.size()); }
};
