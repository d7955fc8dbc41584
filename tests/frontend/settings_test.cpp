/*
 * Drives the settings panel and the stored player settings through a test front end, and checks
 * what reaches the sound sources, renderer, application, UI and camera as well as what is stored.
 * A test stores values or loads a scene, works the panel by button path, slider or touch, then
 * reads the live objects back. Values meant to be met at start-up are stored before the scene is
 * loaded, because the settings start with it. Tests about a later run build two front ends in turn
 * over one temporary directory, the first destroyed before the second begins, so only what was
 * saved there carries over.
 */
#include "tests/frontend/fixture.hpp"
#include "tests/settings/temp_dir.hpp"

#include "ads/InterstitialAdController.hpp"
#include "ads/RewardedAdController.hpp"
#include "frontend/GameSettings.hpp"
#include "kits/vehicles/CameraManager.hpp"
#include "platform/audio/audio.hpp"
#include "platform/input/input.hpp"
#include "platform/core/log.hpp"
#include "platform/render/renderer.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

const std::string kPanel = "Canvas/SettingsDialog";
// Rows, sliders and value texts hang under this path; the panel root above is what is tested for
// being open or closed.
const std::string kBox = kPanel + "/Box";

// Volumes as they stand on the live audio sources, as fractions from 0 to 1, whereas the sliders
// and the stored keys count from 0 to 100.
struct Sources {
    float music, effects, results;
};

// Reads the sources anew on each call, so two calls around a change show its effect. Without a
// sound manager it records a failure and returns zeros.
Sources volumes() {
    SoundManager* sm = SoundManager::_SoundManager.get();
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns one.
    EXPECT_TRUE(sm);
    if (!sm) return {};
    return {sm->musicSource->volume, sm->sfxSource->volume, sm->levelFail_CompleteSource->volume};
}

// Loads the menu itself, so anything the settings should find when they start has to be stored
// before this call. The fatal assertion leaves only this helper; the calling test carries on.
void open_panel(test::FrontEnd& fe) {
    fe.load("mainmenu");
    fe.press("Canvas/Settings");
    ASSERT_TRUE(fe.active(kPanel));
}

// A finger down and up at a point of the 1280 x 720 window (y down from the top).
void tap(test::FrontEnd& fe, platform::Vec2 at) {
    auto* input = fe.engine.module<platform::Input>();
    ASSERT_TRUE(input);
    // The frame between down and up lets the press be seen as held for one frame; set back to
    // back, the release would overwrite it before any frame ran.
    input->script_touch(0, at, true);
    fe.frames(1);
    input->script_touch(0, at, false);
    fe.frames(1);
}

TEST(SettingsPanel, VolumesApplyAtOnceAndLastIntoTheNextRunAndEveryScene) {
    // Declared outside the inner block so that the directory outlives both runs.
    test::TempDir dir;
    {
        test::FrontEnd fe(dir.path());
        open_panel(fe);
        fe.component<platform::Slider>(kBox + "/MusicSlider").set_value(40);
        fe.component<platform::Slider>(kBox + "/EffectsSlider").set_value(25);
        // No frame is run between moving the sliders and this read, so the change has to arrive
        // within set_value itself.
        Sources now = volumes();
        EXPECT_FLOAT_EQ(now.music, 0.40f) << "heard at once, before another frame";
        EXPECT_FLOAT_EQ(now.effects, 0.25f);
        EXPECT_FLOAT_EQ(now.results, 0.25f);
        EXPECT_EQ(fe.component<platform::Text>(kBox + "/MusicValue").text, "40");
        // Sliding back up must not compound the earlier scaling.
        fe.component<platform::Slider>(kBox + "/MusicSlider").set_value(80);
        // Were the new percentage applied to the volume already scaled, 0.40 would become 0.32
        // here instead of 0.80.
        EXPECT_FLOAT_EQ(volumes().music, 0.80f);
        // Leaves 40 as the last value set, which is what the second run below has to find.
        fe.component<platform::Slider>(kBox + "/MusicSlider").set_value(40);
        // The panel keeps its values under its own keys; moving its sliders must not create the
        // ones the game writes.
        for (const char* key : {Keys::Vol, Keys::SFXVol, Keys::ControlType})
            EXPECT_FALSE(fe.settings().has_key(key)) << key << " belongs to the game";
    }
    test::FrontEnd fe(dir.path());
    fe.load("mainmenu");
    fe.frames(1);
    EXPECT_FLOAT_EQ(volumes().music, 0.40f) << "the menu's music level 1, at 40 %";
    EXPECT_FLOAT_EQ(volumes().effects, 0.25f);
    fe.press("Canvas/Settings");
    EXPECT_FLOAT_EQ(fe.component<platform::Slider>(kBox + "/MusicSlider").value, 40);
    EXPECT_EQ(fe.component<platform::Text>(kBox + "/EffectsValue").text, "25");
    // The driving scene asks the music for 0.12; the player's 40 % applies on top of that.
    fe.load("gameplay");
    fe.frames(2);
    ASSERT_EQ(fe.scene(), "gameplay");
    // 0.12 times 0.40 is 0.048: the scene's own level and the player's percentage multiply, and
    // neither replaces the other.
    EXPECT_NEAR(volumes().music, 0.12f * 0.40f, 1e-6);
    EXPECT_FLOAT_EQ(volumes().effects, 0.25f);
}

