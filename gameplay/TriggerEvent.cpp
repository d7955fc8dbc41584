/*
 * Turns collisions and trigger contacts, told apart by tag, into changes on the shared
 * GameplayScript_Handler: panels, sounds, coins, health and the end of a level. The engine
 * callbacks pick the case, and reactions that last a while run as named sequences that wait
 * between their steps. An indicator zone spans two callbacks: entering may start a hint, while
 * leaving judges the handler's indicator flag and then clears it. The TriggerEnter and TriggerExit
 * lists run even without a handler; the reactions to other tags need one.
 */
#include "gameplay/TriggerEvent.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/InputSystem.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "platform/audio/audio.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"
#include "shared/Tags.hpp"

using platform::Sequence;
using gameplay::set_active;

namespace {

constexpr float kBarrierDamage = 0.03f;
constexpr float kFailingHealth = 0.05f;

// May be null, so callers test the result; sequences ask again after each wait instead of keeping
// the pointer across it.
GameplayScript_Handler* controller() { return GameplayScript_Handler::gsh.get(); }

void play_sound(platform::SceneObject* o) {
    if (!o) return;
    if (auto* source = o->get_component<platform::AudioSource>()) source->play();
}

// A total that was never stored counts as 0, and delta may be negative.
void add_coins(int delta) { Prefs::SetInt(Keys::TotalCoinsEarned, Prefs::GetInt(Keys::TotalCoinsEarned, 0) + delta); }

}  // namespace

void TriggerEvent::reflect(platform::TypeBuilder<TriggerEvent>& t) {
    t.field("TriggerEnter", &TriggerEvent::TriggerEnter).field("TriggerExit", &TriggerEvent::TriggerExit);
}

void TriggerEvent::on_collision_enter(const platform::Collision& collision) {
    if (collision.object && collision.object->compare_tag(Tags::Barrier)) barrier_hit();
}

// Health is the fill of the bar's first child, so a missing handler, bar, child or image makes the
// hit count for nothing. From a full bar of 1, 31 hits leave 0.07 and the 32nd leaves 0.04, the
// first value under kFailingHealth.
void TriggerEvent::barrier_hit() {
    GameplayScript_Handler* g = controller();
    platform::SceneObject* bar = g ? g->carHealth.get() : nullptr;
    auto* fill = bar && bar->child_count() > 0 ? bar->child(0)->get_component<platform::UiImage>() : nullptr;
    if (!fill) return;
    fill->set_fill_amount(fill->fill_amount - kBarrierDamage);
    // Every hit below the mark asks again; the failed screen is the same whichever call shows it.
    if (fill->fill_amount < kFailingHealth) g->MyLevelFailed(1);
}

void TriggerEvent::on_trigger_enter(platform::Collider& other) {
    const platform::SceneObject& o = other.object();
    GameplayScript_Handler* g = controller();
    if (g && o.compare_tag(Tags::FuelRifill)) set_active(g->engineOffPanel, true);
    // Runs before the handler test below, so a zone's own list does not depend on a handler being
    // there.
    if (o.compare_tag(Tags::Car)) engine().run_calls(TriggerEnter);
    if (!g) return;
    if (o.compare_tag(Tags::FollowLine)) start_sequence("SadReaction", sad_reaction());
    // A driver who already signals gets no hint; the flag itself is judged only on leaving the
    // zone.
    if (o.compare_tag(Tags::LeftIndicator) && !g->isleftIndicatorOn) start_sequence("LeftHint", hint(true));
    if (o.compare_tag(Tags::RightIndicator) && !g->isRightIndicatorOn) start_sequence("RightHint", hint(false));
    if (o.compare_tag(Tags::CheckPoints)) {
        set_active(g->coinsParticles, true);
        if (!g->SoundObjects.empty())
            if (platform::SceneObject* sound = g->SoundObjects[0].get()) {
                sound->set_active(true);
                play_sound(sound);
                play_sound(sound->child_count() > 0 ? sound->child(0) : nullptr);
            }
    }
    if (o.compare_tag(Tags::TrafficLight))
        if (platform::SceneObject* light = engine().find("Traffic Red Light"); light && light->child_count() > 0)
            light->child(0)->set_active(true);
    if (o.compare_tag(Tags::LevelComplete)) {
        g->CarParkingLoadingFill();
        start_sequence("Freeze", freeze());
    }
}

