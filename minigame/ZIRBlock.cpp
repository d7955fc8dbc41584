/*
 * A block that answers touches from objects with one tag, and a check that reports leaving the
 * road. Touch sends its messages first, then plays the hit clip, counts the touch and perhaps
 * removes the block, and plays the sound last; a removed block ignores further touches. The road
 * check casts a ray down each running frame until it has reported once.
 */
#include "minigame/ZIRBlock.hpp"

#include "minigame/ZIRAnimation.hpp"
#include "platform/physics/physics.hpp"

namespace Zigzag {

void ZIRBlock::reflect(platform::TypeBuilder<ZIRBlock>& t) {
    using B = ZIRBlock;
    t.field("touchTargetTag", &B::touchTargetTag)
        .field("touchFunctions", &B::touchFunctions)
        .field("removeAfterTouches", &B::removeAfterTouches)
        .field("isRemovable", &B::isRemovable)
        .field("hitAnimation", &B::hitAnimation)
        .field("soundHit", &B::soundHit)
        .field("soundSourceTag", &B::soundSourceTag)
        .field("deathEffect", &B::deathEffect);
}

void ZIRBlock::on_start() {
    if (removeAfterTouches > 0) isRemovable = true;
}

void ZIRBlock::on_trigger_enter(platform::Collider& other) { Touch(other.object().tag()); }

void ZIRBlock::Touch(const std::string& tag) {
    if (tag != touchTargetTag || object().is_removed()) return;
    for (const auto& ref : touchFunctions) {
        Types::TouchFunction* f = ref.get();
        if (!f || f->targetTag.empty() || f->functionName.empty()) continue;
        if (platform::SceneObject* target = engine().find_with_tag(f->targetTag))
            target->send_message(f->functionName, f->functionParameter);
    }
    if (!hitAnimation.empty())
        if (auto* animation = get_component<ZIRAnimation>()) {
            animation->Stop();
            animation->Play(hitAnimation);
        }
    // With removeAfterTouches at 3 the count runs 2, 1, 0 and the third touch removes the block. A
    // removable block left at 0 goes on its first touch, as -1 also passes the test.
    if (isRemovable) {
        --removeAfterTouches;
        if (removeAfterTouches <= 0) {
            if (platform::SceneObject* effect = deathEffect.get()) {
                platform::SceneObject& copy = engine().instantiate(*effect, object().position(), platform::Quat(1, 0, 0, 0));
                if (!copy.active_self()) copy.set_active(true);
            }
            engine().destroy(object());
        }
    }
    if (!soundSourceTag.empty() && soundHit)
        if (platform::SceneObject* o = engine().find_with_tag(soundSourceTag))
            if (auto* source = o->get_component<platform::AudioSource>()) source->play_one_shot(soundHit);
}

void ZIROffRoad::reflect(platform::TypeBuilder<ZIROffRoad>& t) {
    t.field("roadLayer", &ZIROffRoad::roadLayer)
        .range(0, 31)
        .field("height", &ZIROffRoad::height)
        .field("functionName", &ZIROffRoad::functionName);
}

bool ZIROffRoad::on_road() const {
    auto* physics = engine().module<platform::PhysicsWorld>();
    // Without a physics world the object counts as on the road, so nothing is reported.
    if (!physics) return true;
    platform::Vec3 from = object().position() + platform::Vec3(0, height, 0);
    // The ray starts height above the object and is height + 2 long, so it finds road down to 2
    // units below the object's position. A roadLayer of 3 gives the mask 8.
    return physics->raycast(from, {0, -1, 0}, height + 2, 1u << roadLayer).has_value();
}

void ZIROffRoad::on_frame() {
    if (fired_ || engine().time_scale() == 0 || on_road()) return;
    fired_ = true;
    object().send_message(functionName, 0);
}

}  // namespace Zigzag
