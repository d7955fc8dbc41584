#pragma once
// Application services: quitting, opening web addresses in the browser, the application's
// identifier and platform kind, the screen's sleep time-out and resolution, and quality levels.
// Reached as engine().module<platform::Application>().
#include "platform/core/module.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// The kind of device the game runs on, as game code tells phones, desktops and consoles apart.
enum class PlatformKind { Linux, Windows, MacOS, Android, IPhone, PS4, XboxOne, Other };

std::string_view platform_kind_name(PlatformKind kind);  // "Linux", "Android", "IPhone", ...
std::optional<PlatformKind> platform_kind_from_name(std::string_view name);
bool is_mobile(PlatformKind kind);   // Android, IPhone
bool is_desktop(PlatformKind kind);  // Linux, Windows, MacOS
bool is_console(PlatformKind kind);  // PS4, XboxOne

struct Resolution {
    int width = 1280;     // pixels
    int height = 720;     // pixels
    bool fullscreen = false;
    int refresh_hz = 60;  // display refresh rate asked for; 0 for the display's own
};

// How the windowed loop paces its frames.
struct FramePacing {
    int max_fps = 0;     // frames per second at most; 0: as fast as presenting allows
    bool vsync = true;   // presenting waits for the display's refresh
};

// Why `url` is not opened in the browser: not an http or https address, or not a well-formed
// one (spaces, control or non-ASCII characters, no host). Empty when it may be opened.
std::string web_address_problem(std::string_view url);

struct ApplicationConfig {
    bool headless = false;                      // record web addresses instead of starting the browser
    std::string identifier = "com.kerbside.game";
    PlatformKind platform = PlatformKind::Linux;
    std::string browser = "xdg-open";           // started with the address as its one argument
    std::vector<std::string> quality_names = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    int quality = 3;                            // index into quality_names
};

class Application : public EngineModule {
public:
    static constexpr int kNeverSleep = -1;   // sleep_timeout: the screen never dims while the game runs
    static constexpr int kSystemSleep = -2;  // sleep_timeout: the system's own setting

    explicit Application(ApplicationConfig config = {});
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Ends the game after the current frame.
    void quit();

    // Opens an http or https address in the browser, started directly (no shell) with the address
    // as its only argument; headless runs record the address instead. False, with one error
    // line, when the address is refused or the browser cannot be started.
    bool open_url(std::string_view url);
    // Every address open_url accepted in this run, in order.
    const std::vector<std::string>& opened_urls() const { return opened_urls_; }

    const std::string& identifier() const { return config_.identifier; }  // "com.kerbside.game"
    void set_identifier(std::string identifier) { config_.identifier = std::move(identifier); }
    PlatformKind platform_kind() const { return config_.platform; }
    void set_platform_kind(PlatformKind kind) { config_.platform = kind; }

    // Seconds of no input before the screen dims, or kNeverSleep / kSystemSleep. A desktop has no
    // per-program time-out: any value but kNeverSleep leaves the system's own in force.
    int sleep_timeout() const { return sleep_timeout_; }
    void set_sleep_timeout(int seconds);

    // The screen's size (the engine's screen) with the mode last asked for.
    Resolution resolution() const;
    // Asks for a screen mode; the windowed renderer applies it through its handler, a headless
    // run takes the size as its screen size.
    void set_resolution(const Resolution& resolution);
    using ResolutionHandler = std::function<void(const Resolution&)>;
    void set_resolution_handler(ResolutionHandler handler) { resolution_handler_ = std::move(handler); }

    // The frame pacing asked for; the windowed loop follows it from the next frame on.
    const FramePacing& frame_pacing() const { return frame_pacing_; }
    void set_frame_pacing(const FramePacing& pacing);

    const std::vector<std::string>& quality_names() const { return config_.quality_names; }
    int quality_level() const { return config_.quality; }
    // Selects a quality level (clamped to the list) and tells the listeners; expensive changes
    // (such as anti-aliasing) may wait for a later moment when apply_expensive_changes is false.
    void set_quality_level(int index, bool apply_expensive_changes = true);
    using QualityListener = std::function<void(int level, bool apply_expensive_changes)>;
    void add_quality_listener(QualityListener listener) { quality_listeners_.push_back(std::move(listener)); }

    // Waits until every browser process started by open_url has ended (for tests).
    void wait_for_browsers();

    void begin_frame() override;

private:
    void reap_browsers(bool wait);
    void apply_sleep_timeout();

    ApplicationConfig config_;
    std::vector<std::string> opened_urls_;
    std::vector<pid_t> browsers_;
    int sleep_timeout_ = kSystemSleep;
    std::optional<bool> screensaver_allowed_;  // what was last given to the window system
    Resolution requested_;
    FramePacing frame_pacing_;
    ResolutionHandler resolution_handler_;
    std::vector<QualityListener> quality_listeners_;
};

}  // namespace platform
