/*
 * Turns stored player choices into usable values and hands them to the sound sources, the
 * renderer, the application and the UI. The choices with fixed options go through stored_choice,
 * which accepts whole numbers, floats and text; tilt sensitivity has its own reader. Setters bring
 * a value into range and store it first, because the apply step that follows reads it back through
 * the getters. The control scheme, tilt sensitivity and camera view have no apply step here.
 * Volumes need the live instance, which also corrects them late in each frame when a scene has
 * changed a source.
 */
#include "frontend/GameSettings.hpp"

#include "platform/audio/audio.hpp"
#include "platform/render/renderer.hpp"
#include "platform/services/application.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui_system.hpp"
#include "progress/SoundManager.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string>

namespace {

// Null until the engine exists. stored_choice then takes its fallback, so the getters still answer
// without an engine.
platform::Settings* store() {
    return platform::Engine::exists() ? platform::engine().module<platform::Settings>() : nullptr;
}

// Each unusable stored value is reported once per run, though it may be read every frame.
std::set<std::string>& reported() {
    // on_create empties this set when an instance takes over, so a value that is still unusable is
    // reported once more.
    static std::set<std::string> said;
    return said;
}

void report(std::string_view what, const std::string& stored, std::string_view problem, const std::string& used) {
    // Setting and stored text together form the key: the same bad value stays quiet on later
    // reads, while a different bad value for that setting gets its own line.
    if (!reported().insert(std::string(what) + '\n' + stored).second) return;
    platform::log_info("{} {} {}: using {}", what, stored, problem, used);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // bytes above 127 can have as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string range_text(int count) { return "is outside 0.." + std::to_string(count - 1); }

// A stored choice among `count` (named by `names`, in order, when they have names): a number is
// brought to the nearest valid one, a name is looked up, anything else gives `fallback`.
int stored_choice(const char* key, int fallback, int count, std::string_view what,
                  std::initializer_list<std::string_view> names = {}) {
    platform::Settings* s = store();
    std::optional<platform::SettingType> type = s ? s->type_of(key) : std::nullopt;
    // A setting that was never stored is normal, so it gives the fallback without a report.
    if (!type) return fallback;
    auto nearest = [&](double v, const std::string& shown) {
        // NaN fails both range comparisons below and would reach lround, so it is turned away
        // first.
        if (std::isnan(v)) {
            report(what, shown, "is not a number", std::to_string(fallback));
            return fallback;
        }
        // The ends are tested before rounding, so a huge value never reaches the cast. With a
        // count of 3, -4 gives 0, 1.6 gives 2 and 7 gives 2.
        int index = v <= 0 ? 0 : v >= count - 1 ? count - 1 : static_cast<int>(std::lround(v));
        // The value differs from the index only when it was clamped or rounded; an exact choice is
        // not reported.
        if (v != index) report(what, shown, v < 0 || v > count - 1 ? range_text(count) : "is not a whole number",
                               std::to_string(index));
        return index;
    };
    switch (*type) {
        case platform::SettingType::Int: {
            int v = s->get_int(key, fallback);
            return nearest(v, std::to_string(v));
        }
        case platform::SettingType::Float: {
            float v = s->get_float(key, static_cast<float>(fallback));
            return nearest(v, std::to_string(v));
        }
        case platform::SettingType::String: break;
    }
    std::string text = s->get_string(key);
    std::string shown = "\"" + text + "\"";
    int k = 0;
    for (std::string_view name : names) {
        // Only the stored text is lowered, so callers must pass names in lower case. "Buttons"
        // matches "buttons" in the control scheme list and gives 1.
        if (lower(text) == name) return k;
        ++k;
    }
    int number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be an integer: "2" is accepted and still goes through the range check,
    // while "2x" and "1.5" end in the fallback.
    if (ec == std::errc() && end == text.data() + text.size()) return nearest(number, shown);
    std::string known;
    for (std::string_view name : names) known += (known.empty() ? "" : ", ") + std::string(name);
    // The fallback is reported by name where the list has one for it, otherwise by number.
    report(what, shown, known.empty() ? "is not a number" : "is not one of " + known,
           names.size() > static_cast<std::size_t>(fallback) ? std::string(names.begin()[fallback]) : std::to_string(fallback));
    return fallback;
}

// A flag is a choice of two, so it accepts 0 and 1 as well as "off" and "on". A stored 5 is
// brought to 1 and reads as true.
bool stored_flag(const char* key, bool fallback, std::string_view what) {
    return stored_choice(key, fallback ? 1 : 0, 2, what, {"off", "on"}) == 1;
}

platform::Application* application() {
    return platform::Engine::exists() ? platform::engine().module<platform::Application>() : nullptr;
}

}  // namespace

void GameSettings::reflect(platform::TypeBuilder<GameSettings>& t) {
    t.op("apply_volumes", &GameSettings::apply_volumes);
}

int GameSettings::music_volume() { return stored_choice(kMusicVolumeKey, kMaxVolume, kMaxVolume + 1, "stored music volume"); }

int GameSettings::effects_volume() {
    return stored_choice(kEffectsVolumeKey, kMaxVolume, kMaxVolume + 1, "stored effects volume");
}

GameSettings::ControlScheme GameSettings::control_scheme() {
    return static_cast<ControlScheme>(stored_choice(kControlSchemeKey, Buttons, 3, "stored control scheme",
                                                    {"wheel", "buttons", "tilt"}));
}

// Tilt is 2 in the stored scheme but 3 in the gameplay's numbering, so the enum value can't be
// passed on directly.
int GameSettings::control_type() {
    switch (control_scheme()) {
        case Wheel: return 0;
        case Buttons: return 1;
        case Tilt: return 3;
    }
    return 1;
}

std::optional<float> GameSettings::stored_tilt_sensitivity() {
    platform::Settings* s = store();
    std::optional<platform::SettingType> type = s ? s->type_of(kTiltSensitivityKey) : std::nullopt;
    if (!type) return std::nullopt;
    constexpr std::string_view what = "stored tilt sensitivity";
    float v = kDefaultTiltSensitivity;
    std::string shown;
    if (*type == platform::SettingType::Int) {
        v = static_cast<float>(s->get_int(kTiltSensitivityKey));
        shown = std::to_string(s->get_int(kTiltSensitivityKey));
    } else if (*type == platform::SettingType::Float) {
        v = s->get_float(kTiltSensitivityKey);
        shown = std::to_string(v);
    } else {
        std::string text = s->get_string(kTiltSensitivityKey);
        shown = "\"" + text + "\"";
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // A failed parse leaves v at its default and a partial one such as "3x" would leave 3; NAN
        // sends both to the report below.
        if (ec != std::errc() || end != text.data() + text.size()) v = NAN;
    }
    if (!std::isfinite(v)) {
        report(what, shown, "is not a number", std::to_string(kDefaultTiltSensitivity));
        return kDefaultTiltSensitivity;
    }
    // Clamping comes after the finite check because std::clamp would pass NaN through. A stored 9
    // gives 4 and is reported.
    float clamped = std::clamp(v, kMinTiltSensitivity, kMaxTiltSensitivity);
    if (clamped != v) report(what, shown, "is outside 0.5..4", std::to_string(clamped));
    return clamped;
}

float GameSettings::tilt_sensitivity() { return stored_tilt_sensitivity().value_or(kDefaultTiltSensitivity); }

int GameSettings::camera_view() { return stored_choice(kCameraViewKey, 0, kCameraViews, "stored camera view"); }

std::optional<platform::RenderQuality> GameSettings::graphics_quality() {
    platform::Settings* s = store();
    // The key is tested first so that "never chosen" stays distinct from a bad value: the fallback
    // of 2 below is reached only when something unusable is stored.
    if (!s || !s->has_key(kGraphicsQualityKey)) return std::nullopt;
    return static_cast<platform::RenderQuality>(stored_choice(kGraphicsQualityKey, 2, 3, "stored graphics quality",
                                                              {"low", "medium", "high"}));
}

GameSettings::FrameCap GameSettings::frame_cap() {
    return static_cast<FrameCap>(stored_choice(kFrameCapKey, Cap60, 3, "stored frame-rate cap", {"30", "60", "unlimited"}));
}

int GameSettings::max_fps() {
    switch (frame_cap()) {
        case Cap30: return 30;
        case Cap60: return 60;
        case Uncapped: return 0;
    }
    return 60;
}

bool GameSettings::vsync() { return stored_flag(kVSyncKey, true, "stored vsync"); }

bool GameSettings::fullscreen() { return stored_flag(kFullscreenKey, false, "stored full screen"); }

GameSettings::TextSize GameSettings::text_size() {
    return static_cast<TextSize>(stored_choice(kTextSizeKey, Normal, 3, "stored text size", {"small", "normal", "large"}));
}

float GameSettings::text_scale() {
    switch (text_size()) {
        case Small: return 0.85f;
        case Normal: return 1;
        case Large: return 1.2f;
    }
    return 1;
}

// Stored before applying, since apply_volumes reads the store again. With no live instance the
// value just waits there for the next on_create.
void GameSettings::set_music_volume(int volume) {
    Prefs::SetInt(kMusicVolumeKey, std::clamp(volume, 0, kMaxVolume));
    if (GameSettings* s = instance.get()) s->apply_volumes();
}

void GameSettings::set_effects_volume(int volume) {
    Prefs::SetInt(kEffectsVolumeKey, std::clamp(volume, 0, kMaxVolume));
    if (GameSettings* s = instance.get()) s->apply_volumes();
}

void GameSettings::set_control_scheme(int scheme) { Prefs::SetInt(kControlSchemeKey, std::clamp(scheme, 0, 2)); }

void GameSettings::set_tilt_sensitivity(float sensitivity) {
    // NaN would survive the clamp, so a value that isn't finite is dropped and the stored one
    // stays.
    if (!std::isfinite(sensitivity)) return;
    Prefs::SetFloat(kTiltSensitivityKey, std::clamp(sensitivity, kMinTiltSensitivity, kMaxTiltSensitivity));
}

void GameSettings::set_camera_view(int view) { Prefs::SetInt(kCameraViewKey, std::clamp(view, 0, kCameraViews - 1)); }

// A choice made by the player replaces even a level already chosen for this run, hence the true.
void GameSettings::set_graphics_quality(int quality) {
    Prefs::SetInt(kGraphicsQualityKey, std::clamp(quality, 0, 2));
    apply_quality(true);
}

void GameSettings::set_frame_cap(int cap) {
    Prefs::SetInt(kFrameCapKey, std::clamp(cap, 0, 2));
    apply_display();
}

void GameSettings::set_vsync(bool on) {
    Prefs::SetInt(kVSyncKey, on ? 1 : 0);
    apply_display();
}

void GameSettings::set_fullscreen(bool on) {
    Prefs::SetInt(kFullscreenKey, on ? 1 : 0);
    // Asked for even when the mode already says so: the window may have left it on its own.
    if (platform::Application* app = application()) {
        platform::Resolution mode = app->resolution();
        mode.fullscreen = on;
        app->set_resolution(mode);
    }
}

void GameSettings::set_text_size(int size) {
    Prefs::SetInt(kTextSizeKey, std::clamp(size, 0, 2));
    apply_text_size();
}

// Does nothing when no quality is stored, so the renderer's own choice stands. With the flag
// false, a level the renderer already counts as chosen also stands.
void GameSettings::apply_quality(bool over_a_chosen_level) {
    std::optional<platform::RenderQuality> quality = graphics_quality();
    if (!quality || !platform::Engine::exists()) return;
    auto* renderer = platform::engine().module<platform::Renderer>();
    if (renderer && !over_a_chosen_level && renderer->quality_chosen()) return;
    if (platform::Application* app = application()) app->set_quality_level(platform::application_level(*quality));
    // Without the application's hook (a bare engine) the renderer takes it directly.
    if (renderer && renderer->quality() != *quality) renderer->set_quality(*quality);
}

// Shared by the frame cap, vsync and startup, so it sends the pacing every time but asks for a new
// mode only when the stored full-screen choice differs from the current one.
void GameSettings::apply_display() {
    platform::Application* app = application();
    if (!app) return;
    app->set_frame_pacing({.max_fps = max_fps(), .vsync = vsync()});
    platform::Resolution mode = app->resolution();
    if (mode.fullscreen == fullscreen()) return;
    mode.fullscreen = fullscreen();
    app->set_resolution(mode);
}

void GameSettings::apply_text_size() {
    if (!platform::Engine::exists()) return;
    if (auto* ui = platform::engine().module<platform::UiSystem>()) ui->set_text_scale(text_scale());
}

void GameSettings::on_create() {
    // The first live instance keeps the settings for the rest of the run; a copy in a later scene
    // tells it that a scene started (so the stored values are read again) and removes itself:
    // its whole object when that holds nothing else, only itself from a copy of the shared
    // services, whose other components may be the first of their kind.
    if (GameSettings* live = instance.get(); live && live != this) {
        live->apply_volumes();
        if (object().components().size() == 1) engine().destroy(object());
        else engine().destroy(*this);
        return;
    }
    // An object already being removed must not become the lasting instance.
    if (object().is_removed()) return;
    instance = platform::Ref<GameSettings>(this);
    engine().dont_destroy_on_load(object());
    reported().clear();
    // A level given on the command line holds for the run; the stored one applies otherwise.
    apply_quality(false);
    apply_display();
    apply_text_size();
    apply_volumes();
}

// Rewriting is forced because the scenes' own levels may be unchanged while the player's fractions
// are new.
void GameSettings::apply_volumes() {
    read_volumes();
    scale_sources(true);
}

// Picks up levels set by scenes during the frame. It doesn't read the store, so a volume stored
// without its setter waits for the next apply_volumes.
void GameSettings::on_late_frame() { scale_sources(false); }

void GameSettings::read_volumes() {
    // Fractions of full volume: a stored 50 gives 0.5.
    music_ = static_cast<float>(music_volume()) / kMaxVolume;
    effects_ = static_cast<float>(effects_volume()) / kMaxVolume;
}

// Keeps each source at its scene's level times the player's fraction. At music volume 50, a scene
// level of 1 is written as 0.5; if a scene then sets 0.12, that differs from 0.5, becomes the new
// base and is written as 0.06.
void GameSettings::scale_sources(bool rewrite) {
    SoundManager* sm = SoundManager::_SoundManager.get();
    std::array<platform::AudioSource*, 3> sources{};
    if (sm) sources = {sm->musicSource.get(), sm->sfxSource.get(), sm->levelFail_CompleteSource.get()};
    for (std::size_t i = 0; i < scaled_.size(); ++i) {
        Scaled& s = scaled_[i];
        platform::AudioSource* source = sources[i];
        // A new or vanished source restarts its slot. The applied level of -1 matches no volume of
        // zero or more, so a new source counts as changed and is scaled on this pass.
        if (source != s.source) s = Scaled{source, source ? source->volume : 1.0f, -1};
        if (!source) continue;
        bool changed_by_scene = source->volume != s.applied;
        if (changed_by_scene) s.base = source->volume;
        if (!changed_by_scene && !rewrite) continue;
        // Scaling starts from the base, not from the current volume, so repeated changes don't
        // compound: going from 50 to 25 gives 0.25 of the scene's level, not 0.125. Slot 0 is
        // music; the other two follow the effects volume.
        s.applied = s.base * (i == 0 ? music_ : effects_);
        source->volume = s.applied;
    }
}
