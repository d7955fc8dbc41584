#pragma once
#include <cstdint>

namespace platform {

// Frame time = real frame time (capped at 1/3 s) x the global time scale. The physics step is
// a fixed 0.02 s of scaled time, run as often per frame as the accumulated scaled time allows.
struct Time {
    static constexpr float kMaxFrameTime = 1.0f / 3.0f;

    double time = 0;               // scaled seconds since start
    double unscaled_time = 0;      // real seconds since start, capped per frame like delta
    double realtime = 0;           // real seconds since start, uncapped
    double fixed_time = 0;         // scaled seconds of physics steps run
    float delta = 0;               // scaled seconds of this frame
    float unscaled_delta = 0;      // real seconds of this frame, capped
    float fixed_delta = 0.02f;     // scaled seconds per physics step
    float time_scale = 1;          // 1 in play, 0.2 and 0.01 under some panels, 0 stops time
    float smooth_delta = 0;        // delta smoothed over recent frames
    std::int64_t frame_count = 0;  // frames completed
    bool in_physics_step = false;

    // The frame time as callbacks see it: the fixed step inside physics callbacks.
    float delta_time() const { return in_physics_step ? fixed_delta : delta; }
};

}  // namespace platform
