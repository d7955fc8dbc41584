/*
 * Runs a set of independent components from engine callbacks. Typically a start callback records a
 * reference time or target, and the frame callback derives the present state from it and writes
 * that to an object, picture or label. References are tested at each use, so an empty one skips
 * its step. The frame-rate switch and readout share a stored preference: the switch writes it, the
 * readout reads it at start.
 */
#include "utilities/SceneUtilities.hpp"

#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/camera.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/gui.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Prefs.hpp"

#include <cmath>
#include <cstdio>

void Rotator::reflect(platform::TypeBuilder<Rotator>& t) {
    t.field("target", &Rotator::target).field("dir", &Rotator::dir).field("speed", &Rotator::speed);
}

// Start overwrites target with the component's own object, so a value set earlier through the
// reflected field does not last.
void Rotator::on_start() { target = platform::ObjectRef(&object()); }

void Rotator::on_frame() {
    // Scaling by delta_time makes the turn a rate per second: with dir (0, 1, 0) and speed 100, a
    // 0.02 s frame turns by 2 about the object's own y axis.
    if (platform::SceneObject* o = target.get()) o->rotate(dir * speed * engine().delta_time(), platform::Space::Self);
}

void RotateScript::reflect(platform::TypeBuilder<RotateScript>& t) { t.field("rotateObjects", &RotateScript::rotateObjects); }

void RotateScript::on_frame() {
    // The step of 5 is per frame, not per second. Entries that no longer resolve are passed over
    // and the others still turn.
    for (const auto& ref : rotateObjects)
        if (platform::SceneObject* o = ref.get()) o->rotate({0, 5, 0}, platform::Space::Self);
}

void Parallax::reflect(platform::TypeBuilder<Parallax>& t) {
    t.field("speed", &Parallax::speed)
        .field("start", &Parallax::start)
        .field("offset_x", &Parallax::offset_x)
        .field("offset_y", &Parallax::offset_y);
}

void Parallax::on_start() { started_ = engine().time().time; }

void Parallax::on_frame() {
    // Recomputed from the total elapsed time, so no rounding error builds up and anything written
    // to offset_x is replaced; shift the picture through start instead. With start 0 and speed
    // 0.5, 3 s gives 1.5, and the picture receives 0.5. A negative offset wraps as well: -0.25
    // becomes 0.75. offset_y is passed on unwrapped.
    offset_x = start + static_cast<float>(engine().time().time - started_) * speed;
    // The picture is shifted by the offset within one repeat: the same view where a texture
    // wraps, and a loop where it does not (UI pictures end at their edges).
    if (auto* image = get_component<platform::UiImage>()) image->uv_offset = {offset_x - std::floor(offset_x), offset_y};
}

void FPSDisplay::reflect(platform::TypeBuilder<FPSDisplay>& t) {
    t.field("avgFrameRate", &FPSDisplay::avgFrameRate).field("display_Text", &FPSDisplay::display_Text);
}

void FPSDisplay::on_start() {
    started_ = engine().time().realtime;
    frames_ = 0;
    // A missing key reads as 0, so the readout stays hidden until the preference holds exactly 1.
    if (Prefs::GetInt(ShowFpsKey, 0) != 1) object().set_active(false);
}

void FPSDisplay::on_frame() {
    ++frames_;
    double elapsed = engine().time().realtime - started_;
    // No time may have passed yet on the first frame, and the division below needs a positive
    // value.
    if (elapsed <= 0) return;
    // This is a mean over the whole run, not a recent rate: 300 frames in 5 s show 60, and a short
    // stall moves the figure less the longer the count has run. The cast drops the fraction.
    avgFrameRate = static_cast<int>(static_cast<double>(frames_) / elapsed);
    if (platform::Text* text = display_Text.get()) text->set_text(std::to_string(avgFrameRate) + " FPS");
}

void ShowFpsSwitch::reflect(platform::TypeBuilder<ShowFpsSwitch>& t) {
    t.field("caption", &ShowFpsSwitch::caption)
        .field("onText", &ShowFpsSwitch::onText)
        .field("offText", &ShowFpsSwitch::offText)
        .op("Toggle", &ShowFpsSwitch::Toggle);
}

bool ShowFpsSwitch::shown() const { return Prefs::GetInt(FPSDisplay::ShowFpsKey, 0) == 1; }

void ShowFpsSwitch::on_start() { show_state(); }

void ShowFpsSwitch::Toggle() {
    // The new value must be stored first, because show_state and the loop below both call shown(),
    // which reads the preference again. Any stored value other than 1 counts as off and toggles to
    // 1.
    Prefs::SetInt(FPSDisplay::ShowFpsKey, shown() ? 0 : 1);
    show_state();
    // A readout already in this scene follows at once.
    for (FPSDisplay* fps : engine().find_components<FPSDisplay>(true)) fps->object().set_active(shown());
}

void ShowFpsSwitch::show_state() {
    if (platform::Text* text = caption.get()) text->set_text(shown() ? onText : offText);
}

void Timer::reflect(platform::TypeBuilder<Timer>& t) {
    t.field("timerLabel", &Timer::timerLabel)
        .field("timecount", &Timer::timecount)
        .field("time", &Timer::time)
        .field("starttime", &Timer::starttime)
        .field("fraction", &Timer::fraction)
        .field("minutes", &Timer::minutes)
        .field("seconds", &Timer::seconds);
}