// Each case stores one bad value in a front end of its own, so the remaining columns state the
// defaults: full volume, Buttons and high quality. Volumes are held to 0 to 100, so -5 gives 0 and
// INT_MAX gives 1 on the source.
TEST(SettingsPanel, StoredValuesOutOfRangeReadAsTheNearestValidOne) {
    struct Case {
        const char* key;
        int stored;
        float music, effects;  // on the sources in the menu
        int scheme;
        platform::RenderQuality quality;  // the renderer starts at high headless; only a stored choice changes it
    };
    using Q = platform::RenderQuality;
    // The extremes INT_MAX and INT_MIN check that limiting happens before any arithmetic could
    // overflow. The last row, -2, is the one that moves the renderer off its starting level.
    for (Case c : {Case{GameSettings::kMusicVolumeKey, -5, 0, 1, GameSettings::Buttons, Q::High},
                   Case{GameSettings::kMusicVolumeKey, INT_MAX, 1, 1, GameSettings::Buttons, Q::High},
                   Case{GameSettings::kEffectsVolumeKey, 250, 1, 1, GameSettings::Buttons, Q::High},
                   Case{GameSettings::kEffectsVolumeKey, INT_MIN, 1, 0, GameSettings::Buttons, Q::High},
                   Case{GameSettings::kControlSchemeKey, -1, 1, 1, GameSettings::Wheel, Q::High},
                   Case{GameSettings::kControlSchemeKey, 7, 1, 1, GameSettings::Tilt, Q::High},
                   Case{GameSettings::kGraphicsQualityKey, 9, 1, 1, GameSettings::Buttons, Q::High},
                   Case{GameSettings::kGraphicsQualityKey, -2, 1, 1, GameSettings::Buttons, Q::Low}}) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        test::FrontEnd fe;
        fe.settings().set_int(c.key, c.stored);
        open_panel(fe);
        fe.frames(1);
        EXPECT_FLOAT_EQ(volumes().music, c.music);
        EXPECT_FLOAT_EQ(volumes().effects, c.effects);
        // The slider has to show the corrected value too, not the raw stored one: 250 or INT_MAX
        // appears as 100.
        EXPECT_FLOAT_EQ(fe.component<platform::Slider>(kBox + "/MusicSlider").value, c.music * 100);
        EXPECT_EQ(GameSettings::control_scheme(), c.scheme);
        EXPECT_EQ(fe.engine.module<platform::Renderer>()->quality(), c.quality) << "applied when the settings start";
    }
}

