/*
 * Loads the project's own demo scene and plays it by touch, checking that each action shows up in
 * the status label, the audio voices or the listener volume. The steps share one loaded scene, so
 * later checks lean on the state left by earlier ones: the locked button is proved inert by the
 * label still showing the previous press.
 */
#include "platform/audio/audio.hpp"
#include "tests/ui/ui_fixture.hpp"

namespace {

struct DemoScene : test::UiWorld {
    DemoScene() {
        // The audio member is initialised before this body runs, so its module already exists
        // here.
        platform::register_audio_types();
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    }
    platform::AudioSystem& audio = engine.add_module<platform::AudioSystem>();
    std::string status() { return object("DemoCanvas/Status").get_component<platform::Text>()->text; }
};

TEST_F(DemoScene, LoadsDrawsAndAnswersTouches) {
    // Taken before the load, so errors logged while loading count as well.
    auto cursor = platform::log_cursor_now();
    auto err = engine.load_scene_file_now(std::string(KERBSIDE_SOURCE_CONTENT) + "/scenes/ui-demo.json", "ui-demo");
    ASSERT_FALSE(err) << err->message();
    frame();
    EXPECT_GT(ui.last_draw().triangles, 500);
    ASSERT_EQ(audio.voices().size(), 1u) << "the menu music plays on awake";

    tap(center("DemoCanvas/Menu/Play"));
    EXPECT_EQ(status(), "Play was pressed");
    EXPECT_EQ(audio.voices().size(), 2u) << "with a click";
    tap(center("DemoCanvas/Menu/Locked"));
    EXPECT_EQ(status(), "Play was pressed") << "the locked button does nothing";

    touch(1, center("DemoCanvas/Gas"), true);
    frame();
    EXPECT_EQ(status(), "Throttle held");
    touch(1, center("DemoCanvas/Gas"), false);
    frame();
    EXPECT_EQ(status(), "Throttle released");

    tap(center("DemoCanvas/SoundOff"));
    EXPECT_EQ(audio.listener_volume(), 0);
    for (const auto& line : platform::log_lines_since(cursor))
        EXPECT_NE(line.level, platform::LogLevel::error) << line.text;
}

}  // namespace
