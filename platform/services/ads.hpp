#pragma once
// The mobile-ads SDK and the ad mediation package, served by a local ad network of our own: house
// ads read from content/ads/house_ads.json (the game advertising its own modes, cars and mini
// game). Loading takes a while, as over a real network, and may come back empty, so callers meet
// the same "nothing loaded" paths a phone would. Interstitials and rewarded videos are drawn
// full screen on a top-most canvas; while one is up the game's time scale is 0 and its sounds are
// paused. Reached as engine().module<platform::Ads>(). Main thread only: load completions and
// show failures arrive from the module's frame step, never from inside the call that asked;
// closes and rewards come when the player closes the ad (its button, Escape / B, Enter / A).
#include "platform/core/core.hpp"
#include "platform/core/module.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class AudioSource;
class Engine;
class UiImage;
class Text;

// Screen positions of a banner, by the SDK's values.
enum class AdPosition { Top = 0, Bottom = 1, TopLeft = 2, TopRight = 3, BottomLeft = 4, BottomRight = 5, Center = 6 };
template <> struct EnumNames<AdPosition> {
    static std::vector<std::string> names() {
        return {"top", "bottom", "top_left", "top_right", "bottom_left", "bottom_right", "center"};
    }
};

// A banner's size in density-independent pixels (canvas units of the 1280 x 720 reference).
struct AdSize {
    int width = 320;
    int height = 50;
    static AdSize banner() { return {320, 50}; }
    static AdSize medium_rectangle() { return {300, 250}; }
    bool operator==(const AdSize&) const = default;
};

// A default targeting request; the local network needs no options.
struct AdRequest {};

struct AdError {
    int code = 0;  // 3 no fill, 2 network error (offline), 1 invalid request, 0 internal
    std::string message;
};

struct AdReward {
    std::string type = "coins";
    double amount = 1;
};

// One house ad of the catalogue: what the full-screen view and the banner draw.
struct HouseAd {
    std::string id;
    std::string headline;
    std::string body;
    std::string call_to_action = "PLAY NOW";
    std::string sprite = "rounded";  // a sprite name of the UI ("circle", "icons/coin", ...)
    Color color{0.15f, 0.45f, 0.85f, 1};
    Color accent{1, 0.85f, 0.3f, 1};
    bool rewarded = true;      // may run as a rewarded video
    bool interstitial = true;  // may run as an interstitial
    bool banner = true;        // may fill a banner
};

// How the local network behaves. The catalogue's "network" block sets these; tests and the
// settings store may change them afterwards.
struct AdNetworkConfig {
    float load_delay = 1.5f;        // real seconds from a load request to its completion
    float fill_rate = 1.0f;         // 0..1: the chance that a load comes back with an ad
    bool offline = false;           // every load fails as without a network
    float video_seconds = 15;       // length of a rewarded video
    float interstitial_close_after = 3;  // seconds before an interstitial can be closed
    float message_seconds = 2.5f;   // how long a toast message stays up
    bool mediation_fill = true;     // the mediation package has an ad of its own when the units have none
};

enum class AdFormat { Rewarded, Interstitial };

class Ads;

// A loaded interstitial or rewarded ad. It can be shown once; its events fire once per show.
class LoadedAd : public std::enable_shared_from_this<LoadedAd> {
public:
    std::function<void()> on_closed;                                     // full-screen content closed
    std::function<void(const AdError&)> on_failed;                       // full-screen content failed
    std::function<void(std::int64_t value, const std::string& currency)> on_paid;  // rewarded only

    AdFormat format() const { return format_; }
    const std::string& unit() const { return unit_; }
    const HouseAd& creative() const { return creative_; }
    // True while the ad can still be shown: loaded, not shown yet, not destroyed.
    bool can_show() const { return !shown_ && !destroyed_; }
    // Releases it; it must not be shown again.
    void destroy() { destroyed_ = true; }

    LoadedAd(AdFormat format, std::string unit, HouseAd creative)
        : format_(format), unit_(std::move(unit)), creative_(std::move(creative)) {}

private:
    friend class Ads;
    AdFormat format_;
    std::string unit_;
    HouseAd creative_;
    bool shown_ = false;
    bool destroyed_ = false;
};

class RewardedAd : public LoadedAd {
public:
    using LoadedAd::LoadedAd;
    // Shows it full screen; `earned` runs when the player watched it to the end (on closing).
    void show(std::function<void(const AdReward&)> earned);
};

class InterstitialAd : public LoadedAd {
public:
    using LoadedAd::LoadedAd;
    void show();
};

// A banner view placed on screen; `load` fills and shows it once the network answers.
class BannerView {
public:
    BannerView(std::string unit, AdSize size, AdPosition position)
        : unit_(std::move(unit)), size_(size), position_(position) {}
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    void load(const AdRequest& request);
    void show();     // a hidden banner visible again
    void hide();
    void destroy();  // releases it and takes it off the screen

    const std::string& unit() const { return unit_; }
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    bool loaded() const { return creative_.has_value(); }
    bool visible() const { return loaded() && !hidden_ && !destroyed_; }
    const std::optional<HouseAd>& creative() const { return creative_; }

private:
    friend class Ads;
    std::string unit_;
    AdSize size_;
    AdPosition position_;
    std::optional<HouseAd> creative_;
    bool hidden_ = false;
    bool destroyed_ = false;
    ObjectRef view_;  // the UI element, while on screen
};