// Presses one button per case and checks both the number stored and the marks of the whole group,
// then checks that quality and control type change without a reload.
TEST(SettingsPanel, ChoicesAreStoredAndMarked) {
    struct Case {
        const char* button;
        const char* key;
        int stored;
        const char* row;
    };
    for (Case c : {Case{"Wheel", GameSettings::kControlSchemeKey, 0, "Wheel"}, Case{"Tilt", GameSettings::kControlSchemeKey, 2, "Tilt"},
                   Case{"Low", GameSettings::kGraphicsQualityKey, 0, "Low"}, Case{"High", GameSettings::kGraphicsQualityKey, 2, "High"}}) {
        SCOPED_TRACE(c.button);
        test::FrontEnd fe;
        open_panel(fe);
        fe.press(kBox + "/" + c.button);
        // The fallback -1 is no valid choice, so a key that was never written fails the
        // comparison.
        EXPECT_EQ(fe.settings().get_int(c.key, -1), c.stored);
        // Wrapping one side in std::string compares the text of the keys, not their addresses.
        bool scheme = std::string(c.key) == GameSettings::kControlSchemeKey;
        // Walks the other options of the same group as well, so a mark left on the previous choice
        // fails just as a missing one does.
        for (const char* option : scheme ? std::vector<const char*>{"Wheel", "Buttons", "Tilt"}
                                         : std::vector<const char*>{"Low", "Medium", "High"})
            EXPECT_EQ(fe.active(kBox + "/" + option + "/Mark"), std::string(option) == c.row) << option;
    }
    test::FrontEnd fe;
    open_panel(fe);
    fe.press(kBox + "/Medium");
    EXPECT_EQ(fe.engine.module<platform::Renderer>()->quality(), platform::RenderQuality::Medium) << "applied at once";
    fe.press(kBox + "/Tilt");
    // Tilt is stored as 2 but reported here as 3: the panel's key and the game's control type
    // number the schemes differently, so the two must not be interchanged.
    EXPECT_EQ(GameSettings::control_type(), 3) << "in the numbers of the game's own key";
}

TEST(SettingsPanel, ALevelChosenOnTheCommandLineHoldsUntilThePlayerPicksOne) {
    test::FrontEnd fe;
    // Low is stored first so that there is something to override the flag; with no level set
    // beforehand a stored low does reach the renderer.
    fe.settings().set_int(GameSettings::kGraphicsQualityKey, 0);
    auto* renderer = fe.engine.module<platform::Renderer>();
    renderer->set_quality(platform::RenderQuality::Medium);  // what --quality medium does before the first scene
    open_panel(fe);
    EXPECT_EQ(renderer->quality(), platform::RenderQuality::Medium) << "the stored low does not override the flag";
    fe.press(kBox + "/High");
    EXPECT_EQ(renderer->quality(), platform::RenderQuality::High) << "the player's own pick applies at once";
}

