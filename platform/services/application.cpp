/*
 * Vets web addresses and hands the accepted ones to a browser process, and keeps the run's sleep,
 * resolution, frame pacing and quality settings. open_url goes through web_address_problem first,
 * then either records the address (headless) or spawns the browser and keeps its pid, which
 * begin_frame later reaps without blocking. Settings for sleep, resolution and quality are
 * corrected, stored and then passed on to SDL, the engine's screen or a callback. begin_frame also
 * reapplies the sleep setting, since it can be chosen before SDL's video part exists.
 */
#include "platform/services/application.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kMaxAddressLength = 8192;

struct KindName {
    PlatformKind kind;
    std::string_view name;
};
constexpr std::array<KindName, 8> kKindNames{{{PlatformKind::Linux, "Linux"},
                                              {PlatformKind::Windows, "Windows"},
                                              {PlatformKind::MacOS, "MacOS"},
                                              {PlatformKind::Android, "Android"},
                                              {PlatformKind::IPhone, "IPhone"},
                                              {PlatformKind::PS4, "PS4"},
                                              {PlatformKind::XboxOne, "XboxOne"},
                                              {PlatformKind::Other, "Other"}}};

// Characters an address may hold as it stands (RFC 3986: unreserved, reserved and '%').
bool is_address_char(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The address as it may appear in a log line: printable, and short.
std::string printable(std::string_view s) {
    // Works byte by byte, so a two-byte UTF-8 letter gives two escapes. The backslash is escaped
    // too, so an escape in the log cannot be mistaken for text from the address.
    std::string out;
    for (unsigned char c : s.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') out += static_cast<char>(c);
        else out += fmt::format("\\x{:02x}", c);
    }
    if (s.size() > 200) out += "...";
    return out;
}

}  // namespace

std::string_view platform_kind_name(PlatformKind kind) {
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "Other";
}

std::optional<PlatformKind> platform_kind_from_name(std::string_view name) {
    for (const auto& k : kKindNames)
        if (k.name == name) return k.kind;
    return std::nullopt;
}

bool is_mobile(PlatformKind kind) { return kind == PlatformKind::Android || kind == PlatformKind::IPhone; }
bool is_desktop(PlatformKind kind) {
    return kind == PlatformKind::Linux || kind == PlatformKind::Windows || kind == PlatformKind::MacOS;
}
bool is_console(PlatformKind kind) { return kind == PlatformKind::PS4 || kind == PlatformKind::XboxOne; }

std::string web_address_problem(std::string_view url) {
    if (url.empty()) return "the address is empty";
    if (url.size() > kMaxAddressLength)
        return fmt::format("the address is longer than {} characters", kMaxAddressLength);
    for (std::size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (!is_address_char(c))
            return fmt::format("character {} (byte 0x{:02x}) is not allowed in a web address", i + 1, c);
        // Both digits must lie inside the string: in "a%4" the '%' is at 1 and 1 + 2 equals the
        // size 3, so it is refused before url[i + 2] is read.
        if (c == '%' && (i + 2 >= url.size() || !is_hex(url[i + 1]) || !is_hex(url[i + 2])))
            return fmt::format("character {} is a '%' without two hexadecimal digits", i + 1);
    }
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return "the address has no scheme (http or https)";
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https")
        return fmt::format("only http and https addresses are opened, not \"{}\"", printable(url.substr(0, colon)));
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return "the address has no host (expected \"//\" after the scheme)";
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    std::size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host.front() == ':') return "the address has no host";
    return {};
}

Application::Application(ApplicationConfig config) : config_(std::move(config)) {
    // The list is never empty after this, which keeps the upper clamp bound here and in
    // set_quality_level at 0 or more.
    if (config_.quality_names.empty()) config_.quality_names.push_back("Default");
    config_.quality = std::clamp(config_.quality, 0, static_cast<int>(config_.quality_names.size()) - 1);
}

Application::~Application() { reap_browsers(false); }

void Application::quit() {
    if (Engine::exists()) Engine::current().request_quit();
}