// Splits the time into minutes, seconds and hundredths, each rounded down: 75.5 gives 1, 15 and
// 50, shown as "01 : 15 : 50". Minutes are not carried into hours, so 3600 shows "60 : 00 : 00".
// The out pointers are optional, and a null one is skipped.
std::string Timer::format(float elapsed, int* minutes, int* seconds, int* fraction) {
    int m = static_cast<int>(std::floor(elapsed / 60));
    int s = static_cast<int>(std::floor(std::fmod(elapsed, 60.0f)));
    int f = static_cast<int>(std::floor(std::fmod(elapsed * 100, 100.0f)));
    if (minutes) *minutes = m;
    if (seconds) *seconds = s;
    if (fraction) *fraction = f;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d : %02d : %02d", m, s, f);
    return buffer;
}

void Timer::on_start() { starttime = static_cast<float>(engine().time().time); }

void Timer::on_frame() {
    time = static_cast<float>(engine().time().time);
    timecount = time - starttime;
    std::string shown = format(timecount, &minutes, &seconds, &fraction);
    if (platform::Text* text = timerLabel.get()) text->set_text(shown);
}

void ExitKey::reflect(platform::TypeBuilder<ExitKey>&) {}

void ExitKey::quit_on_page_up(platform::Engine& engine) {
    auto* input = engine.module<platform::Input>();
    // The quit_requested test lets a second caller in the same frame return without asking again.
    if (!input || !input->key_down(platform::Key::PageUp) || engine.quit_requested()) return;
    // Through the application service, as the game's own quit buttons do.
    if (auto* application = engine.module<platform::Application>()) application->quit();
    else engine.request_quit();
}

void ExitKey::on_frame() { quit_on_page_up(engine()); }

void Destrctable::reflect(platform::TypeBuilder<Destrctable>&) {}

void Destrctable::on_late_frame() {
    if (object().active_self()) start_sequence(HideLater());
}

// Suspends for the wait, then deactivates the object rather than destroying it, so it can be
// activated again.
platform::Sequence Destrctable::HideLater() {
    co_await platform::wait(0.3);
    object().set_active(false);
}

void DestroyIt::reflect(platform::TypeBuilder<DestroyIt>& t) { t.op("CanvasDestroy", &DestroyIt::CanvasDestroy); }

void DestroyIt::CanvasDestroy() { engine().destroy(object()); }

void LookAt::reflect(platform::TypeBuilder<LookAt>& t) {
    t.field("TriggerAcion", &LookAt::TriggerAcion).field("TriggerExit", &LookAt::TriggerExit);
}

void LookAt::on_trigger_enter(platform::Collider& other) {
    if (!other.object().compare_tag("Car")) return;
    // The object is switched off before the actions run, so an action that switches it back on has
    // the last word.
    object().set_active(false);
    engine().run_calls(TriggerAcion);
}

void LookAt::on_trigger_exit(platform::Collider& other) {
    if (other.object().compare_tag("Car")) engine().run_calls(TriggerExit);
}

void OnEnableDisable::reflect(platform::TypeBuilder<OnEnableDisable>& t) {
    t.field("Guns", &OnEnableDisable::Guns)
        .field("canvas", &OnEnableDisable::canvas)
        .field("SelectionCamera", &OnEnableDisable::SelectionCamera);
}

void OnEnableDisable::on_enable() {
    if (platform::Canvas* c = canvas.get()) {
        c->render_mode = platform::CanvasMode::ScreenSpaceOverlay;
        // The canvas keeps its previous camera when SelectionCamera is empty. on_disable does not
        // undo this assignment.
        if (platform::Camera* camera = SelectionCamera.get()) c->camera = platform::ObjectRef(&camera->object());
    }
    if (Guns) Guns->set_active(true);
}

void OnEnableDisable::on_disable() {
    if (platform::Canvas* c = canvas.get()) c->render_mode = platform::CanvasMode::ScreenSpaceOverlay;
    if (Guns) Guns->set_active(false);
}

void ESGameManager::reflect(platform::TypeBuilder<ESGameManager>& t) {
    t.field("targetframerate", &ESGameManager::targetframerate)
        .field("i", &ESGameManager::i)
        .field("deltatime", &ESGameManager::deltatime);
}

void ESGameManager::on_gui() {
    auto* app = engine().module<platform::Application>();
    // Leaving before begin_vertical keeps the begin and end calls paired.
    if (!app) return;
    const auto& names = app->quality_names();
    platform::gui::begin_vertical({10, 10, 220, 0});
    // The loop counter is the reflected member i, so after each pass it holds the number of names,
    // not the chosen level. The button's position doubles as the level index, so the order of
    // quality_names matters.
    for (i = 0; i < static_cast<int>(names.size()); ++i)
        if (platform::gui::button(names[static_cast<std::size_t>(i)])) app->set_quality_level(i, true);
    platform::gui::end_vertical();
}

void Mplaye::reflect(platform::TypeBuilder<Mplaye>&) {}

void Mplaye::on_frame() {
    auto* input = engine().module<platform::Input>();
    if (!input) return;
    platform::SceneObject& o = object();
    // Moves along the object's own right direction, so its rotation steers the path. An axis value
    // of 1 over a 0.02 s frame shifts it by 0.6.
    o.set_position(o.position() + o.right() * (input->axis("Horizontal") * 30 * engine().delta_time()));
}
