#pragma once
// The control point of one junction: it gives the go phase to its light groups in turn, the
// groups whose lights face the same or the opposite way (the two directions of one street)
// together. A turn goes for `ShiftTime` seconds (green, then yellow for the last `slowdowntime`
// of them); then every group stands red until the vehicles that passed the lights of the turn
// that went have cleared the junction (at least a second, at most `cooldowntime` seconds), and
// the next turn goes.
#include "platform/core/core.hpp"

#include <vector>

namespace kits {

// What the control point needs of a light group; the game's group component implements it.
class LightGroup : public platform::Component {
public:
    // Stop: freeze the lights; otherwise play: go for `green_seconds` of green, else red.
    virtual void command(bool stop, bool play, float green_seconds) = 0;
    // Some light of the group still holds a vehicle that passed it.
    virtual bool holds_vehicle() const = 0;
};

}  // namespace kits

class ESTrafficControlPoint : public platform::Component {
public:
    std::vector<platform::Ref<kits::LightGroup>> managers;  // one group per approach
    std::vector<platform::ObjectRef> pedestrainCrossings;   // the junction's crossings
    float ShiftTime = 10;      // seconds of one group's go phase
    float slowdowntime = 2;    // seconds of yellow at its end
    float cooldowntime = 10;   // longest all-red wait between two groups, seconds
    bool FullStop = false;     // every group stands red
    float cooldowntimer = 0;   // seconds of the all-red wait so far
    int selectedindex = 0;     // the turn that goes (or went last)
    float S_time = 0;          // seconds of the selected turn's go phase so far

    static void reflect(platform::TypeBuilder<ESTrafficControlPoint>& t);
    void on_frame() override;

    // Whether the selected turn is in its go phase (false during the all-red wait).
    bool is_going() const { return going_; }

    // Hands the junction's phase to an outside source (the signal a driver sees there) until
    // release(): the turn whose lights face `direction` or the opposite way goes while
    // `main_goes`, every other turn while `others_go`. The groups are commanded at once, so the
    // lights agree with the source in the same frame.
    void follow(const platform::Vec3& direction, bool main_goes, bool others_go);
    // Back to the junction's own cycle, which starts over with an all-red wait.
    void release();
    bool is_followed() const { return followed_; }

private:
    void build_turns();
    bool turn_holds_vehicle() const;
    void command_groups();
    // Crossings within reach of the junction when the scene lists none; pedestrians there walk only
    // while every group stands red.
    void tell_crossings(bool walk);
    void ensure_turns();
    bool going_ = true;
    std::vector<std::vector<int>> turns_;  // indices into managers that go together
    bool followed_ = false;
    bool crossings_found_ = false;
    std::vector<char> followed_go_;        // per turn, while followed: it goes

};
