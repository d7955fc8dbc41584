/*
 * Scene components that bind their settings in reflect and do their work in the engine's create,
 * start, enable or frame callbacks. Other objects are found by tag or held by reference, and a
 * missing one is skipped. The sound switch and the object switcher carry state between scene loads
 * through Prefs, while the music object itself survives a restart. The level loader delays its
 * work by invoking an operation by name.
 */
#include "minigame/SceneParts.hpp"

#include "ads/InterstitialAdController.hpp"
#include "minigame/ZIRAnimation.hpp"
#include "platform/input/input.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>

namespace Zigzag {

namespace {

// An empty tag, no tagged object or an object without an AudioSource all give nullptr, so callers
// need one check.
platform::AudioSource* source_with_tag(platform::Engine& engine, const std::string& tag) {
    if (tag.empty()) return nullptr;
    platform::SceneObject* o = engine.find_with_tag(tag);
    return o ? o->get_component<platform::AudioSource>() : nullptr;
}

// The bounds are sorted first, so a range entered backwards, such as {360, 0}, still draws between
// 0 and 360.
float draw(platform::Engine& engine, const platform::Vec2& range) {
    return engine.random().range(std::min(range.x, range.y), std::max(range.x, range.y));
}

}  // namespace

void ZIRPlaySound::reflect(platform::TypeBuilder<ZIRPlaySound>& t) {
    using P = ZIRPlaySound;
    // PlaySound has three overloads, and this typed pointer picks the one without arguments. The
    // index version is bound through PlaySoundAt, whose name is not overloaded.
    void (P::*none)() = &P::PlaySound;
    t.field("audioList", &P::audioList)
        .field("audioSourceTag", &P::audioSourceTag)
        .field("playOnStart", &P::playOnStart)
        .op("PlaySound", none)
        .op("PlaySound", &P::PlaySoundAt)
        .op("MainMenuLoad", &P::MainMenuLoad);
}

void ZIRPlaySound::on_start() {
    if (playOnStart) PlaySound();
    if (InterstitialAdController* ads = InterstitialAdController::instance.get()) ads->ShowAd();
}

void ZIRPlaySound::PlaySound() {
    if (audioList.empty()) return;
    PlaySound(engine().random().range(0, static_cast<int>(audioList.size())));
}

void ZIRPlaySound::PlaySound(int index) {
    if (index < 0 || index >= static_cast<int>(audioList.size())) return;
    PlaySound(audioList[static_cast<std::size_t>(index)]);
}

void ZIRPlaySound::PlaySound(const platform::Asset<platform::AudioClip>& clip) {
    if (!clip) return;
    if (platform::AudioSource* source = source_with_tag(engine(), audioSourceTag)) source->play_one_shot(clip);
}

void ZIRPlaySound::MainMenuLoad() { engine().load_scene(2); }

void ZIRRemoveAfterTime::reflect(platform::TypeBuilder<ZIRRemoveAfterTime>& t) {
    t.field("removeAfter", &ZIRRemoveAfterTime::removeAfter);
}

// removeAfter is itself the countdown: at 1, with frames of 0.25 seconds, the object goes on the
// fourth frame.
void ZIRRemoveAfterTime::on_frame() {
    removeAfter -= engine().delta_time();
    if (removeAfter <= 0 && !object().is_removed()) engine().destroy(object());
}

void ZIRRemoveAfterDistance::reflect(platform::TypeBuilder<ZIRRemoveAfterDistance>& t) {
    t.field("distance", &ZIRRemoveAfterDistance::distance);
}

void ZIRRemoveAfterDistance::on_start() { camera_ = platform::ObjectRef(engine().find_with_tag("MainCamera")); }

void ZIRRemoveAfterDistance::on_frame() {
    platform::SceneObject* camera = camera_.get();
    // With the camera at x 50 and distance 10, the object goes once its x drops below 40; at
    // exactly 40 it stays.
    if (camera && !object().is_removed() && object().position().x < camera->position().x - distance)
        engine().destroy(object());
}

void ZIRLockRotation::reflect(platform::TypeBuilder<ZIRLockRotation>&) {}

void ZIRLockRotation::on_start() { rotation_ = object().rotation(); }

void ZIRLockRotation::on_late_frame() { object().set_rotation(rotation_); }

void ZIRRandomizeTransform::reflect(platform::TypeBuilder<ZIRRandomizeTransform>& t) {
    using R = ZIRRandomizeTransform;
    t.field("rotationRangeX", &R::rotationRangeX)
        .field("rotationRangeY", &R::rotationRangeY)
        .field("rotationRangeZ", &R::rotationRangeZ)
        .field("scaleRangeX", &R::scaleRangeX)
        .field("scaleRangeY", &R::scaleRangeY)
        .field("scaleRangeZ", &R::scaleRangeZ)
        .field("uniformScale", &R::uniformScale)
        .field("colorList", &R::colorList);
}

void ZIRRandomizeTransform::on_start() {
    platform::Engine& e = engine();
    float x = draw(e, rotationRangeX), y = draw(e, rotationRangeY), z = draw(e, rotationRangeZ);
    object().set_local_euler_angles({x, y, z});
    if (uniformScale) scaleRangeY = scaleRangeZ = scaleRangeX;
    float sx = draw(e, scaleRangeX), sy = draw(e, scaleRangeY), sz = draw(e, scaleRangeZ);
    object().set_local_scale({sx, sy, sz});
    // An empty list leaves the renderers' colours as they are; otherwise one colour is drawn and
    // shared by all the meshes found.
    if (colorList.empty()) return;
    platform::Color c = colorList[static_cast<std::size_t>(e.random().range(0, static_cast<int>(colorList.size())))];
    for (auto* r : object().get_components_in_children<platform::MeshRenderer>(true)) r->color = c;
}

void ZIRSwitchObjects::reflect(platform::TypeBuilder<ZIRSwitchObjects>& t) {
    t.field("switchObjects", &ZIRSwitchObjects::switchObjects)
        .field("keyName", &ZIRSwitchObjects::keyName)
        .field("currentIndex", &ZIRSwitchObjects::currentIndex);
}

// Prefs holds the index for the next visit, and currentIndex serves only until one is stored. With
// three objects and 2 stored, object 2 is shown and 0 is saved, so the following start goes back
// to the first.
void ZIRSwitchObjects::on_start() {
    int count = static_cast<int>(switchObjects.size());
    if (count == 0) return;
    int i = Prefs::GetInt(keyName, currentIndex);
    // A stored index beyond the list starts the round again rather than showing nothing.
    if (i < 0 || i >= count) i = 0;
    currentIndex = i;
    // Every object is set, not just the chosen one, so the active states saved in the scene do not
    // matter. An empty reference is passed over but still uses up a turn.
    for (int k = 0; k < count; ++k)
        if (platform::SceneObject* o = switchObjects[static_cast<std::size_t>(k)].get()) o->set_active(k == i);
    Prefs::SetInt(keyName, i + 1 < count ? i + 1 : 0);
}

void ZIRSkipIntro::reflect(platform::TypeBuilder<ZIRSkipIntro>& t) {
    t.field("introAnimation", &ZIRSkipIntro::introAnimation)
        .field("menuAnimation", &ZIRSkipIntro::menuAnimation)
        .field("skipButton", &ZIRSkipIntro::skipButton)
        .op("SkipIntro", &ZIRSkipIntro::SkipIntro)
        .op("MainMenuLoad", &ZIRSkipIntro::MainMenuLoad);
}

// An intro that is not playing, whether it finished or never began, counts as ended, so the button
// is needed only to cut it short. Without an intro reference nothing happens here.
void ZIRSkipIntro::on_frame() {
    ZIRAnimation* intro = introAnimation.get();
    if (!intro || skipped_) return;
    auto* input = engine().module<platform::Input>();
    bool held = input && !skipButton.empty() && input->button(skipButton);
    if (held || !intro->IsPlaying()) SkipIntro();
}

void ZIRSkipIntro::SkipIntro() {
    // This latch stops on_frame; without it the ended intro would snap the menu animation to its
    // end every frame.
    skipped_ = true;
    if (ZIRAnimation* intro = introAnimation.get()) intro->JumpToEnd();
    if (ZIRAnimation* menu = menuAnimation.get()) menu->JumpToEnd();
}

void ZIRSkipIntro::MainMenuLoad() { engine().load_scene(2); }

void ZIRTextByPlatform::reflect(platform::TypeBuilder<ZIRTextByPlatform>& t) {
    t.field("computerText", &ZIRTextByPlatform::computerText)
        .field("mobileText", &ZIRTextByPlatform::mobileText)
        .field("consoleText", &ZIRTextByPlatform::consoleText);
}

void ZIRTextByPlatform::on_start() {
    auto* text = get_component<platform::Text>();
    auto* app = engine().module<platform::Application>();
    if (!text || !app) return;
    platform::PlatformKind kind = app->platform_kind();
    if (platform::is_desktop(kind)) text->set_text(computerText);
    else if (platform::is_mobile(kind)) text->set_text(mobileText);
    else if (platform::is_console(kind)) text->set_text(consoleText);
}

}  // namespace Zigzag

