/*
 * Tracks each sound as a voice and works out its position, gain and pan here, leaving the backend
 * to make it audible. AudioSource calls reach start(), which adds a voice; begin_frame() then
 * advances positions and drops finished voices, and end_frame() passes the sources' current fields
 * on to the backend. Because time is counted here, sounds last equally long with the silent
 * backend. Sources hold a voice id rather than a pointer, and 0 stands for no voice.
 */
#include "platform/audio/backend.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

// `state` is what callers get to see, and its source pointer is only compared by address here.
// `source` is the reference that turns empty when the component goes, and `clip` keeps the samples
// alive as long as the voice.
struct AudioSystem::Voice {
    VoiceState state;
    Ref<AudioSource> source;
    std::shared_ptr<AudioClip> clip;
    float volume_scale = 1;
    std::uint32_t backend = 0;  // 0: no backend voice (none was free)
};

// A failed device falls through to the silent backend, so backend_ is set after construction and
// the other methods use it without a check.
AudioSystem::AudioSystem(AudioBackendKind kind) {
    if (kind == AudioBackendKind::Device) {
        std::string error;
        backend_ = make_openal_backend(error);
        if (!backend_) log_info("audio: {}; the game plays silently", error);
    }
    if (!backend_) backend_ = make_silent_backend();
}

AudioSystem::~AudioSystem() {
    for (auto& v : voices_)
        if (v->backend) backend_->stop(v->backend);
}

bool AudioSystem::silent() const { return backend_->silent(); }

void AudioSystem::set_listener_volume(float volume) {
    listener_volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
    for (auto& v : voices_) update_voice(*v);
}

std::vector<VoiceState> AudioSystem::voices() const {
    std::vector<VoiceState> out;
    out.reserve(voices_.size());
    for (const auto& v : voices_) out.push_back(v->state);
    return out;
}

const VoiceState* AudioSystem::voice(std::uint64_t id) const {
    for (const auto& v : voices_)
        if (v->state.id == id) return &v->state;
    return nullptr;
}

int AudioSystem::one_shots(const AudioSource& source) const {
    int n = 0;
    for (const auto& v : voices_)
        if (v->state.source == &source && v->state.one_shot) ++n;
    return n;
}

// Returns 0 and adds nothing for a missing or empty clip. When the backend has no free voice the
// sound is still tracked with backend 0, so it counts as playing and ends on time though nobody
// hears it.
std::uint64_t AudioSystem::start(AudioSource& source, std::shared_ptr<AudioClip> clip, bool one_shot, float volume_scale) {
    if (!clip || clip->frames() == 0) return 0;
    auto v = std::make_unique<Voice>();
    v->state.id = next_id_++;
    v->state.source = &source;
    v->state.clip = clip->name;
    v->state.one_shot = one_shot;
    v->state.loop = !one_shot && source.loop;
    v->source = Ref<AudioSource>(&source);
    v->clip = std::move(clip);
    v->volume_scale = volume_scale;
    v->backend = backend_->start(v->clip, v->state.loop, 0);
    // The OpenAL backend starts a voice at gain 0, so the real gain and pan are set now instead of
    // waiting for end_frame().
    update_voice(*v);
    std::uint64_t id = v->state.id;
    voices_.push_back(std::move(v));
    return id;
}

void AudioSystem::stop_voice(std::uint64_t id) {
    std::erase_if(voices_, [&](const std::unique_ptr<Voice>& v) {
        if (v->state.id != id) return false;
        if (v->backend) backend_->stop(v->backend);
        return true;
    });
}

void AudioSystem::stop_all(const AudioSource& source) {
    std::erase_if(voices_, [&](const std::unique_ptr<Voice>& v) {
        if (v->state.source != &source) return false;
        if (v->backend) backend_->stop(v->backend);
        return true;
    });
}

// Voices already in the wanted state are skipped: alSourcePlay on a source that is playing would
// start it again from the beginning.
void AudioSystem::pause_all(const AudioSource& source, bool paused) {
    for (auto& v : voices_)
        if (v->state.source == &source && v->state.paused != paused) {
            v->state.paused = paused;
            if (v->backend) backend_->pause(v->backend, paused);
        }
}

