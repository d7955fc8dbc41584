#pragma once
// The level selection screen: one button per level of the chosen mode, each locked while its
// lock icon (child 0) is active. Levels 0 to the stored unlock count open; the tapped level is
// stored and the store scene loads.
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Text;
}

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

    static inline platform::Ref<LevelSelection> instacne;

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

private:
    int totalLevelsUnlocked = 0;
    void open_levels(int unlocked);
};
