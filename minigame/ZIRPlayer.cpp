/*
 * Moves the car and handles its death and victory. SetTurn only stores a target heading; on_frame
 * then turns the car toward it and drives forward each frame until the game is paused, won or the
 * car is destroyed. Die reports to the game controller, which finishes the run after the car is
 * gone.
 */
#include "minigame/ZIRPlayer.hpp"

#include "minigame/ZIRAnimation.hpp"

#include <algorithm>
#include <cmath>

namespace Zigzag {

// For 350 to 10, fmod gives -340 and adding 360 makes 20, the short way across zero. A result of
// exactly -180 becomes 180.
float delta_angle(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

// The result isn't wrapped: halfway from 350 to 10 is 360.
float lerp_angle(float from, float to, float t) { return from + delta_angle(from, to) * std::clamp(t, 0.0f, 1.0f); }

void ZIRPlayer::reflect(platform::TypeBuilder<ZIRPlayer>& t) {
    using P = ZIRPlayer;
    t.field("speed", &P::speed)
        .range(0, 1000)
        .field("turnSpeed", &P::turnSpeed)
        .range(0, 100000)
        .field("turnDirection", &P::turnDirection)
        .field("wheels", &P::wheels)
        .field("deathEffect", &P::deathEffect)
        .field("animationVictory", &P::animationVictory)
        .field("isVictorious", &P::isVictorious)
        .field("soundTurn", &P::soundTurn)
        .field("soundSourceTag", &P::soundSourceTag)
        .op("SetTurn", &P::SetTurn)
        .op("Die", &P::Die)
        .op("Victory", &P::Victory);
}

void ZIRPlayer::on_start() {
    gameController_ = platform::ObjectRef(engine().find_with_tag("GameController"));
    if (!soundSourceTag.empty()) soundSource_ = platform::ObjectRef(engine().find_with_tag(soundSourceTag));
}

void ZIRPlayer::on_frame() {
    if (engine().time_scale() == 0 || isVictorious) return;
    float dt = engine().delta_time();
    platform::SceneObject& car = object();
    platform::Vec3 e = car.euler_angles();
    float d = delta_angle(e.y, turnDirection);
    // Within 5 degrees the heading snaps to the target, since covering a fraction of the rest each
    // frame would only creep toward it. A fraction above 1 is clamped, so a high turnSpeed can't
    // overshoot.
    e.y = std::fabs(d) > 5 ? lerp_angle(e.y, turnDirection, dt * turnSpeed) : turnDirection;
    car.set_euler_angles(e);
    // Moves after turning, so the step already follows the new heading.
    car.set_position(car.position() + car.forward() * (speed * dt));
    // Only the first two wheels steer, so the front ones must lead the list.
    for (std::size_t i = 0; i < std::min<std::size_t>(2, wheels.size()); ++i)
        if (platform::SceneObject* wheel = wheels[i].get()) {
            platform::Vec3 w = wheel->euler_angles();
            w.y = lerp_angle(w.y, turnDirection, dt * turnSpeed);
            wheel->set_euler_angles(w);
        }
}

void ZIRPlayer::SetTurn(float direction) {
    turnDirection = direction;
    if (soundTurn.empty()) return;
    if (platform::SceneObject* o = soundSource_.get())
        if (auto* source = o->get_component<platform::AudioSource>()) {
            const auto& clip = soundTurn[static_cast<std::size_t>(engine().random().range(0, static_cast<int>(soundTurn.size())))];
            if (clip) source->play_one_shot(clip);
        }
}

void ZIRPlayer::Die(int) {
    // A repeated call on a removed car would otherwise send another message and spawn a second
    // effect.
    if (object().is_removed()) return;
    // The 2 is the delay the controller waits before ending the run, in a sequence of its own that
    // doesn't depend on this car.
    engine().send_message_to_tag("GameController", "GameOver", 2.0f);
    if (platform::SceneObject* effect = deathEffect.get()) {
        platform::SceneObject& copy = engine().instantiate(*effect, object().position(), object().rotation());
        if (!copy.active_self()) copy.set_active(true);
    }
    engine().destroy(object());
}

void ZIRPlayer::Victory() {
    // Set before the animation checks, so the car stops even when there is nothing to play.
    isVictorious = true;
    if (animationVictory.empty()) return;
    if (auto* animation = get_component<ZIRAnimation>()) animation->Play(animationVictory);
}

}  // namespace Zigzag