TEST(SettingsPanel, OpensOverTheMenuBlocksPressesBelowAndCloses) {
    // The city tile lies under the panel.
    const platform::Vec2 city_tile{205, 317};
    {
        // Proves that the point really hits the tile. Without this, a tap that missed would also
        // satisfy the check below that the panel blocks it.
        test::FrontEnd fe;
        fe.load("mainmenu");
        tap(fe, city_tile);
        EXPECT_TRUE(fe.active("Canvas/CityModes")) << "the tap reaches the tile when no panel covers it";
    }
    struct Case {
        const char* name;
        std::function<void(test::FrontEnd&)> close;
    };
    std::vector<Case> cases = {
        {"escape", [](test::FrontEnd& fe) {
             auto* input = fe.engine.module<platform::Input>();
             // Held for one frame and then released, so that the key is up again before the later
             // taps.
             input->script_key(platform::Key::Escape, true);
             fe.frames(1);
             input->script_key(platform::Key::Escape, false);
             fe.frames(1);
         }},
        {"close button", [](test::FrontEnd& fe) { fe.press(kBox + "/Close"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FrontEnd fe;
        open_panel(fe);
        tap(fe, city_tile);
        EXPECT_FALSE(fe.active("Canvas/CityModes")) << "the panel takes the tap";
        EXPECT_TRUE(fe.active(kPanel));
        // A tap a quarter of the way along the music slider sets it there.
        tap(fe, {358, 190});
        // The touch point is in whole pixels, hence the tolerance of one: 24, 25 and 26 pass,
        // while the fallback -1 shows that the tap never reached the slider.
        EXPECT_NEAR(fe.settings().get_int(GameSettings::kMusicVolumeKey, -1), 25, 1);
        c.close(fe);
        EXPECT_FALSE(fe.active(kPanel));
        // The same point that was blocked a moment ago, so the only difference is that the panel
        // has closed.
        tap(fe, city_tile);
        EXPECT_TRUE(fe.active("Canvas/CityModes")) << "the menu answers again";
    }
}


// Lines of the log since `cursor` that contain `piece`.
int lines_with(platform::LogCursor& cursor, const std::string& piece) {
    int n = 0;
    for (const auto& line : platform::log_lines_since(cursor))
        if (line.text.find(piece) != std::string::npos) ++n;
    return n;
}

// Runs a table of stored values, some of the wrong type or out of range, and checks both the value
// in force and the number of log lines about it. Text that names or spells a valid value, such as
// "tilt" or "3", is accepted without a line.
TEST(PlayerSettings, BadStoredValuesApplyAsTheNearestValidOneWithOneInformationLine) {
    using Stored = std::variant<int, float, std::string>;
    using Read = std::function<float(test::FrontEnd&)>;
    // The readers share one signature and return float, so that a single expected column serves
    // sensitivities, enum numbers and on/off flags (1 or 0).
    Read tilt = [](test::FrontEnd&) { return GameSettings::tilt_sensitivity(); };
    Read music_source = [](test::FrontEnd&) { return volumes().music; };
    Read scheme = [](test::FrontEnd&) { return static_cast<float>(GameSettings::control_type()); };
    Read quality = [](test::FrontEnd& fe) { return static_cast<float>(fe.engine.module<platform::Renderer>()->quality()); };
    Read fps = [](test::FrontEnd& fe) { return static_cast<float>(fe.engine.module<platform::Application>()->frame_pacing().max_fps); };
    Read vsync = [](test::FrontEnd& fe) { return fe.engine.module<platform::Application>()->frame_pacing().vsync ? 1.0f : 0.0f; };
    Read full = [](test::FrontEnd& fe) { return fe.engine.module<platform::Application>()->resolution().fullscreen ? 1.0f : 0.0f; };
    Read text = [](test::FrontEnd& fe) { return fe.engine.module<platform::UiSystem>()->text_scale(); };
    struct Case {
        const char* key;
        // The alternative held also decides how the value is stored: 9 goes in as an int, 1e9f as
        // a float and "loud" as a string.
        Stored stored;
        Read applied;
        float expected;
        const char* line;  // the information line's subject, or nullptr when the value is good
    };
    // Numbers go to the nearest valid value: tilt sensitivity -5 becomes 0.5 and 1e9 becomes 4.
    // Values with no nearest one fall back, so NaN gives 2 and "huge" gives text scale 1. A
    // control scheme of 1.6 rounds to 2, which is Tilt and reads as control type 3, and is still
    // reported because it had to be changed.
    const Case cases[] = {
        {GameSettings::kMusicVolumeKey, 1e9f, music_source, 1, "stored music volume"},
        {GameSettings::kMusicVolumeKey, std::string("loud"), music_source, 1, "stored music volume"},
        {GameSettings::kTiltSensitivityKey, -5, tilt, 0.5f, "stored tilt sensitivity"},
        {GameSettings::kTiltSensitivityKey, 1e9f, tilt, 4, "stored tilt sensitivity"},
        {GameSettings::kTiltSensitivityKey, NAN, tilt, 2, "stored tilt sensitivity"},
        {GameSettings::kTiltSensitivityKey, std::string("3"), tilt, 3, nullptr},
        {GameSettings::kControlSchemeKey, std::string("tilt"), scheme, 3, nullptr},
        {GameSettings::kControlSchemeKey, std::string("sideways"), scheme, 1, "stored control scheme"},
        {GameSettings::kControlSchemeKey, 1.6f, scheme, 3, "stored control scheme"},
        {GameSettings::kGraphicsQualityKey, std::string("medium"), quality, 1, nullptr},
        {GameSettings::kGraphicsQualityKey, std::string("ultra"), quality, 2, "stored graphics quality"},
        {GameSettings::kFrameCapKey, 9, fps, 0, "stored frame-rate cap"},
        {GameSettings::kFrameCapKey, -1, fps, 30, "stored frame-rate cap"},
        {GameSettings::kVSyncKey, 0, vsync, 0, nullptr},
        {GameSettings::kVSyncKey, -3, vsync, 0, "stored vsync"},
        {GameSettings::kFullscreenKey, 5, full, 1, "stored full screen"},
        {GameSettings::kTextSizeKey, 7, text, 1.2f, "stored text size"},
        {GameSettings::kTextSizeKey, std::string("huge"), text, 1, "stored text size"},
    };
    for (const Case& c : cases) {
        // The branch is chosen at compile time because std::to_string takes no std::string; both
        // branches return std::string, as std::visit needs one result type.
        std::string shown = std::visit([](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return "\"" + v + "\"";
            else return std::to_string(v);
        }, c.stored);
        SCOPED_TRACE(std::string(c.key) + " = " + shown);
        test::FrontEnd fe;
        // Writes through the setter that matches the held type, so a setting can meet a value of a
        // type it does not itself use.
        std::visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int>) fe.settings().set_int(c.key, v);
            else if constexpr (std::is_same_v<T, float>) fe.settings().set_float(c.key, v);
            else fe.settings().set_string(c.key, v);
        }, c.stored);
        // Taken after storing and before the panel opens, so that lines logged by earlier cases or
        // by the set-up are not counted.
        platform::LogCursor cursor = platform::log_cursor_now();
        open_panel(fe);  // the settings start with the menu; the panel reads them again
        fe.frames(3);
        // Read before the lines are counted, so a message caused by this further read would push
        // the count above one.
        EXPECT_FLOAT_EQ(c.applied(fe), c.expected);
        // A good value has no subject to look for, so its key is searched for instead and must not
        // appear at all.
        EXPECT_EQ(lines_with(cursor, c.line ? c.line : c.key), c.line ? 1 : 0) << "one line however often it is read";
    }
}

