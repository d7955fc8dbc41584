#include "minigame/ZIRAnimation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Zigzag {

namespace {

constexpr std::array<std::string_view, 7> kClips{"Pop", "Bump", "Hop", "Sink", "SlideIn", "PlayerVictory", "PopOut"};

// Eases out with a small overshoot, so a pop settles instead of stopping dead.
float overshoot(float t) {
    float s = 1.7f;
    float u = t - 1;
    return 1 + u * u * ((s + 1) * u + s);
}

}  // namespace

bool ZIRAnimation::has_clip(std::string_view name) { return std::find(kClips.begin(), kClips.end(), name) != kClips.end(); }

void ZIRAnimation::reflect(platform::TypeBuilder<ZIRAnimation>& t) {
    using A = ZIRAnimation;
    t.field("clip", &A::clip)
        .field("length", &A::length)
        .range(0.01f, 60)
        .field("playAutomatically", &A::playAutomatically)
        .field("unscaledTime", &A::unscaledTime)
        .op("Play", &A::PlayByName)
        .op("Stop", &A::Stop)
        .op("JumpToEnd", &A::JumpToEnd);
}

void ZIRAnimation::on_start() {
    if (playAutomatically) Play();
}

void ZIRAnimation::capture_rest() {
    // The pose a clip moves about is taken once, so a clip restarted halfway does not drift.
    if (have_rest_) return;
    rest_position_ = object().local_position();
    rest_scale_ = object().local_scale();
    rest_rotation_ = object().local_rotation();
    have_rest_ = true;
}

void ZIRAnimation::Play() { Play(clip); }

void ZIRAnimation::Play(std::string name) {
    if (!has_clip(name)) return;
    capture_rest();
    current_ = std::move(name);
    time_ = 0;
    playing_ = true;
    Sample(0);
}

void ZIRAnimation::Stop() {
    if (!playing_) return;
    playing_ = false;
    JumpToEnd();
}

void ZIRAnimation::JumpToEnd() {
    if (current_.empty()) return;
    playing_ = false;
    Sample(length);
}

void ZIRAnimation::on_disable() {
    // A panel switched off in the middle of its clip comes back in its resting pose.
    if (playing_) JumpToEnd();
}

void ZIRAnimation::on_frame() {
    if (!playing_) return;
    float dt = unscaledTime ? engine().time().unscaled_delta : engine().delta_time();
    time_ += dt;
    if (time_ >= length) {
        playing_ = false;
        Sample(length);
        return;
    }
    Sample(time_);
}

void ZIRAnimation::Sample(float seconds) {
    if (current_.empty()) return;
    capture_rest();
    time_ = std::clamp(seconds, 0.0f, length);
    float t = length > 0 ? time_ / length : 1;
    float scale = 1, lift = 0, spin = 0;
    if (current_ == "Pop") scale = overshoot(t);
    else if (current_ == "PopOut") {
        // In with an overshoot over the first fifth, held, then shrunk away over the last fifth.
        if (t < 0.2f) scale = overshoot(t / 0.2f);
        else if (t > 0.8f) scale = (1 - t) / 0.2f;
    } else if (current_ == "Bump") scale = 1 + 0.35f * std::sin(t * 3.1415927f);
    else if (current_ == "Hop") {
        lift = 1.2f * std::sin(t * 3.1415927f);
        spin = 360 * t;
    } else if (current_ == "Sink") scale = 1 - t;
    else if (current_ == "SlideIn") lift = -(1 - overshoot(t)) * 200;
    else if (current_ == "PlayerVictory") {
        lift = 0.8f * std::fabs(std::sin(t * 3.1415927f * 2));
        spin = 720 * t;
    }
    platform::SceneObject& o = object();
    o.set_local_scale(rest_scale_ * std::max(0.0f, scale));
    o.set_local_position(rest_position_ + platform::Vec3(0, lift, 0));
    o.set_local_rotation(rest_rotation_ * platform::quat_angle_axis(spin, platform::kUp));
}

}  // namespace Zigzag
