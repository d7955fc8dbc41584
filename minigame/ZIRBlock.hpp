#pragma once
// Anything on the mini game's road that reacts when the car touches it: road pieces and items.
// A touch runs its touch functions on the objects they name by tag, plays its hit clip and
// sound, and removes the block after removeAfterTouches touches.
#include "minigame/Types.hpp"
#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace Zigzag {

class ZIRBlock : public platform::Component {
public:
    std::string touchTargetTag = "Player";
    std::vector<platform::Ref<Types::TouchFunction>> touchFunctions;
    int removeAfterTouches = 0;  // 0: never removed
    bool isRemovable = false;
    std::string hitAnimation;
    platform::Asset<platform::AudioClip> soundHit;
    std::string soundSourceTag = "GameController";
    platform::ObjectRef deathEffect;

    // What a touch by an object with `tag` does (the trigger callback calls it).
    void Touch(const std::string& tag);

    static void reflect(platform::TypeBuilder<ZIRBlock>& t);
    void on_start() override;
    void on_trigger_enter(platform::Collider& other) override;
};

// Calls `functionName` on its own object once it is no longer above a collider of `roadLayer`
// (a ray straight down from `height` above its origin): the car leaving the road ends the run.
class ZIROffRoad : public platform::Component {
public:
    int roadLayer = 9;
    float height = 1;
    std::string functionName = "Die";

    bool on_road() const;

    static void reflect(platform::TypeBuilder<ZIROffRoad>& t);
    void on_frame() override;

private:
    bool fired_ = false;
};

}  // namespace Zigzag
