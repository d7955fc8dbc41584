#pragma once
// The player's own settings, kept in the settings store under keys of our own (none of them is a
// key of the game's progress): music and effects volume, the control scheme and the graphics
// quality. One instance survives scene loads and keeps the shared sound manager's sources at
// the chosen volumes, whatever level each scene asks of them, and the renderer at the chosen
// quality. Stored values out of range read as the nearest valid value.
#include "platform/core/core.hpp"
#include "platform/render/quality.hpp"

#include <array>
#include <optional>

namespace platform {
class AudioSource;
}

class GameSettings : public platform::Component {
public:
    static constexpr const char* kMusicVolumeKey = "Kerbside.MusicVolume";        // int, 0..100
    static constexpr const char* kEffectsVolumeKey = "Kerbside.EffectsVolume";    // int, 0..100
    static constexpr const char* kControlSchemeKey = "Kerbside.ControlScheme";    // int, ControlScheme
    static constexpr const char* kGraphicsQualityKey = "Kerbside.GraphicsQuality";  // int, 0 low, 1 medium, 2 high
    static constexpr int kMaxVolume = 100;

    // The steering schemes in the order the panel offers them.
    enum ControlScheme { Wheel = 0, Buttons = 1, Tilt = 2 };

    // The single live instance; empty until the first one is created.
    static inline platform::Ref<GameSettings> instance;

    // The stored choices, brought into range (with one information line when they were not).
    static int music_volume();
    static int effects_volume();
    static ControlScheme control_scheme();
    // The scheme as the gameplay's "ControlType" numbers it: 0 wheel, 1 buttons, 3 tilt.
    static int control_type();
    // Empty when the player never chose one: the renderer keeps its own choice for the driver.
    static std::optional<platform::RenderQuality> graphics_quality();

    // Store the choice (brought into range) and apply it at once.
    static void set_music_volume(int volume);
    static void set_effects_volume(int volume);
    static void set_control_scheme(int scheme);
    static void set_graphics_quality(int quality);

    // Re-reads the stored volumes and puts them on the sound manager's sources now.
    void apply_volumes();
    // Gives the stored quality, when there is one, to the renderer.
    // Applies the stored level; over a level already chosen in this run only when asked.
    static void apply_quality(bool over_a_chosen_level);

    static void reflect(platform::TypeBuilder<GameSettings>& t);
    void on_create() override;
    void on_late_frame() override;

private:
    // A sound-manager source at a fraction of the level its scene set: `base` is that level,
    // `applied` what was written, so a new level set by a scene (the menu's 1, the drive's
    // 0.12) is seen as a change and scaled in turn.
    struct Scaled {
        platform::AudioSource* source = nullptr;
        float base = 1;
        float applied = -1;
    };
    std::array<Scaled, 3> scaled_;
    float music_ = 1;
    float effects_ = 1;

    void read_volumes();
    void scale_sources(bool rewrite);
};
