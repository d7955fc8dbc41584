#pragma once
// The mini game's car: drives forward on its own and swings its heading to the one the game
// controller sets, steering its front wheels with it.
#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace Zigzag {

class ZIRPlayer : public platform::Component {
public:
    float speed = 0.1f;
    float turnSpeed = 100;
    float turnDirection = 0;
    std::vector<platform::ObjectRef> wheels;
    platform::ObjectRef deathEffect;
    std::string animationVictory = "PlayerVictory";
    bool isVictorious = false;
    std::vector<platform::Asset<platform::AudioClip>> soundTurn;
    std::string soundSourceTag = "GameController";

    void SetTurn(float direction);
    void Die(int deathType);
    void Victory();

    static void reflect(platform::TypeBuilder<ZIRPlayer>& t);
    void on_start() override;
    void on_frame() override;

private:
    platform::ObjectRef gameController_;
    platform::ObjectRef soundSource_;
};

// The signed smallest angle from `from` to `to`, in (-180, 180].
float delta_angle(float from, float to);
// From `from` toward `to` the short way round, by the fraction `t` (0..1).
float lerp_angle(float from, float to, float t);

}  // namespace Zigzag
