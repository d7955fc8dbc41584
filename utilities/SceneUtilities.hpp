#pragma once
// Small self-contained components for decoration, menu and test objects: spinning and scrolling
// decoration, frame-rate and elapsed-time readouts, the quit key, self-hiding objects, a trigger
// zone that runs scene-bound actions, a quality chooser and a sideways mover.
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace platform {
class Camera;
class Canvas;
class Collider;
class Text;
class UiImage;
}  // namespace platform

class Rotator : public platform::Component {
public:
    platform::ObjectRef target;
    platform::Vec3 dir{0, 0, 0};
    float speed = 100;

    static void reflect(platform::TypeBuilder<Rotator>& t);
    void on_start() override;
    void on_frame() override;
};

class RotateScript : public platform::Component {
public:
    std::vector<platform::ObjectRef> rotateObjects;

    static void reflect(platform::TypeBuilder<RotateScript>& t);
    void on_frame() override;
};

class Parallax : public platform::Component {
public:
    float speed = 0.5f;
    float start = 0;
    float offset_x = 0;
    float offset_y = 0;

    static void reflect(platform::TypeBuilder<Parallax>& t);
    void on_start() override;
    void on_frame() override;

private:
    double started_ = 0;
};

// The average frame rate since the readout started. Shown only when the player switched the
// readout on in the settings (ShowFpsKey); it hides its object otherwise.
class FPSDisplay : public platform::Component {
public:
    int avgFrameRate = 0;
    platform::Ref<platform::Text> display_Text;

    static constexpr const char* ShowFpsKey = "Kerbside.ShowFps";

    static void reflect(platform::TypeBuilder<FPSDisplay>& t);
    void on_start() override;
    void on_frame() override;

private:
    double started_ = 0;
    std::int64_t frames_ = 0;
};

// The settings switch of the frame-rate readout: turns FPSDisplay's key on and off and shows
// the state on its caption. The readouts take it up when their scene next starts.
class ShowFpsSwitch : public platform::Component {
public:
    platform::Ref<platform::Text> caption;
    std::string onText = "ON";
    std::string offText = "OFF";

    void Toggle();
    bool shown() const;

    static void reflect(platform::TypeBuilder<ShowFpsSwitch>& t);
    void on_start() override;

private:
    void show_state();
};

class Timer : public platform::Component {
public:
    platform::Ref<platform::Text> timerLabel;
    float timecount = 0;
    float time = 0;
    float starttime = 0;
    int fraction = 0;
    int minutes = 0;
    int seconds = 0;

    // "mm : ss : hh" for `elapsed` seconds, as the label shows it.
    static std::string format(float elapsed, int* minutes = nullptr, int* seconds = nullptr, int* fraction = nullptr);

    static void reflect(platform::TypeBuilder<Timer>& t);
    void on_start() override;
    void on_frame() override;
};

// The quit key, registered under the game's name "exit" (a C++ class cannot take the name of the
// C library's exit). Page Up going down quits the game. The app runs the same check in every
// scene through quit_on_page_up, so a scene needs no exit object for the key to work.
class ExitKey : public platform::Component {
public:
    // Quits when Page Up went down this frame; once per frame, however many callers ask.
    static void quit_on_page_up(platform::Engine& engine);

    static void reflect(platform::TypeBuilder<ExitKey>& t);
    void on_frame() override;
};

class Destrctable : public platform::Component {
public:
    static void reflect(platform::TypeBuilder<Destrctable>& t);
    void on_late_frame() override;

private:
    platform::Sequence HideLater();
};

class DestroyIt : public platform::Component {
public:
    void CanvasDestroy();

    static void reflect(platform::TypeBuilder<DestroyIt>& t);
};

class LookAt : public platform::Component {
public:
    platform::CallList TriggerAcion;
    platform::CallList TriggerExit;

    static void reflect(platform::TypeBuilder<LookAt>& t);
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;
};

class OnEnableDisable : public platform::Component {
public:
    platform::ObjectRef Guns;
    platform::Ref<platform::Canvas> canvas;
    platform::Ref<platform::Camera> SelectionCamera;

    static void reflect(platform::TypeBuilder<OnEnableDisable>& t);
    void on_enable() override;
    void on_disable() override;
};

// A quality-level chooser drawn in the immediate-mode pass. It keeps the player's window: it
// does not force a screen resolution or full screen.
class ESGameManager : public platform::Component {
public:
    int targetframerate = 30;
    int i = 0;
    float deltatime = 0;

    static void reflect(platform::TypeBuilder<ESGameManager>& t);
    void on_gui() override;
};

class Mplaye : public platform::Component {
public:
    static void reflect(platform::TypeBuilder<Mplaye>& t);
    void on_frame() override;
};