TEST(PlayerSettings, DisplayChoicesAreAppliedAtOnceAndAgainInTheNextRun) {
    test::TempDir dir;
    // One set of checks for both runs, so that what holds right after the presses is exactly what
    // has to hold after a restart; the trace tells which of the two failed.
    auto check = [](test::FrontEnd& fe, const char* when) {
        SCOPED_TRACE(when);
        auto* app = fe.engine.module<platform::Application>();
        EXPECT_TRUE(app->resolution().fullscreen);
        EXPECT_EQ(app->frame_pacing().max_fps, 30);
        EXPECT_FALSE(app->frame_pacing().vsync);
        EXPECT_FLOAT_EQ(fe.engine.module<platform::UiSystem>()->text_scale(), 1.2f);
        // The application and the renderer number their levels separately: 2 here goes with Medium
        // there, and the loop at the end pairs 0 with Low and 5 with High.
        EXPECT_EQ(app->quality_level(), 2) << "the application's \"Medium\"";
        EXPECT_EQ(fe.engine.module<platform::Renderer>()->quality(), platform::RenderQuality::Medium);
        EXPECT_FLOAT_EQ(GameSettings::tilt_sensitivity(), 3);
        for (const char* mark : {"Fullscreen", "Cap30", "VSyncOff", "Large", "Medium"})
            EXPECT_TRUE(fe.active(kBox + "/" + mark + "/Mark")) << mark;
    };
    {
        test::FrontEnd fe(dir.path());
        open_panel(fe);
        for (const char* button : {"Fullscreen", "Cap30", "VSyncOff", "Large", "Medium"}) fe.press(kBox + "/" + button);
        // The slider moves in steps of half a unit of sensitivity: 6 on it is the 3 that check
        // expects.
        fe.component<platform::Slider>(kBox + "/TiltSlider").set_value(6);
        check(fe, "at once");
    }
    test::FrontEnd fe(dir.path());
    open_panel(fe);
    check(fe, "in the next run");
    // The renderer follows the application's levels, whoever picks one there.
    for (auto [level, quality] : {std::pair{0, platform::RenderQuality::Low}, std::pair{5, platform::RenderQuality::High}}) {
        // Only the application is told; the renderer is then read without a frame in between, so
        // it has to follow within the call.
        fe.engine.module<platform::Application>()->set_quality_level(level);
        EXPECT_EQ(fe.engine.module<platform::Renderer>()->quality(), quality) << "level " << level;
    }
}


