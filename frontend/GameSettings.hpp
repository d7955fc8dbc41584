#pragma once
// The player's own settings, kept in the settings store under keys of our own (none of them is a
// key of the game's progress): music and effects volume, the control scheme and its tilt
// sensitivity, the camera view last chosen while driving, the graphics quality, the frame-rate
// cap and vsync, full screen and the text size. One instance survives scene loads and keeps the
// shared sound manager's sources at the chosen volumes, whatever level each scene asks of them;
// the other choices go to the engine's modules when they are made and when the first instance
// starts. Stored values out of range (or of another type) read as the nearest valid value, with
// one information line.
#include "platform/core/core.hpp"
#include "platform/render/quality.hpp"

#include <array>
#include <optional>

namespace platform {
class AudioSource;
}

class GameSettings : public platform::Component {
public:
    static constexpr const char* kMusicVolumeKey = "Kerbside.MusicVolume";          // int, 0..100
    static constexpr const char* kEffectsVolumeKey = "Kerbside.EffectsVolume";      // int, 0..100
    static constexpr const char* kControlSchemeKey = "Kerbside.ControlScheme";      // int, ControlScheme
    static constexpr const char* kTiltSensitivityKey = "Kerbside.TiltSensitivity";  // float, 0.5..4
    static constexpr const char* kCameraViewKey = "Kerbside.CameraView";            // int, 0 chase, 1 bonnet, 2 in-car
    static constexpr const char* kGraphicsQualityKey = "Kerbside.GraphicsQuality";  // int, 0 low, 1 medium, 2 high
    static constexpr const char* kFrameCapKey = "Kerbside.FrameCap";                // int, FrameCap
    static constexpr const char* kVSyncKey = "Kerbside.VSync";                      // int, 0 off, 1 on
    static constexpr const char* kFullscreenKey = "Kerbside.Fullscreen";            // int, 0 windowed, 1 full screen
    static constexpr const char* kTextSizeKey = "Kerbside.TextSize";                // int, TextSize
    static constexpr int kMaxVolume = 100;
    static constexpr float kMinTiltSensitivity = 0.5f;
    static constexpr float kMaxTiltSensitivity = 4;
    static constexpr float kDefaultTiltSensitivity = 2;  // the tilt controller's own default
    static constexpr int kCameraViews = 3;

    // The steering schemes in the order the panel offers them.
    enum ControlScheme { Wheel = 0, Buttons = 1, Tilt = 2 };
    enum FrameCap { Cap30 = 0, Cap60 = 1, Uncapped = 2 };
    enum TextSize { Small = 0, Normal = 1, Large = 2 };

    // The single live instance; empty until the first one is created.
    static inline platform::Ref<GameSettings> instance;

    // The stored choices, brought into range (with one information line when they were not).
    static int music_volume();
    static int effects_volume();
    static ControlScheme control_scheme();
    // The scheme as the gameplay's "ControlType" numbers it: 0 wheel, 1 buttons, 3 tilt.
    static int control_type();
    static float tilt_sensitivity();
    // Empty when the player never chose one: the tilt controller keeps the scene's value.
    static std::optional<float> stored_tilt_sensitivity();
    static int camera_view();
    // Empty when the player never chose one: the renderer keeps its own choice for the driver.
    static std::optional<platform::RenderQuality> graphics_quality();
    static FrameCap frame_cap();
    static int max_fps();  // 30, 60, or 0 for no cap
    static bool vsync();
    static bool fullscreen();
    static TextSize text_size();
    static float text_scale();  // the UI's text size against the scene's: 0.85, 1 or 1.2

    // Store the choice (brought into range) and apply it at once.
    static void set_music_volume(int volume);
    static void set_effects_volume(int volume);
    static void set_control_scheme(int scheme);
    static void set_tilt_sensitivity(float sensitivity);
    static void set_camera_view(int view);
    static void set_graphics_quality(int quality);
    static void set_frame_cap(int cap);
    static void set_vsync(bool on);
    static void set_fullscreen(bool on);
    static void set_text_size(int size);

    // Re-reads the stored volumes and puts them on the sound manager's sources now.
    void apply_volumes();
    // Gives the stored quality, when there is one, to the application's quality levels (which
    // the renderer follows); over a level already chosen in this run (the command line's) only
    // when asked.
    static void apply_quality(bool over_a_chosen_level);
    // Frame pacing and full screen to the application, which the window follows.
    static void apply_display();
    // The text size to the UI.
    static void apply_text_size();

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
