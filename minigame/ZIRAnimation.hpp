#pragma once
// The mini game's animation player: short procedural clips, chosen by name, that move, scale
// and spin their object about the pose it had when the clip began. Blocks, cars, texts and
// panels play them; a clip can be stepped by hand (real time while the game is paused).
#include "platform/core/core.hpp"

#include <string>
#include <string_view>

namespace Zigzag {

class ZIRAnimation : public platform::Component {
public:
    std::string clip = "Bump";  // the default clip
    float length = 0.35f;       // seconds of each clip
    bool playAutomatically = false;
    bool unscaledTime = false;  // step by real time, so it runs while the time scale is 0

    // The clip names: "Pop" (grows in from nothing), "Bump" (a quick swell), "Hop" (jumps and
    // spins once), "Sink" (shrinks away), "SlideIn" (comes in from below), "PopOut" (grows in,
    // stays, shrinks away: a passing message), "PlayerVictory".
    static bool has_clip(std::string_view name);

    void Play();
    void Play(std::string name);
    void Stop();
    bool IsPlaying() const { return playing_; }
    // Moves the playing clip to its end and shows its last frame.
    void JumpToEnd();
    // Shows the pose of the current clip at `seconds` from its start (clamped to its length).
    void Sample(float seconds);
    float time() const { return time_; }
    const std::string& current() const { return current_; }

    static void reflect(platform::TypeBuilder<ZIRAnimation>& t);
    void on_start() override;
    void on_frame() override;
    void on_disable() override;

private:
    void PlayByName(std::string name) { Play(std::move(name)); }
    void capture_rest();
    std::string current_;
    float time_ = 0;
    bool playing_ = false;
    bool have_rest_ = false;
    platform::Vec3 rest_position_{0, 0, 0};
    platform::Vec3 rest_scale_{1, 1, 1};
    platform::Quat rest_rotation_{1, 0, 0, 0};
};

}  // namespace Zigzag
