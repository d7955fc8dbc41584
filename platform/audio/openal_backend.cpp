#include "platform/audio/backend.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace platform {

namespace {

class SilentBackend final : public AudioBackend {
public:
    bool silent() const override { return true; }
    std::uint32_t start(const std::shared_ptr<AudioClip>&, bool, float) override { return ++next_; }
    void set(std::uint32_t, float, float, Vec3) override {}
    void pause(std::uint32_t, bool) override {}
    void stop(std::uint32_t) override {}

private:
    std::uint32_t next_ = 0;
};

class OpenAlBackend final : public AudioBackend {
public:
    static constexpr int kMaxSources = 48;

    OpenAlBackend(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {
        // Distance is worked out by the module (the silent backend must agree); OpenAL only pans.
        alDistanceModel(AL_NONE);
        for (int i = 0; i < kMaxSources; ++i) {
            ALuint s = 0;
            alGenSources(1, &s);
            if (alGetError() != AL_NO_ERROR) break;
            free_.push_back(s);
        }
    }

    ~OpenAlBackend() override {
        for (auto& [id, s] : playing_) alSourceStop(s);
        for (auto& [id, s] : playing_) free_.push_back(s);
        if (!free_.empty()) alDeleteSources(static_cast<ALsizei>(free_.size()), free_.data());
        for (auto& [clip, b] : buffers_) alDeleteBuffers(1, &b.buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

    bool silent() const override { return false; }

    std::uint32_t start(const std::shared_ptr<AudioClip>& clip, bool loop, float position) override {
        if (free_.empty() || !clip || clip->samples.empty()) return 0;
        ALuint buffer = buffer_for(clip);
        if (!buffer) return 0;
        ALuint s = free_.back();
        free_.pop_back();
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, 0, 0, 0);
        alSourcef(s, AL_GAIN, 0);
        alSourcef(s, AL_SEC_OFFSET, position);
        alSourcePlay(s);
        std::uint32_t id = ++next_;
        playing_[id] = s;
        return id;
    }

    void set(std::uint32_t voice, float gain, float pitch, Vec3 pan) override {
        auto it = playing_.find(voice);
        if (it == playing_.end()) return;
        alSourcef(it->second, AL_GAIN, gain);
        alSourcef(it->second, AL_PITCH, std::max(0.01f, pitch));
        // OpenAL looks along -z; our forward is +z.
        alSource3f(it->second, AL_POSITION, pan.x, pan.y, -pan.z);
    }

    void pause(std::uint32_t voice, bool paused) override {
        auto it = playing_.find(voice);
        if (it == playing_.end()) return;
        if (paused) alSourcePause(it->second);
        else alSourcePlay(it->second);
    }

    void stop(std::uint32_t voice) override {
        auto it = playing_.find(voice);
        if (it == playing_.end()) return;
        alSourceStop(it->second);
        alSourcei(it->second, AL_BUFFER, 0);
        free_.push_back(it->second);
        playing_.erase(it);
    }

private:
    struct Buffer {
        std::shared_ptr<AudioClip> clip;  // kept alive while its buffer exists
        ALuint buffer = 0;
    };

    ALuint buffer_for(const std::shared_ptr<AudioClip>& clip) {
        auto it = buffers_.find(clip.get());
        if (it != buffers_.end()) return it->second.buffer;
        ALuint b = 0;
        alGenBuffers(1, &b);
        ALenum format = clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alBufferData(b, format, clip->samples.data(), static_cast<ALsizei>(clip->samples.size() * sizeof(std::int16_t)),
                     clip->sample_rate);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &b);
            return 0;
        }
        buffers_[clip.get()] = {clip, b};
        return b;
    }

    ALCdevice* device_;
    ALCcontext* context_;
    std::vector<ALuint> free_;
    std::map<std::uint32_t, ALuint> playing_;
    std::map<const AudioClip*, Buffer> buffers_;
    std::uint32_t next_ = 0;
};

// ALSA reports every device it probes and fails to open; the module says in one line when there
// is no sound at all, so these reports would only bury it.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Opening the device probes the sound systems one by one (PulseAudio, then ALSA, ...), and both
// OpenAL Soft and ALSA print each failed probe. A user who set ALSOFT_LOGLEVEL keeps that level.
void silence_device_probing() {
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    snd_lib_error_set_handler(quiet_alsa);
}

}  // namespace

std::unique_ptr<AudioBackend> make_silent_backend() { return std::make_unique<SilentBackend>(); }

std::unique_ptr<AudioBackend> make_openal_backend(std::string& error) {
    silence_device_probing();
    // The system's default output device, whichever sound system serves it.
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        error = "no sound device could be opened";
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        error = "the sound device has no usable context";
        return nullptr;
    }
    return std::make_unique<OpenAlBackend>(device, context);
}

}  // namespace platform
