/*
 * Connects the settings controls to GameSettings, which holds the values. Opening the panel copies
 * the stored values onto the sliders; moving a slider or choosing an option writes through, then
 * redraws the labels or marks by reading back. What is displayed is therefore the stored state and
 * not the raw input. The refreshing_ flag separates the panel's own slider updates from the
 * player's.
 */
#include "frontend/SettingsPanel.hpp"

#include "frontend/GameSettings.hpp"
#include "frontend/MenuHelpers.hpp"
#include "platform/render/renderer.hpp"
#include "platform/ui/ui.hpp"

#include <cmath>
#include <cstdio>

namespace {

// Rounds to the nearest whole volume, halves away from zero, so 62.5 becomes 63. Without a slider
// the result is the maximum volume.
int slider_volume(const platform::Ref<platform::Slider>& slider) {
    const platform::Slider* s = slider.get();
    return s ? static_cast<int>(std::lround(s->value)) : GameSettings::kMaxVolume;
}

// A mark's position in the list is its option's number, so the marks must be bound in that order.
// A number that matches no position, such as -1, hides them all.
void show_only(const std::vector<platform::ObjectRef>& marks, int chosen) {
    for (std::size_t i = 0; i < marks.size(); ++i) menus::set_active(marks[i], static_cast<int>(i) == chosen);
}

}  // namespace

void SettingsPanel::reflect(platform::TypeBuilder<SettingsPanel>& t) {
    using S = SettingsPanel;
    t.field("musicSlider", &S::musicSlider)
        .field("effectsSlider", &S::effectsSlider)
        .field("musicValueText", &S::musicValueText)
        .field("effectsValueText", &S::effectsValueText)
        .field("tiltSlider", &S::tiltSlider)
        .field("tiltValueText", &S::tiltValueText)
        .field("schemeMarks", &S::schemeMarks)
        .field("qualityMarks", &S::qualityMarks)
        .field("frameCapMarks", &S::frameCapMarks)
        .field("vsyncMarks", &S::vsyncMarks)
        .field("fullscreenMarks", &S::fullscreenMarks)
        .field("textSizeMarks", &S::textSizeMarks)
        .op("MusicVolumeChanged", &S::MusicVolumeChanged)
        .op("EffectsVolumeChanged", &S::EffectsVolumeChanged)
        .op("TiltSensitivityChanged", &S::TiltSensitivityChanged)
        .op("SetControlScheme", &S::SetControlScheme)
        .op("SetGraphicsQuality", &S::SetGraphicsQuality)
        .op("SetFrameCap", &S::SetFrameCap)
        .op("SetVSync", &S::SetVSync)
        .op("SetFullscreen", &S::SetFullscreen)
        .op("SetTextSize", &S::SetTextSize)
        .op("Refresh", &S::Refresh);
}

void SettingsPanel::on_enable() { Refresh(); }

void SettingsPanel::on_late_frame() { show_marks(); }

void SettingsPanel::Refresh() {
    // Putting the stored values on the sliders runs their change calls; they must not store again.
    refreshing_ = true;
    if (auto* s = musicSlider.get()) s->set_value(static_cast<float>(GameSettings::music_volume()));
    if (auto* s = effectsSlider.get()) s->set_value(static_cast<float>(GameSettings::effects_volume()));
    // The setting holds sensitivity and the slider holds steps: 1.5 divided by 0.5 puts it at 3,
    // and TiltSensitivityChanged multiplies back to 1.5.
    if (auto* s = tiltSlider.get()) s->set_value(GameSettings::tilt_sensitivity() / kTiltStep);
    // Cleared after the last set_value; if cleared earlier, a remaining slider's change call would
    // write to the settings.
    refreshing_ = false;
    show_values();
    show_marks();
}

void SettingsPanel::MusicVolumeChanged() {
    if (refreshing_) return;
    GameSettings::set_music_volume(slider_volume(musicSlider));
    show_values();
}

void SettingsPanel::EffectsVolumeChanged() {
    if (refreshing_) return;
    GameSettings::set_effects_volume(slider_volume(effectsSlider));
    show_values();
}

void SettingsPanel::TiltSensitivityChanged() {
    const platform::Slider* s = tiltSlider.get();
    // A missing slider stores nothing here, unlike the volume calls, which fall back to the
    // maximum.
    if (refreshing_ || !s) return;
    // A slider at 3.2 rounds to step 3 and stores 1.5.
    GameSettings::set_tilt_sensitivity(std::round(s->value) * kTiltStep);
    show_values();
}

void SettingsPanel::SetControlScheme(int scheme) {
    GameSettings::set_control_scheme(scheme);
    show_marks();
}

void SettingsPanel::SetGraphicsQuality(int quality) {
    GameSettings::set_graphics_quality(quality);
    show_marks();
}

void SettingsPanel::SetFrameCap(int cap) {
    GameSettings::set_frame_cap(cap);
    show_marks();
}

// The choice arrives as a number and any nonzero value counts as on; show_marks turns the stored
// flag back into position 0 or 1.
void SettingsPanel::SetVSync(int on) {
    GameSettings::set_vsync(on != 0);
    show_marks();
}

void SettingsPanel::SetFullscreen(int on) {
    GameSettings::set_fullscreen(on != 0);
    show_marks();
}

void SettingsPanel::SetTextSize(int size) {
    GameSettings::set_text_size(size);
    show_marks();
}

void SettingsPanel::show_values() {
    menus::set_number(musicValueText, GameSettings::music_volume());
    menus::set_number(effectsValueText, GameSettings::effects_volume());
    if (auto* t = tiltValueText.get()) {
        char shown[16];
        // One decimal shows half-unit steps exactly, as in 1.5.
        std::snprintf(shown, sizeof(shown), "%.1f", static_cast<double>(GameSettings::tilt_sensitivity()));
        t->set_text(shown);
    }
}

void SettingsPanel::show_marks() {
    show_only(schemeMarks, GameSettings::control_scheme());
    // With no stored choice the renderer's own level is the one in use.
    std::optional<platform::RenderQuality> quality = GameSettings::graphics_quality();
    // Stays -1 when nothing is stored and there is no renderer to ask, so no quality mark is
    // shown.
    int chosen = -1;
    if (quality) chosen = static_cast<int>(*quality);
    else if (auto* r = engine().module<platform::Renderer>()) chosen = static_cast<int>(r->quality());
    show_only(qualityMarks, chosen);
    show_only(frameCapMarks, GameSettings::frame_cap());
    show_only(vsyncMarks, GameSettings::vsync() ? 1 : 0);
    show_only(fullscreenMarks, GameSettings::fullscreen() ? 1 : 0);
    show_only(textSizeMarks, GameSettings::text_size());
}