namespace ZigZag {

void ZIRLoadLevel::reflect(platform::TypeBuilder<ZIRLoadLevel>& t) {
    using L = ZIRLoadLevel;
    t.field("loadDelay", &L::loadDelay)
        .range(0, 600)
        .field("urlName", &L::urlName)
        .field("levelName", &L::levelName)
        .field("soundLoad", &L::soundLoad)
        .field("soundSourceTag", &L::soundSourceTag)
        .field("soundSource", &L::soundSource)
        .field("transition", &L::transition)
        .op("LoadLevel", &L::LoadLevel)
        .op("RestartLevel", &L::RestartLevel)
        .op("LoadURL", &L::LoadURL)
        .op("ExecuteLoadLevel", &L::ExecuteLoadLevel)
        .op("ExecuteRestartLevel", &L::ExecuteRestartLevel)
        .op("ExecuteLoadURL", &L::ExecuteLoadURL);
}

void ZIRLoadLevel::on_start() {
    if (!soundSource && !soundSourceTag.empty()) soundSource = platform::ObjectRef(engine().find_with_tag(soundSourceTag));
}

// Common start of the three buttons: time runs at normal speed again, the sound and optional
// transition start at once, and the operation named by op follows after loadDelay. The name has to
// match one bound in reflect, so the Execute methods are registered too.
void ZIRLoadLevel::begin(const char* op, bool with_transition) {
    engine().set_time_scale(1);
    if (soundLoad && soundSource)
        if (auto* source = soundSource->get_component<platform::AudioSource>()) source->play_one_shot(soundLoad);
    if (with_transition && transition) {
        platform::SceneObject& copy = engine().instantiate(*transition);
        if (!copy.active_self()) copy.set_active(true);
    }
    invoke(op, loadDelay);
}

void ZIRLoadLevel::LoadLevel() { begin("ExecuteLoadLevel", true); }
void ZIRLoadLevel::RestartLevel() { begin("ExecuteRestartLevel", true); }
void ZIRLoadLevel::LoadURL() { begin("ExecuteLoadURL", false); }

void ZIRLoadLevel::ExecuteLoadLevel() { engine().load_scene(levelName); }
void ZIRLoadLevel::ExecuteRestartLevel() { engine().load_scene(engine().active_scene().name()); }

void ZIRLoadLevel::ExecuteLoadURL() {
    if (auto* app = engine().module<platform::Application>()) app->open_url(urlName);
}

void ZIRToggleSound::reflect(platform::TypeBuilder<ZIRToggleSound>& t) {
    using S = ZIRToggleSound;
    t.field("soundObjectTag", &S::soundObjectTag)
        .field("soundObject", &S::soundObject)
        .field("keyName", &S::keyName)
        .field("currentState", &S::currentState)
        .op("SetSound", &S::SetSound)
        .op("ToggleSound", &S::ToggleSound)
        .op("StartSound", &S::StartSound);
}

// Picks the sound object, then the state: the stored value if there is one, otherwise the source's
// own volume, otherwise currentState. A stored 0.3 becomes 0 and 0.5 becomes 1. Ending in SetSound
// writes the rounded value back and applies it to the image and the source.
void ZIRToggleSound::on_create() {
    // The first live one: a second music object that is removing itself does not count.
    if (!soundObject && !soundObjectTag.empty())
        for (platform::SceneObject* o : engine().find_all_with_tag(soundObjectTag))
            if (!o->is_removed()) {
                soundObject = platform::ObjectRef(o);
                break;
            }
    platform::AudioSource* source = soundObject ? soundObject->get_component<platform::AudioSource>() : nullptr;
    float fallback = source ? source->volume : currentState;
    // Anything stored but on or off reads as the nearer of the two.
    currentState = Prefs::GetFloat(keyName, fallback) >= 0.5f ? 1.0f : 0.0f;
    SetSound();
}

void ZIRToggleSound::SetSound() {
    Prefs::SetFloat(keyName, currentState);
    if (auto* image = get_component<platform::UiImage>()) image->color.a = currentState == 1 ? 1.0f : 0.5f;
    if (platform::SceneObject* o = soundObject.get())
        if (auto* source = o->get_component<platform::AudioSource>()) source->volume = currentState;
}

void ZIRToggleSound::ToggleSound() {
    // Flips between exactly 0 and 1 because on_create has rounded the state. SetSound compares
    // with 1 exactly, so a value in between would show the image at half alpha.
    currentState = 1 - currentState;
    SetSound();
}

void ZIRToggleSound::StartSound() {
    if (platform::SceneObject* o = soundObject.get())
        if (auto* source = o->get_component<platform::AudioSource>()) source->play();
}

void ZIRGlobalMusic::reflect(platform::TypeBuilder<ZIRGlobalMusic>& t) { t.field("musicTag", &ZIRGlobalMusic::musicTag); }

// Counts live objects with musicTag and relies on its own object carrying that tag. After a
// restart the surviving object and the new one make 2, so the new one removes itself while the
// older, whose on_create has already run, plays on.
void ZIRGlobalMusic::on_create() {
    scene_ = engine().active_scene().name();
    int live = 0;
    for (platform::SceneObject* o : engine().find_all_with_tag(musicTag))
        if (!o->is_removed()) ++live;
    if (live >= 2) engine().destroy(object());
}

void ZIRGlobalMusic::on_start() {
    // A duplicate removed in on_create must not be kept across scene loads, hence the check.
    if (!object().is_removed()) engine().dont_destroy_on_load(object());
}

void ZIRGlobalMusic::on_frame() {
    // A restart loads a scene of the same name, so the names still match and the music continues.
    if (!object().is_removed() && engine().active_scene().name() != scene_) engine().destroy(object());
}

void ZIRSelectButton::reflect(platform::TypeBuilder<ZIRSelectButton>& t) {
    t.field("selectedButton", &ZIRSelectButton::selectedButton);
}

void ZIRSelectButton::on_enable() {
    auto* ui = engine().module<platform::UiSystem>();
    if (!ui || !selectedButton) return;
    // A Button is preferred; a Slider is tried only when the object has none, and with neither the
    // focus stays put.
    platform::Component* control = selectedButton->get_component<platform::Button>();
    if (!control) control = selectedButton->get_component<platform::Slider>();
    if (control) ui->select(*control);
}

void ZIRAnimateUI::reflect(platform::TypeBuilder<ZIRAnimateUI>& t) {
    t.field("introAnimation", &ZIRAnimateUI::introAnimation).field("playOnEnabled", &ZIRAnimateUI::playOnEnabled);
}

void ZIRAnimateUI::on_enable() {
    Zigzag::ZIRAnimation* animation = introAnimation.get();
    if (!playOnEnabled || !animation) return;
    // The order matters. Play sets the current clip; Stop clears its playing flag, so the
    // animation's own on_frame does not advance it as well, but leaves it on the last frame;
    // Sample(0) then puts the first frame back.
    animation->Play(animation->clip);
    animation->Stop();
    animation->Sample(0);
    running_ = true;
    time_ = 0;
}

void ZIRAnimateUI::on_frame() {
    Zigzag::ZIRAnimation* animation = introAnimation.get();
    if (!running_ || !animation) return;
    // Sample clamps to the clip's length, so with a length of 0.35 a step from 0.3 to 0.4 shows
    // exactly the last frame before running_ is cleared.
    time_ += engine().time().unscaled_delta;
    animation->Sample(time_);
    if (time_ >= animation->length) running_ = false;
}

}  // namespace ZigZag
