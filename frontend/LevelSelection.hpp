#pragma once
// The level selection screen: one button per level of the chosen mode, each locked while its
// lock icon (child 0) is active. Levels 0 to the stored unlock count open; the tapped level is
// stored and the store scene loads.
#include "frontend/MenuHelpers.hpp"
#include "platform/core/core.hpp"

#include <memory>
#include <vector>

namespace platform {
struct AsyncLoad;
class Text;
class UiImage;
}  // namespace platform

class LevelSelection : public platform::Component {
public:
    platform::ObjectRef levelsParent;
    std::vector<platform::ObjectRef> Levels;
    platform::Ref<platform::Text> UserCoinsText;
    platform::ObjectRef LevelSelectionPanel;
    platform::ObjectRef dummyImage;
    platform::ObjectRef loadingPanel;
    // The parking levels' buttons; in parking mode they take the place of levelsParent's.
    platform::ObjectRef parkingLevelsParent;
    platform::Ref<platform::Text> titleText;
    // The loading panel's bar: it fills over the wait and with the store's files parsed meanwhile.
    platform::Ref<platform::UiImage> loadingBar;

    static inline platform::Ref<LevelSelection> instacne;
    static constexpr float kLoadingWait = 3.5f;  // seconds of game time before the store loads

    void selectLevel(int temp);
    void Playg();
    void BackBtn();
    void PlayButtonClickSound();
    void initLevelSelection();
    void updateCoins();
    platform::Sequence LoadScene();

    int total_levels_unlocked() const { return totalLevelsUnlocked; }
    bool is_locked(int level) const;

    static void reflect(platform::TypeBuilder<LevelSelection>& t);
    void on_start() override;
    void on_frame() override;
    void on_late_frame() override;

private:
    int totalLevelsUnlocked = 0;
    menus::PanelLoad panelLoad_;
    void open_levels(int unlocked);
};