// Gain is volume times one-shot scale times distance factor times listener volume. With
// min_distance 2, max_distance 50, distance 8 and blend 0.5, attenuation is 2 / 8 = 0.25 and the
// distance factor is 1 - 0.5 + 0.5 * 0.25 = 0.625.
void AudioSystem::update_voice(Voice& v) {
    AudioSource* s = v.source.get();
    if (!s) return;
    float gain = s->mute ? 0.0f : std::clamp(s->volume, 0.0f, 1.0f) * v.volume_scale;
    Vec3 pan{0, 0, 0};
    float blend = std::clamp(s->spatial_blend, 0.0f, 1.0f);
    if (blend > 0) {
        AudioListener* l = listener_.get();
        Vec3 ear = l ? l->object().position() : Vec3(0, 0, 0);
        Vec3 to = s->object().position() - ear;
        float d = glm::length(to);
        // The 0.01 floor keeps the division below away from zero, and far is raised to near
        // because std::clamp needs its lower bound not to exceed its upper one.
        float near = std::max(0.01f, s->min_distance), far = std::max(near, s->max_distance);
        // Inverse distance: full volume inside min_distance, no quieter beyond max_distance.
        float attenuation = near / std::clamp(d, near, far);
        gain *= 1 - blend + blend * attenuation;
        // At the listener's own position there is no direction to normalise, so the pan stays
        // centred. Without a listener the ear sits at the world origin and uses the world's axes.
        if (d > 1e-4f) {
            Vec3 local = l ? l->object().inverse_transform_direction(to / d) : to / d;
            pan = local * blend;
        }
    }
    v.state.gain = gain * listener_volume_;
    v.state.pitch = std::max(0.0f, s->pitch);
    v.state.loop = !v.state.one_shot && s->loop;
    if (v.backend) backend_->set(v.backend, v.state.gain, v.state.pitch, pan);
}

void AudioSystem::begin_frame() {
    // Sounds run on real time: pausing the game (time scale 0.01) leaves the music playing.
    float dt = Engine::exists() ? Engine::current().time().unscaled_delta : 0.0f;
    // Position moves at the pitch last stored by update_voice(): at pitch 2 a 3 s clip is over
    // after 1.5 s. Paused voices keep their position and cannot finish.
    std::erase_if(voices_, [&](const std::unique_ptr<Voice>& v) {
        bool finished = false;
        if (!v->source) {
            finished = true;  // its source was removed
        } else if (!v->state.paused) {
            float length = v->clip->length();
            v->state.position += dt * v->state.pitch;
            if (v->state.position >= length) {
                // fmod keeps the overshoot, so a loop loses no time: 8.01 s in an 8 s clip becomes
                // 0.01 s. The length test avoids fmod by zero, which gives NaN.
                if (v->state.loop && length > 0) v->state.position = std::fmod(v->state.position, length);
                else finished = true;
            }
        }
        if (finished && v->backend) backend_->stop(v->backend);
        return finished;
    });
}

void AudioSystem::end_frame() {
    // Volumes, pitches and positions follow the sources' fields after the frame's changes.
    for (auto& v : voices_) update_voice(*v);
}

// AudioSource

AudioSystem* AudioSource::system() const { return Engine::exists() ? Engine::current().module<AudioSystem>() : nullptr; }

// Restarts from the beginning: the previous main voice is stopped first, while one-shots go on. A
// disabled source still loses its old voice but gets no new one.
void AudioSource::play() {
    AudioSystem* s = system();
    if (!s) return;
    if (main_voice_) s->stop_voice(main_voice_);
    main_voice_ = 0;
    if (!is_active_and_enabled()) return;
    main_voice_ = s->start(*this, clip.shared(), false, 1);
}

void AudioSource::stop() {
    if (AudioSystem* s = system()) s->stop_all(*this);
    main_voice_ = 0;
}

void AudioSource::pause() {
    if (AudioSystem* s = system()) s->pause_all(*this, true);
}

void AudioSource::unpause() {
    if (AudioSystem* s = system()) s->pause_all(*this, false);
}

