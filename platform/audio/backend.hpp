#pragma once
// What the audio module asks of a backend: start, adjust, pause and stop voices.
#include "platform/audio/audio.hpp"

#include <cstdint>
#include <memory>

namespace platform {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual bool silent() const = 0;
    // Starts playing `clip` from `position` seconds; 0 when it could not (no free voice).
    virtual std::uint32_t start(const std::shared_ptr<AudioClip>& clip, bool loop, float position) = 0;
    // pan: the direction to the sound in the listener's frame (x right, y up, z forward),
    // shortened towards 0 as the sound gets flatter.
    virtual void set(std::uint32_t voice, float gain, float pitch, Vec3 pan) = 0;
    virtual void pause(std::uint32_t voice, bool paused) = 0;
    virtual void stop(std::uint32_t voice) = 0;
};

std::unique_ptr<AudioBackend> make_silent_backend();
// OpenAL Soft on the default device; nullptr (and `error`) when there is none.
std::unique_ptr<AudioBackend> make_openal_backend(std::string& error);

}  // namespace platform
