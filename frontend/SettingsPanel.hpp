#pragma once
// The settings panel of the menus: music and effects volume sliders (0..100, heard at once),
// the control scheme (wheel, buttons, tilt) and the graphics quality (low, medium, high). It sits
// on the panel's object and shows the stored choices each time the panel opens; every change is
// stored at once through GameSettings.
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Slider;
class Text;
}  // namespace platform

class SettingsPanel : public platform::Component {
public:
    platform::Ref<platform::Slider> musicSlider;
    platform::Ref<platform::Slider> effectsSlider;
    platform::Ref<platform::Text> musicValueText;
    platform::Ref<platform::Text> effectsValueText;
    // One mark per scheme (wheel, buttons, tilt) and per quality (low, medium, high): only the
    // chosen one is shown.
    std::vector<platform::ObjectRef> schemeMarks;
    std::vector<platform::ObjectRef> qualityMarks;

    // Bound to the sliders' value changes: they read the slider.
    void MusicVolumeChanged();
    void EffectsVolumeChanged();
    void SetControlScheme(int scheme);
    void SetGraphicsQuality(int quality);
    // Shows the stored choices.
    void Refresh();

    static void reflect(platform::TypeBuilder<SettingsPanel>& t);
    void on_enable() override;

private:
    bool refreshing_ = false;
    void show_volumes();
    void show_marks();
};
