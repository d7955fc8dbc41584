#pragma once
// The settings panel of the main menu and of the gameplay pause panel: music and effects volume
// sliders (0..100, heard at once), the control scheme (wheel, buttons, tilt) with the tilt
// sensitivity, the graphics quality (low, medium, high), the frame-rate cap (30, 60, none),
// vsync, full screen and the text size. It sits on the panel's object and shows the stored
// choices while the panel is open; every change is stored and applied at once through
// GameSettings.
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Slider;
class Text;
}  // namespace platform

class SettingsPanel : public platform::Component {
public:
    // The tilt slider runs over whole steps of half a unit of sensitivity: 1..8 is 0.5..4.
    static constexpr float kTiltStep = 0.5f;

    platform::Ref<platform::Slider> musicSlider;
    platform::Ref<platform::Slider> effectsSlider;
    platform::Ref<platform::Text> musicValueText;
    platform::Ref<platform::Text> effectsValueText;
    platform::Ref<platform::Slider> tiltSlider;
    platform::Ref<platform::Text> tiltValueText;
    // One mark per option of each choice, in the order of its numbers: only the chosen one is
    // shown. Schemes: wheel, buttons, tilt; qualities: low, medium, high; frame caps: 30, 60,
    // none; vsync and full screen: off, on; text sizes: small, normal, large.
    std::vector<platform::ObjectRef> schemeMarks;
    std::vector<platform::ObjectRef> qualityMarks;
    std::vector<platform::ObjectRef> frameCapMarks;
    std::vector<platform::ObjectRef> vsyncMarks;
    std::vector<platform::ObjectRef> fullscreenMarks;
    std::vector<platform::ObjectRef> textSizeMarks;

    // Bound to the sliders' value changes: they read the slider.
    void MusicVolumeChanged();
    void EffectsVolumeChanged();
    void TiltSensitivityChanged();
    void SetControlScheme(int scheme);
    void SetGraphicsQuality(int quality);
    void SetFrameCap(int cap);
    void SetVSync(int on);
    void SetFullscreen(int on);
    void SetTextSize(int size);
    // Shows the stored choices.
    void Refresh();

    static void reflect(platform::TypeBuilder<SettingsPanel>& t);
    void on_enable() override;
    // F11 changes full screen while the panel may be open.
    void on_late_frame() override;

private:
    bool refreshing_ = false;
    void show_values();
    void show_marks();
};