void TriggerEvent::on_trigger_stay(platform::Collider& other) {
    if (GameplayScript_Handler* g = controller(); g && other.object().compare_tag(Tags::FollowLine))
        set_active(g->followLineMessage, true);
}

void TriggerEvent::on_trigger_exit(platform::Collider& other) {
    const platform::SceneObject& o = other.object();
    if (o.compare_tag(Tags::Car)) engine().run_calls(TriggerExit);
    GameplayScript_Handler* g = controller();
    if (!g) return;
    if (o.compare_tag(Tags::TrafficLight)) {
        set_active(g->warningImage, false);
        if (g->SoundObjects.size() > 1) set_active(g->SoundObjects[1], false);
    }
    if (o.compare_tag(Tags::FollowLine)) set_active(g->followLineMessage, false);
    // Outside the tag tests: leaving a trigger of whatever tag hides the warning.
    set_active(g->warningImage, false);
    if (o.compare_tag(Tags::FuelRifill)) set_active(g->engineOffPanel, false);
    if (o.compare_tag(Tags::LevelComplete)) g->carParkingLoadingExit();
    if (o.compare_tag(Tags::LeftIndicator)) indicator_zone_left(true);
    if (o.compare_tag(Tags::RightIndicator)) indicator_zone_left(false);
}

// Dereferences the handler untested; on_trigger_exit calls it only after its own null check.
void TriggerEvent::indicator_zone_left(bool left) {
    GameplayScript_Handler* g = controller();
    bool& flag = left ? g->isleftIndicatorOn : g->isRightIndicatorOn;
    if (flag) start_sequence("HappyReaction", happy_reaction());
    else start_sequence("SadReaction", sad_reaction());
    // Cleared after judging, through the reference into the handler, so the next zone needs a
    // fresh signal. The input system is then told to drop its indicators too.
    flag = false;
    carInputSystem = platform::Ref<InputSystem>(engine().find_component<InputSystem>());
    if (InputSystem* input = carInputSystem.get()) input->IndicatorsOff();
}

Sequence TriggerEvent::happy_reaction() {
    add_coins(50);
    if (GameplayScript_Handler* g = controller()) set_active(g->happyReaction, true);
    co_await platform::wait(1.5);
    if (GameplayScript_Handler* g = controller()) set_active(g->happyReaction, false);
}

// Costs one coin, charged at once, and when the face goes it also takes down both indicator
// images, which a running hint may have put up.
Sequence TriggerEvent::sad_reaction() {
    add_coins(-1);
    if (GameplayScript_Handler* g = controller()) set_active(g->sadReaction, true);
    co_await platform::wait(1.5);
    if (GameplayScript_Handler* g = controller()) {
        set_active(g->sadReaction, false);
        set_active(g->rightIndicatorOnImage, false);
        set_active(g->leftIndicatorOnImage, false);
    }
}

// Only the image is taken down after four seconds; the button stays shown so the driver can still
// use it.
Sequence TriggerEvent::hint(bool left) {
    if (GameplayScript_Handler* g = controller()) {
        set_active(left ? g->leftIndicatorOnImage : g->rightIndicatorOnImage, true);
        set_active(left ? g->leftIndicatorBtn : g->rightIndicatorBtn, true);
    }
    co_await platform::wait(4);
    if (GameplayScript_Handler* g = controller()) set_active(left ? g->leftIndicatorOnImage : g->rightIndicatorOnImage, false);
}

// The car is looked up after the short wait, and making its body kinematic stops forces and
// collisions from moving it.
Sequence TriggerEvent::freeze() {
    co_await platform::wait(0.2);
    GameplayScript_Handler* g = controller();
    platform::SceneObject* car = g ? g->selected_car() : nullptr;
    if (auto* body = car ? car->get_component<platform::Rigidbody>() : nullptr) body->is_kinematic = true;
}
