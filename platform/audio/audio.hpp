#pragma once
// Sound: clips (16-bit PCM read from WAV or OGG files under content/, or synthesised in code),
// sources on scene objects, and one listener with the engine-wide volume. The AudioSystem
// module plays them through OpenAL Soft, or through a silent backend that keeps exactly the
// same state (headless runs, no sound device, tests), so tests can ask what plays and how loud.
#include "platform/core/core.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A sound in memory.
struct AudioClip {
    std::string name;                   // the path it was loaded by ("sounds/horn.wav", "synth/horn")
    int channels = 1;                   // 1 (mono, can be positioned in 3D) or 2
    int sample_rate = 44100;            // frames per second
    std::vector<std::int16_t> samples;  // interleaved by channel

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    float length() const { return sample_rate > 0 ? static_cast<float>(frames()) / static_cast<float>(sample_rate) : 0; }
};

// A clip by path, loaded once and shared: "synth/<name>" for a clip made in code, otherwise a
// WAV or OGG file under the content folder ("sounds/horn.wav"; without an extension .wav and
// then .ogg are tried). nullptr, with `error` saying why, when there is no such clip.
std::shared_ptr<AudioClip> load_audio_clip(const std::string& path, std::string* error = nullptr);

// The clips made in code: click, tick, beep, coin, chime, horn, engine (a one-second loop to
// pitch with the revs), crash, jingle_win, jingle_lose, music_menu and music_drive (8 s loops).
std::span<const std::string_view> synth_clip_names();
std::shared_ptr<AudioClip> synthesise_clip(std::string_view name);  // nullptr for an unknown name

class AudioSystem;

// Plays clips from its object. A flat source (spatial_blend 0) sounds the same everywhere; a
// positioned one (1) gets quieter with distance from the listener and is panned towards it.
class AudioSource : public Component {
public:
    Asset<AudioClip> clip;
    float volume = 1;           // 0..1
    float pitch = 1;            // playback speed, 1 as recorded; 2 is an octave up and twice as fast
    bool loop = false;
    bool play_on_awake = true;  // plays the clip each time the source is switched on
    float spatial_blend = 0;    // 0 flat .. 1 positioned
    float min_distance = 1;     // metres within which a positioned sound is at full volume
    float max_distance = 500;   // metres beyond which it gets no quieter
    bool mute = false;

    // The main sound: play starts the clip from its beginning (again, when already playing).
    void play();
    void stop();     // the main sound and this source's one-shots
    void pause();    // all of this source's sounds, until unpause
    void unpause();
    // The clip once more, on top of whatever this source plays; several can overlap.
    void play_one_shot();
    void play_one_shot(const Asset<AudioClip>& clip, float volume_scale = 1);
    bool is_playing() const;  // the main sound is playing (not paused, not finished)
    bool is_paused() const;
    float time() const;       // seconds into the main sound's clip
    int one_shots_playing() const;
    // Changes the clip by path (an operation for scene-bound calls); stops the main sound.
    void set_clip(std::string path);

    static void reflect(TypeBuilder<AudioSource>& t);
    void on_enable() override;
    void on_disable() override;

private:
    AudioSystem* system() const;
    bool playing_op() { return is_playing(); }
    std::uint64_t main_voice_ = 0;
};

// Where positioned sounds are heard from (usually on the camera). The volume is engine-wide
// and lasts across scene loads: AudioSystem::set_listener_volume, or this component's
// "set_volume" operation for scene-bound buttons.
class AudioListener : public Component {
public:
    void set_volume(float volume);
    float volume() const;

    static void reflect(TypeBuilder<AudioListener>& t);
    void on_enable() override;
};

enum class AudioBackendKind {
    Silent,  // keeps the state, plays nothing
    Device   // OpenAL Soft on the default device; silent when there is none
};

// One sound being played, as the module sees it.
struct VoiceState {
    std::uint64_t id = 0;
    const AudioSource* source = nullptr;
    std::string clip;
    bool one_shot = false;
    bool loop = false;
    bool paused = false;
    float position = 0;  // seconds into the clip
    float gain = 0;      // what is heard: source volume x one-shot scale x distance x listener volume
    float pitch = 1;
};

class AudioBackend;

class AudioSystem final : public EngineModule {
public:
    explicit AudioSystem(AudioBackendKind kind = AudioBackendKind::Silent);
    ~AudioSystem() override;

    // True when nothing is heard (the silent backend, or no device could be opened).
    bool silent() const;
    // The engine-wide volume, 0..1 (1 at start).
    void set_listener_volume(float volume);
    float listener_volume() const { return listener_volume_; }
    // Everything playing or paused now, oldest first; gains as of the last update.
    std::vector<VoiceState> voices() const;

    void begin_frame() override;
    void end_frame() override;

    // Used by AudioSource and AudioListener.
    std::uint64_t start(AudioSource& source, std::shared_ptr<AudioClip> clip, bool one_shot, float volume_scale);
    void stop_voice(std::uint64_t id);
    void stop_all(const AudioSource& source);
    void pause_all(const AudioSource& source, bool paused);
    const VoiceState* voice(std::uint64_t id) const;
    int one_shots(const AudioSource& source) const;
    void set_listener(AudioListener& listener) { listener_ = Ref<AudioListener>(&listener); }

private:
    struct Voice;
    void update_voice(Voice& v);
    std::unique_ptr<AudioBackend> backend_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::uint64_t next_id_ = 1;
    float listener_volume_ = 1;
    Ref<AudioListener> listener_;
};

// Registers AudioSource and AudioListener and the loader of AudioClip fields.
void register_audio_types();

}  // namespace platform
