/*
 * Checks sound playback and clip loading against a silent audio backend, so results are read as
 * positions, gains and voice counts rather than heard. Time moves only when a test steps the
 * engine, which makes the positions predictable. One fixture supplies the engine, the audio system
 * and sources with clips of exact length; a second builds on it with a temporary content folder in
 * which real sound files are written. The clip tests cover built-in synthesised sounds, files on
 * disk and the errors that reach a scene's author.
 */
#include "platform/audio/audio.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using platform::AudioClip;
using platform::AudioSource;
using platform::AudioSystem;

namespace {

// A clip of `seconds` of a quiet tone, made here so that lengths are exact.
std::shared_ptr<AudioClip> tone(float seconds, std::string name = "test/tone") {
    auto c = std::make_shared<AudioClip>();
    c->name = std::move(name);
    // At 1000 samples a second one sample is one millisecond, so 1.0 s is exactly 1000 samples.
    // They all hold the same value, since the tests look at positions and gains, not at the
    // waveform.
    c->sample_rate = 1000;
    c->samples.assign(static_cast<std::size_t>(seconds * 1000), 1000);
    return c;
}

// The engine is declared before audio because audio's initialiser adds a module to it; the
// constructor body, with the type registration, runs after both.
struct AudioTest : ::testing::Test {
    AudioTest() {
        platform::register_audio_types();
        platform::log_set_echo(false);
    }
    platform::Engine engine;
    AudioSystem& audio = engine.add_module<AudioSystem>(platform::AudioBackendKind::Silent);

