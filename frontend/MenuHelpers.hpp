#pragma once
// What the front end's screens share: switching optional scene handles, showing numbers in
// texts, stored values brought into range, the web addresses kept in the settings store, and
// scene loads that never strand the player on a loading panel.
#include "platform/core/core.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
struct AsyncLoad;
class Text;
class UiImage;
}

namespace menus {

// Keys of our own in the settings store (they share no name with the game's keys).
inline constexpr const char* kPrivacyPolicyUrlKey = "Kerbside.PrivacyPolicyUrl";
inline constexpr const char* kStorePagePrefixKey = "Kerbside.StorePagePrefix";
inline constexpr const char* kMoreGamesUrlKey = "Kerbside.MoreGamesUrl";
inline constexpr const char* kDefaultPrivacyPolicyUrl = "https://kerbside.example.org/privacy-policy";
inline constexpr const char* kDefaultStorePagePrefix = "https://store.example.org/app/";

// The build indices the front end moves between.
inline constexpr int kMainMenuScene = 1;
inline constexpr int kLevelSelectionScene = 2;
inline constexpr int kStoreScene = 3;
inline constexpr int kHelpScene = 4;
inline constexpr int kMiniGameScene = 5;
inline constexpr int kGameplayScene = 7;

void set_active(const platform::ObjectRef& o, bool active);
void set_number(const platform::Ref<platform::Text>& text, int value);

// `value` when it indexes a list of `count` entries, otherwise the nearest index that does,
// with one information line naming `what` (count must be at least 1).
int nearest_index(int value, int count, std::string_view what);

// The privacy-policy page: the stored address, or `fallback` (the scene's) when none is stored.
std::string privacy_policy_url(std::string_view fallback = kDefaultPrivacyPolicyUrl);
// The store's page of this application: the stored prefix followed by the application identifier.
std::string store_page_url();
// Opens a web address through the platform's application service; false when there is none.
bool open_url(std::string_view url);

// True when `build_index` is in the scene table. When it is not, the scene table's error is
// logged (by asking for the load), `loadingPanel` is hidden again and one information line
// says the player stays on this screen.
bool scene_available(int build_index, const platform::ObjectRef& loadingPanel);

// A scene load behind a loading panel's fixed wait. The scene's files are parsed in the
// background from the start of the wait, and the panel's bar shows the wait and the parse
// together: three quarters for the wait, a quarter for the files parsed, so it is full when both
// are over, as the scene loads.
class PanelLoad {
public:
    // Starts parsing `build_index` (when the scene table has it) and the wait of `wait` seconds.
    void start(int build_index, float wait);
    void stop();
    bool running() const { return running_; }
    // Adds game time to the wait; call once a frame while running.
    void advance(float dt) { waited_ += dt; }
    float fraction() const;
    // The files are parsed (or could not be): loading the scene now builds it without reading.
    bool parsed() const;
    // Writes fraction() into the bar's fill.
    void show(const platform::Ref<platform::UiImage>& bar) const;
    const std::shared_ptr<platform::AsyncLoad>& load() const { return load_; }

private:
    std::shared_ptr<platform::AsyncLoad> load_;
    float wait_ = 0, waited_ = 0;
    bool running_ = false;
};

// Brings up the shared services (coins, mode flags, sound, ads, analytics) when no scene before
// this one did, as when a menu scene is opened directly; a no-op when they are live.
void ensure_services();

// Escape or the gamepad's B (the "Cancel" button) went down this frame: "back" on every menu screen.
bool back_pressed();

// The store's buy step, shared by the car and character panels: product `index` is paid from
// the coins and marked owned under `owned_key`, and the panel's price and buy button give way to
// its select button. Returns the coins left, or nothing when no coin service is live or the
// coins do not cover the price (then `notEnoughCoins` shows).
struct BuyButtons {
    const platform::ObjectRef& notEnoughCoins;
    const platform::ObjectRef& costOfPlayer;
    const platform::ObjectRef& buyPlayer;
    const platform::ObjectRef& selectPlayer;
};
std::optional<int> buy_product(int index, const std::string& owned_key, const BuyButtons& buttons);
// The panel for product `index`: its select button when it is owned (under `owned_key`),
// otherwise its price (into `price`) and buy button.
void show_ownership(int index, const std::string& owned_key, const BuyButtons& buttons,
                    const platform::Ref<platform::Text>& price);

}  // namespace menus