// What is on screen right now, for tests and probes.
struct ShowingAd {
    AdFormat format = AdFormat::Interstitial;
    std::string unit;    // the ad unit, or "mediation" for the package's own fallback
    std::string ad_id;   // the house ad's id
    float elapsed = 0;   // real seconds since it opened
    float length = 0;    // the video's length (rewarded) or the close countdown (interstitial)
    bool earned = false; // a rewarded video watched to the end
    bool closable = false;
};

class Ads final : public EngineModule {
public:
    // Settings-store keys: 1 makes the network serve nothing (to exercise the no-fill paths);
    // 1 removes ads entirely (no interstitials, no banners; rewarded videos stay, the player asks
    // for those).
    static constexpr const char* kNoFillKey = "Kerbside.AdsNoFill";
    static constexpr const char* kNoAdsKey = "Kerbside.NoAds";
    static constexpr const char* kCatalogue = "ads/house_ads.json";  // under the content folder

    explicit Ads(Engine& engine);
    ~Ads() override;

    // The network's behaviour; read from the catalogue on first use, then the caller's to change.
    AdNetworkConfig& config();
    // The catalogue's usable ads (malformed entries are left out, each with one error line).
    const std::vector<HouseAd>& catalogue();
    // Uses these ads instead of the catalogue file (tests).
    void set_catalogue(std::vector<HouseAd> ads);
    // Makes one unit come back empty (false) or filled (true) whatever the fill rate; tests.
    void set_unit_fill(const std::string& unit, std::optional<bool> fill);
    // Volume of the ads' own sound, 0..1: the game's effects volume.
    void set_effects_volume(float volume) { effects_volume_ = volume; }

    // Mobile-ads SDK. The completion runs once, from a later frame, with either an ad or an error.
    void load_rewarded(const std::string& unit, const AdRequest& request,
                       std::function<void(std::shared_ptr<RewardedAd>, std::optional<AdError>)> completion);
    void load_interstitial(const std::string& unit, const AdRequest& request,
                           std::function<void(std::shared_ptr<InterstitialAd>, std::optional<AdError>)> completion);

    // Ad mediation package.
    void mediation_initialise();
    bool mediation_initialised() const { return mediation_initialised_; }
    void mediation_show_banner(AdPosition position, AdSize size = AdSize::banner());
    // The package's own interstitial or rewarded video when the SDK's units had nothing. The
    // rewarded completion runs on closing with true when the video was watched to the end. Both
    // return false when the package has nothing either (the completion then runs with false
    // at once: nothing was shown).
    bool mediation_show_interstitial();
    bool mediation_show_rewarded(std::function<void(bool completed)> completion);

    // A short message over everything that disappears by itself ("No video available right now").
    void show_message(std::string text);
    std::string message() const;  // the message on screen, or empty

    // What is on screen.
    std::optional<ShowingAd> showing() const;
    bool ad_on_screen() const { return current_ != nullptr; }
    // True in a frame that began with a full-screen ad up: that frame's keys were the ad's, so
    // screens reading keys directly (Escape for back) leave them alone.
    bool input_taken_this_frame() const;
    std::vector<const BannerView*> banners_on_screen() const;
    // Closes the full-screen ad as its close control does: an interstitial only after its
    // countdown, a rewarded video at any time (early pays nothing). False when nothing closed.
    bool close();

    // Used by BannerView.
    void banner_load(BannerView& banner);
    void banner_changed(BannerView& banner);
    // Used by RewardedAd and InterstitialAd.
    void present(std::shared_ptr<LoadedAd> ad, std::function<void(const AdReward&)> earned);

    void begin_frame() override;

private:
    struct Pending;
    struct Current;
    bool ads_removed() const;
    std::optional<AdError> refuse(AdFormat format, bool banner);
    std::optional<HouseAd> pick(AdFormat format, bool banner, const std::string& unit);
    void load_catalogue();
    void open(std::unique_ptr<Current> current);
    void finish();
    void build_screen();
    void update_screen();
    void update_banners();
    void update_message(float dt);
    SceneObject& overlay_root();
    void pause_game();
    void resume_game(Current& c);

    Engine& engine_;
    AdNetworkConfig config_;
    std::vector<HouseAd> catalogue_;
    bool catalogue_loaded_ = false;
    std::vector<std::pair<std::string, bool>> unit_fill_;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::vector<std::function<void()>> deferred_;  // show failures, reported next frame
    std::unique_ptr<Current> current_;
    std::vector<BannerView*> banners_;
    std::unique_ptr<BannerView> mediation_banner_;
    bool mediation_initialised_ = false;
    float effects_volume_ = 1;
    double clock_ = 0;  // real seconds seen by the module
    std::size_t next_pick_ = 0;
    std::int64_t input_frame_ = -1;  // the last frame that began with an ad on screen
    ObjectRef overlay_;
    ObjectRef message_view_;
    float message_left_ = 0;
};

// Registers the ads' own UI control (the close button's operation).
void register_ads_sdk_types();

}  // namespace platform