bool Application::open_url(std::string_view url) {
    if (std::string problem = web_address_problem(url); !problem.empty()) {
        log_error("open_url refused \"{}\": {}", printable(url), problem);
        return false;
    }
    std::string address(url);
    if (config_.headless) {
        log_info("open_url: {} (headless: recorded, not opened)", address);
        opened_urls_.push_back(std::move(address));
        return true;
    }
    // The browser gets the address as one argument and no shell sees it; its output would
    // otherwise mix with the game's standard output, which scenario runs read.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals pass through exec to the child, so the mask is emptied and
    // SIGPIPE and SIGINT go back to their default actions.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group, so that stopping the game from a terminal leaves the browser alone.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string program = config_.browser;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    // Searches PATH for the program and returns an error number instead of setting errno, hence
    // strerror(rc) below. Success means the process was started; its exit status is not looked at.
    int rc = posix_spawnp(&pid, program.c_str(), &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        log_error("open_url could not start the browser \"{}\" for {}: {}", printable(program), address,
                  std::strerror(rc));
        return false;
    }
    // The pid is kept until waitpid collects it; otherwise the ended browser would stay a zombie.
    browsers_.push_back(pid);
    opened_urls_.push_back(std::move(address));
    return true;
}

void Application::reap_browsers(bool wait) {
    std::erase_if(browsers_, [wait](pid_t pid) {
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
        while (r < 0 && errno == EINTR);
        // 0 comes back only under WNOHANG while the child still runs. The pid itself or an error
        // such as ECHILD drops the entry, so a child that can no longer be waited for is not
        // retried every frame.
        return r != 0;
    });
}

void Application::wait_for_browsers() { reap_browsers(true); }

void Application::set_sleep_timeout(int seconds) {
    // Negative values other than kNeverSleep (-1) become kSystemSleep, so -5 is stored as -2; 0
    // and above stay as given.
    sleep_timeout_ = seconds < 0 && seconds != kNeverSleep ? kSystemSleep : seconds;
    apply_sleep_timeout();
}

void Application::apply_sleep_timeout() {
    // The window system exists only once the renderer has started SDL's video part.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    bool allowed = sleep_timeout_ != kNeverSleep;
    // An empty optional equals neither true nor false, so the first call with video running always
    // reaches SDL; later calls do so only on a change.
    if (screensaver_allowed_ == allowed) return;
    if (allowed) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
    screensaver_allowed_ = allowed;
}

Resolution Application::resolution() const {
    // Full screen and refresh rate come from the last request; an existing engine's screen
    // overrides width and height, which may differ from what was asked.
    Resolution r = requested_;
    if (Engine::exists()) {
        r.width = Engine::current().screen().width;
        r.height = Engine::current().screen().height;
    }
    return r;
}

void Application::set_resolution(const Resolution& resolution) {
    requested_ = resolution;
    requested_.width = std::max(1, resolution.width);
    requested_.height = std::max(1, resolution.height);
    // With a handler set, the engine's screen is not touched here, so resolution() shows the new
    // size only once the screen itself has been updated.
    if (resolution_handler_) {
        resolution_handler_(requested_);
    } else if (Engine::exists()) {
        Engine::current().screen().width = requested_.width;
        Engine::current().screen().height = requested_.height;
    }
}

void Application::set_frame_pacing(const FramePacing& pacing) {
    frame_pacing_ = pacing;
    frame_pacing_.max_fps = std::max(0, pacing.max_fps);
}

void Application::set_quality_level(int index, bool apply_expensive_changes) {
    config_.quality = std::clamp(index, 0, static_cast<int>(config_.quality_names.size()) - 1);
    // Listeners run on each call, in the order they were added, even when the level has not
    // changed. They get the clamped level: with six names, 9 arrives as 5.
    for (const auto& listener : quality_listeners_) listener(config_.quality, apply_expensive_changes);
}

void Application::begin_frame() {
    if (!browsers_.empty()) reap_browsers(false);
    apply_sleep_timeout();
}

}  // namespace platform