// Walks several routes through the scenes and checks after each load that exactly one settings
// component lives and that it is the one the static instance points to.
TEST(PlayerSettings, OneLiveInstanceAcrossScenesWhereverTheRunStarts) {
    struct Case {
        const char* name;
        bool services_first;  // as --mode brings them before the first scene
        std::vector<const char*> scenes;
        bool services;        // the shared services come up on the way
    };
    // The second route loads gameplay twice to cover a scene replacing itself, without the shared
    // services; the third has the services up before its first scene.
    const Case cases[] = {{"from the start-up screen", false, {"startup", "mainmenu", "levelselection", "gameplay", "mainmenu"}, true},
                          {"gameplay on its own", false, {"gameplay", "gameplay"}, false},
                          {"gameplay with a mode", true, {"gameplay", "mainmenu"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FrontEnd fe;
        // Stored before any scene or service exists, so the text scale of 1.2 can come only from
        // the settings applying it on start.
        fe.settings().set_int(GameSettings::kTextSizeKey, GameSettings::Large);
        fe.settings().set_int(GameSettings::kMusicVolumeKey, 40);
        if (c.services_first) fe.services();
        for (const char* scene : c.scenes) {
            SCOPED_TRACE(scene);
            fe.load(scene);
            fe.frames(2);
            auto live = fe.engine.find_components<GameSettings>();
            // Fatal, because the next line indexes the first element.
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0], GameSettings::instance.get());
            EXPECT_FLOAT_EQ(fe.engine.module<platform::UiSystem>()->text_scale(), 1.2f) << "applied wherever the run starts";
            if (!c.services) continue;
            // A copy of the services that met the live settings took nothing else with it.
            EXPECT_EQ(fe.engine.find_components<ModesSelection>().size(), 1u);
            EXPECT_TRUE(StoreScriptHandler::storeScript);
            EXPECT_TRUE(RewardedAdController::instance);
            EXPECT_TRUE(InterstitialAdController::instance);
            // Guarded because volumes() records a failure when there is no sound manager, and
            // because the factor 0.12 belongs to the driving scene alone.
            if (SoundManager::_SoundManager && std::string(scene) == "gameplay") {
                EXPECT_NEAR(volumes().music, 0.12f * 0.40f, 1e-6) << "the stored volume on the drive's music";
            }
        }
    }
}

TEST(PlayerSettings, TheCameraViewChosenWhileDrivingIsTheFirstViewNextTime) {
    test::TempDir dir;
    auto camera = [](test::FrontEnd& fe) -> CameraManager& {
        auto* cm = fe.engine.find_component<CameraManager>(true);
        EXPECT_TRUE(cm);
        return *cm;
    };
    {
        test::FrontEnd fe(dir.path());
        fe.load("gameplay");
        fe.frames(2);
        EXPECT_EQ(camera(fe).currentCam, 0) << "the chase view when none was chosen";
        // Two steps take the view from 0 to 2, a number that cannot be mistaken for the default in
        // the next run.
        camera(fe).NextCam();
        camera(fe).NextCam();
        fe.frames(1);
        EXPECT_EQ(fe.settings().get_int(GameSettings::kCameraViewKey, -1), 2);
    }
    test::FrontEnd fe(dir.path());
    fe.load("gameplay");
    fe.frames(2);
    EXPECT_EQ(camera(fe).currentCam, 2);
    // 12 lies past the end of the list and has to come back as its last index, 2; used unchecked,
    // it would index beyond the cameras.
    fe.settings().set_int(GameSettings::kCameraViewKey, 12);
    fe.load("gameplay");
    fe.frames(2);
    EXPECT_EQ(camera(fe).currentCam, 2) << "a view beyond the list reads as the last";
}

}  // namespace