void AudioSource::play_one_shot() { play_one_shot(clip, 1); }

// The voice id is dropped, so a one-shot cannot be stopped alone; stop() or disabling the source
// ends it along with the rest. Repeated calls overlap.
void AudioSource::play_one_shot(const Asset<AudioClip>& one_shot, float volume_scale) {
    AudioSystem* s = system();
    if (!s || !is_active_and_enabled()) return;
    s->start(*this, one_shot.shared(), true, std::max(0.0f, volume_scale));
}

// Looks at the main voice only. main_voice_ may still hold the id of a sound that has ended; ids
// count up and are not handed out again, so the lookup finds nothing and the answer is false.
bool AudioSource::is_playing() const {
    AudioSystem* s = system();
    const VoiceState* v = s && main_voice_ ? s->voice(main_voice_) : nullptr;
    return v && !v->paused;
}

bool AudioSource::is_paused() const {
    AudioSystem* s = system();
    const VoiceState* v = s && main_voice_ ? s->voice(main_voice_) : nullptr;
    return v && v->paused;
}

float AudioSource::time() const {
    AudioSystem* s = system();
    const VoiceState* v = s && main_voice_ ? s->voice(main_voice_) : nullptr;
    return v ? v->position : 0.0f;
}

int AudioSource::one_shots_playing() const {
    AudioSystem* s = system();
    return s ? s->one_shots(*this) : 0;
}

// Loads before touching anything, so on failure the old clip stays and keeps playing. On success
// the main voice is stopped, and the new clip waits for play().
void AudioSource::set_clip(std::string path) {
    std::string error;
    auto c = load_audio_clip(path, &error);
    if (!c) {
        log_error("audio: AudioSource on {}: cannot load \"{}\": {}", object().path(), path, error);
        return;
    }
    if (main_voice_)
        if (AudioSystem* s = system()) s->stop_voice(main_voice_);
    main_voice_ = 0;
    clip = Asset<AudioClip>(path, c);
}

void AudioSource::on_enable() {
    if (play_on_awake && clip) play();
}

void AudioSource::on_disable() { stop(); }

void AudioSource::reflect(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .range(0, 1)
        .field("pitch", &AudioSource::pitch)
        .range(0, 3)
        .field("loop", &AudioSource::loop)
        .field("play_on_awake", &AudioSource::play_on_awake)
        .field("spatial_blend", &AudioSource::spatial_blend)
        .range(0, 1)
        .field("min_distance", &AudioSource::min_distance)
        .range(0, 100000)
        .field("max_distance", &AudioSource::max_distance)
        .range(0, 100000)
        .field("mute", &AudioSource::mute)
        .op("play", &AudioSource::play)
        .op("stop", &AudioSource::stop)
        .op("pause", &AudioSource::pause)
        .op("unpause", &AudioSource::unpause)
        .op("play_one_shot", static_cast<void (AudioSource::*)()>(&AudioSource::play_one_shot))
        .op("is_playing", &AudioSource::playing_op)
        .op("set_clip", &AudioSource::set_clip);
}

// AudioListener

void AudioListener::set_volume(float v) {
    if (auto* s = Engine::current().module<AudioSystem>()) s->set_listener_volume(v);
}

float AudioListener::volume() const {
    auto* s = Engine::current().module<AudioSystem>();
    return s ? s->listener_volume() : 1.0f;
}

void AudioListener::on_enable() {
    if (auto* s = engine().module<AudioSystem>()) s->set_listener(*this);
}

void AudioListener::reflect(TypeBuilder<AudioListener>& t) { t.op("set_volume", &AudioListener::set_volume); }

void register_audio_types() {
    // This lookup makes repeated calls do nothing, so the types and the loader are added once.
    if (Registry::instance().find(typeid(AudioSource))) return;
    register_type<AudioSource>("AudioSource");
    register_type<AudioListener>("AudioListener");
    Registry::instance().add_asset_loader(typeid(AudioClip), "sound clip",
                                          [](const std::string& path, std::string& error) -> std::shared_ptr<void> {
                                              return load_audio_clip(path, &error);
                                          });
}

}  // namespace platform