    AudioSource& source(const std::string& name, float seconds, bool play_on_awake = false) {
        auto& o = engine.create_object(name);
        // Switched off while it is set up, so that the clip and play_on_awake are in place when
        // the object is switched on. A component added to an active object would wake before it
        // had a clip.
        o.set_active(false);
        auto& s = o.add_component<AudioSource>();
        s.clip = platform::Asset<AudioClip>("test/" + name, tone(seconds, "test/" + name));
        s.play_on_awake = play_on_awake;
        o.set_active(true);
        return s;
    }
    void seconds(float s, float dt = 0.1f) {
        // Rounded rather than cut, so a quotient just under a whole number does not lose a step:
        // 0.5 s at 0.1 s is 5 steps.
        for (int i = 0, n = static_cast<int>(std::lround(s / dt)); i < n; ++i) engine.step_frame(dt);
    }
};

TEST_F(AudioTest, SourceStatesFollowPlayPauseStopAndTheClipsLength) {
    AudioSource& s = source("Beep", 1.0f);
    EXPECT_TRUE(audio.silent());
    EXPECT_FALSE(s.is_playing());
    s.play();
    EXPECT_TRUE(s.is_playing());
    seconds(0.5f);
    EXPECT_NEAR(s.time(), 0.5f, 1e-4);
    s.pause();
    seconds(0.3f);
    EXPECT_FALSE(s.is_playing());
    EXPECT_TRUE(s.is_paused());
    EXPECT_NEAR(s.time(), 0.5f, 1e-4) << "paused time stands still";
    s.unpause();
    // 0.5 s before the pause and 0.3 s now make 0.8 s of a 1 s clip; the next 0.3 s passes its
    // end.
    seconds(0.3f);
    EXPECT_TRUE(s.is_playing());
    seconds(0.3f);
    EXPECT_FALSE(s.is_playing()) << "a clip that is not looped ends";
    EXPECT_TRUE(audio.voices().empty());

    s.loop = true;
    s.pitch = 2;
    s.play();
    // 1.3 s at pitch 2 covers 2.6 s of sound; two full passes of the 1 s clip leave 0.6.
    seconds(1.3f);
    EXPECT_TRUE(s.is_playing()) << "looped";
    EXPECT_NEAR(s.time(), 0.6f, 1e-3) << "twice as fast, wrapped";
    s.play();
    EXPECT_EQ(s.time(), 0) << "play starts again from the beginning";
    // Playing again replaces the main voice instead of adding a second one.
    EXPECT_EQ(audio.voices().size(), 1u);
    s.stop();
    EXPECT_FALSE(s.is_playing());

    // Time scale does not slow sounds down: a paused game keeps its music.
    s.pitch = 1;
    s.play();
    // If sound followed the scaled time, 0.4 s of frames would move it by only 0.004 s.
    engine.set_time_scale(0.01f);
    seconds(0.4f);
    EXPECT_NEAR(s.time(), 0.4f, 1e-3);
}

TEST_F(AudioTest, PlayOnAwakeSwitchingOffAndRemoval) {
    AudioSource& music = source("Music", 5.0f, true);
    EXPECT_TRUE(music.is_playing()) << "plays when switched on";
    music.object().set_active(false);
    EXPECT_FALSE(music.is_playing());
    EXPECT_TRUE(audio.voices().empty());
    music.object().set_active(true);
    EXPECT_TRUE(music.is_playing()) << "and again each time";
    music.play_one_shot();
    // The clip lasts 5 s and only 0.2 s pass, so an empty voice list comes from the removal, not
    // from the sounds ending.
    engine.destroy(music.object());
    seconds(0.2f);
    EXPECT_TRUE(audio.voices().empty()) << "a removed source leaves nothing playing";

    AudioSource& quiet = source("Quiet", 1.0f, false);
    EXPECT_FALSE(quiet.is_playing());
}

TEST_F(AudioTest, OneShotsOverlapAndEndOnTheirOwn) {
    AudioSource& s = source("Horn", 1.0f);
    s.play_one_shot();
    seconds(0.4f);
    // Started 0.4 s after the first. The second argument is the volume of this one sound and shows
    // up as its voice's gain; voices are listed in the order they were started.
    s.play_one_shot(platform::Asset<AudioClip>("test/long", tone(3.0f, "test/long")), 0.5f);
    s.play_one_shot();
    EXPECT_EQ(s.one_shots_playing(), 3);
    EXPECT_FALSE(s.is_playing()) << "one-shots are not the main sound";
    auto voices = audio.voices();
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_NEAR(voices[0].position, 0.4f, 1e-4);
    EXPECT_EQ(voices[1].clip, "test/long");
    EXPECT_FLOAT_EQ(voices[1].gain, 0.5f);
    // The first one-shot would now be at 1.1 s of its 1 s clip and is gone; the other two are at
    // 0.7 s.
    seconds(0.7f);
    EXPECT_EQ(s.one_shots_playing(), 2) << "the first has ended";
    s.play();
    s.stop();
    EXPECT_EQ(s.one_shots_playing(), 0) << "stop silences the one-shots too";
}

TEST_F(AudioTest, GainIsSourceVolumeDistanceAndListenerVolume) {
    auto& ear = engine.create_object("Camera");
    ear.add_component<platform::AudioListener>();
    // Ten seconds outlast the eight short steps below, so the voice cannot end in the middle of
    // the table.
    AudioSource& s = source("Siren", 10.0f);
    s.volume = 0.8f;
    s.play();
    struct Case {
        float listener_volume;
        float blend;
        platform::Vec3 at;
        bool mute;
        float gain;
    };
    // The gain is volume x listener volume x a mix of 1 and the distance falloff, weighted by the
    // blend. With blend 0.5 at 10 m that is 0.8 x (0.5 x 1 + 0.5 x 0.1) = 0.44. Beyond 500 m the
    // falloff stays at 1/500, so 0.8 / 500 = 0.0016.
    const Case cases[] = {
        {1, 0, {0, 0, 0}, false, 0.8f},
        {0.5f, 0, {50, 0, 0}, false, 0.4f},    // flat: distance does not matter
        {1, 1, {0, 0, 0.5f}, false, 0.8f},     // inside min_distance
        {1, 1, {0, 0, 10}, false, 0.08f},      // 1 / 10
        {1, 0.5f, {0, 0, 10}, false, 0.44f},   // halfway between flat and positioned
        {1, 1, {0, 0, 1000}, false, 0.0016f},  // no quieter beyond max_distance (500)
        {0, 0, {0, 0, 0}, false, 0},
        {1, 0, {0, 0, 0}, true, 0},
    };
    for (const auto& c : cases) {
        audio.set_listener_volume(c.listener_volume);
        s.spatial_blend = c.blend;
        s.mute = c.mute;
        s.object().set_position(c.at);
        engine.step_frame(0.01f);
        // A muted or inaudible source keeps its voice, at gain 0, so there is one voice in each
        // case.
        ASSERT_EQ(audio.voices().size(), 1u);
        EXPECT_NEAR(audio.voices()[0].gain, c.gain, 1e-5) << "blend " << c.blend << " at z " << c.at.z;
    }
    ear.get_component<platform::AudioListener>()->set_volume(7);
    EXPECT_EQ(audio.listener_volume(), 1) << "limited to 0..1";
}

TEST(AudioClips, SynthesisedClipsExistAndLoopWhereTheyShould) {
    for (auto name : platform::synth_clip_names()) {
        auto c = platform::load_audio_clip("synth/" + std::string(name));
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(c->channels, 1);
        EXPECT_GT(c->length(), 0.02f) << name;
        EXPECT_LE(c->length(), 8.0f) << name;
        int peak = 0;
        // Widened to int first, because the absolute value of -32768 does not fit in 16 bits.
        for (auto v : c->samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 8000) << name << " is audible";
        EXPECT_LT(peak, 32767) << name << " does not clip";
        // A second load must give back the same clip, not an equal copy.
        EXPECT_EQ(platform::load_audio_clip("synth/" + std::string(name)), c) << "made once";
    }
    // Loops must join without a click: from the last sample to the first is no bigger a step
    // than any step inside the clip.
    for (const char* name : {"engine", "horn", "music_menu", "music_drive"}) {
        auto c = platform::load_audio_clip(std::string("synth/") + name);
        // For samples 0, 5, 10, 5 the largest inner step is 5, and the step from the last back to
        // the first is also 5, which passes.
        int largest = 0;
        for (std::size_t i = 0; i + 1 < c->samples.size(); ++i)
            largest = std::max(largest, std::abs(c->samples[i + 1] - c->samples[i]));
        EXPECT_LE(std::abs(c->samples.front() - c->samples.back()), largest) << name;
    }
    EXPECT_NEAR(platform::load_audio_clip("synth/music_drive")->length(), 8.0f, 1e-3);
    std::string error;
    // An unknown name gives no clip, and the message lists the names that do exist.
    EXPECT_FALSE(platform::load_audio_clip("synth/kazoo", &error));
    EXPECT_NE(error.find("there are click"), std::string::npos) << error;
}

// The test's name is part of the folder name, so the tests of this fixture do not share or delete
// each other's files. The destructor removes the folder before the base fixture's engine goes.
struct SoundFiles : AudioTest {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kerbside-audio-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    SoundFiles() {
        std::filesystem::create_directories(dir / "sounds");
        engine.set_content_dir(dir);
    }
    ~SoundFiles() override { std::filesystem::remove_all(dir); }
    // Returns void because ASSERT_TRUE needs that; a failure here leaves only this helper, and the
    // calling test goes on.
    void write(const std::string& name, int format, int channels, int frames) {
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = channels;
        info.format = format;
        std::string file = (dir / "sounds" / name).string();
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        std::vector<float> data(static_cast<std::size_t>(frames * channels));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
        // The count is in frames, not values: 22050 stereo frames take 44100 interleaved floats.
        sf_writef_float(f, data.data(), frames);
        sf_close(f);
    }
};

TEST_F(SoundFiles, WavAndOggFilesLoadAsSixteenBitAndScenesReferToThem) {
    // 2205 frames at 22050 a second are 0.1 s; the 22050 frames below are 1 s.
    write("blip.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2205);
    write("wind.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050);
    auto wav = platform::load_audio_clip("sounds/blip.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sample_rate, 22050);
    EXPECT_NEAR(wav->length(), 0.1f, 1e-4);
    auto ogg = platform::load_audio_clip("sounds/wind");
    ASSERT_TRUE(ogg) << "found without its extension";
    EXPECT_EQ(ogg->channels, 2);
    EXPECT_NEAR(ogg->length(), 1.0f, 0.01f);

    auto err = engine.add_scene_text(R"({"objects": [
      {"name": "Car", "components": [{"type": "AudioSource", "fields": {"clip": "sounds/blip.wav", "loop": true}}]},
      {"name": "Menu", "components": [{"type": "AudioSource", "fields": {"clip": "synth/music_menu", "volume": 0.12}}]}
    ]})", "sounds.json");
    ASSERT_FALSE(err) << err->message();
    EXPECT_EQ(audio.voices().size(), 2u) << "both play on awake";
    EXPECT_EQ(audio.voices()[1].clip, "synth/music_menu");
    EXPECT_FLOAT_EQ(audio.voices()[1].gain, 0.12f);
}

TEST_F(SoundFiles, BadSoundFilesAreReportedWithTheFileAndThePlace) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // clip is loaded.
    std::ofstream(dir / "sounds" / "fake.wav") << "not a sound";
    write("quad.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 100);
    struct Case {
        const char* clip;
        const char* says;
    };
    for (auto [clip, says] : {Case{"sounds/missing.wav", "no such file"}, Case{"sounds/fake.wav", "fake.wav"},
                              Case{"sounds/quad.wav", "mono or stereo only"}, Case{"synth/nothing", "no synthesised clip"}}) {
        std::string scene = R"({"objects": [{"name": "S", "components": [{"type": "AudioSource", "fields": {"clip": ")" +
                            std::string(clip) + R"("}}]}]})";
        auto err = engine.add_scene_text(scene, "level.json");
        ASSERT_TRUE(err) << clip;
        // The error points at the scene and the field that names the clip, while the problem text
        // tells what is wrong with the sound itself.
        EXPECT_EQ(err->file, "level.json");
        EXPECT_EQ(err->place, "/objects/0/components/0/fields/clip");
        EXPECT_NE(err->problem.find(says), std::string::npos) << err->problem;
    }
    // Changing the clip by operation keeps the old one and logs the reason.
    AudioSource& s = source("Kept", 1.0f);
    // Taken just before the call, so the one line counted below comes from set_clip and not from
    // the setup.
    auto cursor = platform::log_cursor_now();
    s.set_clip("sounds/missing.wav");
    EXPECT_EQ(s.clip.path(), "test/Kept");
    auto lines = platform::log_lines_since(cursor);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("Kept"), std::string::npos) << lines[0].text;
}

}  // namespace
