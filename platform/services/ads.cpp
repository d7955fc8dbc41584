/*
 * Serves ads from a local JSON catalogue and draws them with the engine's own UI. Load calls queue
 * a Pending entry with a due time on the module's clock; begin_frame answers due entries by
 * picking a creative or reporting an error. A full-screen ad passes through present and open,
 * which stop the game's time and sound, and ends in finish, which restores them and then runs the
 * callbacks. The ad on show lives in current_, which also blocks a second one and keeps banners
 * hidden. The ad objects and the mediation calls share these paths.
 */
#include "platform/services/ads.hpp"

#include "platform/audio/audio.hpp"
#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "platform/input/input.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace platform {

namespace {

// Ad objects and the close button look the module up on each call instead of keeping a pointer, so
// a call made when no engine exists does nothing.
Ads* ads_module() { return Engine::exists() ? Engine::current().module<Ads>() : nullptr; }

// Canvas sort orders: banners over the game's own canvases, full-screen ads over the banners.
constexpr int kOverlaySortOrder = 1000;

constexpr const char* kMediationUnit = "mediation";

// The close button's operation, forwarded to the module.
class AdControl : public Component {
public:
    void close_ad() {
        if (auto* ads = ads_module()) ads->close();
    }
    // build_screen binds the button to this operation by its text name, so the two must change
    // together.
    static void reflect(TypeBuilder<AdControl>& t) { t.op("close_ad", &AdControl::close_ad); }
};

// Takes three or four numbers and limits each to 0..1; alpha stays 1 when left out. [2, 0.5, 0]
// becomes (1, 0.5, 0, 1), while a single entry that is not a number rejects the whole list.
std::optional<Color> read_color(const nlohmann::json& j) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return std::nullopt;
    float c[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) return std::nullopt;
        c[i] = std::clamp(j[i].get<float>(), 0.0f, 1.0f);
    }
    return Color{c[0], c[1], c[2], c[3]};
}

// One entry of the catalogue, or the reason it cannot be used.
std::variant<HouseAd, std::string> read_house_ad(const nlohmann::json& j) {
    if (!j.is_object()) return std::string("is not an object");
    HouseAd ad;
    // These two are required: a missing, empty or non-text value rejects the ad.
    for (auto [key, field] : {std::pair{"id", &ad.id}, std::pair{"headline", &ad.headline}}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string() || it->get<std::string>().empty())
            return std::string("has no \"") + key + "\" text";
        *field = it->get<std::string>();
    }
    // These may be left out, which keeps the HouseAd defaults, but a value of the wrong type still
    // rejects the whole ad.
    for (auto [key, field] : {std::pair{"body", &ad.body}, std::pair{"call_to_action", &ad.call_to_action},
                              std::pair{"sprite", &ad.sprite}}) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        if (!it->is_string()) return std::string("\"") + key + "\" is not a text";
        *field = it->get<std::string>();
    }
    for (auto [key, field] : {std::pair{"color", &ad.color}, std::pair{"accent", &ad.accent}}) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        auto c = read_color(*it);
        if (!c) return std::string("\"") + key + "\" is not a list of 3 or 4 numbers";
        *field = *c;
    }
    if (auto it = j.find("formats"); it != j.end()) {
        if (!it->is_array()) return std::string("\"formats\" is not a list");
        // A given list replaces the default formats instead of adding to them, so an empty list
        // yields an ad that pick passes over.
        ad.rewarded = ad.interstitial = ad.banner = false;
        for (auto& f : *it) {
            std::string name = f.is_string() ? f.get<std::string>() : "";
            if (name == "rewarded") ad.rewarded = true;
            else if (name == "interstitial") ad.interstitial = true;
            else if (name == "banner") ad.banner = true;
            else return "\"formats\" holds " + f.dump() + "; use \"rewarded\", \"interstitial\" or \"banner\"";
        }
    }
    return ad;
}

// Anchors run from 0 at the left and bottom to 1 at the right and top. A value outside the enum
// falls back to bottom centre.
Vec2 banner_anchor(AdPosition p) {
    switch (p) {
        case AdPosition::Top: return {0.5f, 1};
        case AdPosition::Bottom: return {0.5f, 0};
        case AdPosition::TopLeft: return {0, 1};
        case AdPosition::TopRight: return {1, 1};
        case AdPosition::BottomLeft: return {0, 0};
        case AdPosition::BottomRight: return {1, 0};
        case AdPosition::Center: return {0.5f, 0.5f};
    }
    return {0.5f, 0};
}

// The UiRect is added here because callers fetch it straight away to place the object and do not
// test for null.
SceneObject& ui_child(SceneObject& parent, const char* name) {
    SceneObject& o = Engine::current().create_object(name, &parent);
    o.add_component<UiRect>();
    return o;
}

UiImage& add_image(SceneObject& o, Color color, const std::string& sprite, bool raycast = false) {
    auto& image = o.add_component<UiImage>();
    image.color = color;
    image.sprite = sprite;
    image.raycast_target = raycast;
    return image;
}

Text& add_text(SceneObject& o, const std::string& value, float size, TextAlign align = TextAlign::MiddleCenter,
               bool bold = false) {
    auto& t = o.add_component<Text>();
    t.text = value;
    t.font_size = size;
    t.alignment = align;
    t.bold = bold;
    t.effect = TextEffect::Shadow;
    return t;
}

// Alpha is forced to 1, so the full-screen backdrop made with this is opaque whatever the ad's
// colour says.
Color darker(Color c, float k) { return {c.r * k, c.g * k, c.b * k, 1}; }

}  // namespace

// A load waiting for its answer. Its kind shows in which member is set: the banner pointer or one
// of the two completions. Banner entries leave format at its default, and begin_frame does not
// read it for them.
struct Ads::Pending {
    double due = 0;
    AdFormat format = AdFormat::Rewarded;
    std::string unit;
    BannerView* banner = nullptr;  // a banner load; checked against the live banners when due
    std::function<void(std::shared_ptr<RewardedAd>, std::optional<AdError>)> rewarded;
    std::function<void(std::shared_ptr<InterstitialAd>, std::optional<AdError>)> interstitial;
};

// The full-screen ad on show and what finish must put back. The UI references are checked at each
// use, since the objects they point to belong to the scene and may be gone.
struct Ads::Current {
    std::shared_ptr<LoadedAd> ad;
    std::function<void(const AdReward&)> earned_callback;
    std::function<void(bool)> mediation_completion;
    // Seconds on show, counted in unscaled time.
    float elapsed = 0;
    // For a rewarded ad, the seconds to watch before the reward is earned; for an interstitial,
    // the seconds before it may be closed.
    float length = 0;
    bool earned = false;
    float saved_time_scale = 1;
    std::vector<Ref<AudioSource>> paused;
    // The parts of the full-screen view that change while it is up.
    ObjectRef screen, picture;
    Ref<UiImage> card, close_image, fill;
    Ref<Text> countdown, close_text;
    Ref<Button> close;
};

// Ad objects

void RewardedAd::show(std::function<void(const AdReward&)> earned) {
    // The shared pointer lets the module keep the ad alive while it is up, even if the game drops
    // its own. It requires that the ad is already owned by a shared_ptr.
    if (auto* ads = ads_module())
        ads->present(std::static_pointer_cast<LoadedAd>(shared_from_this()), std::move(earned));
}

void InterstitialAd::show() {
    if (auto* ads = ads_module()) ads->present(std::static_pointer_cast<LoadedAd>(shared_from_this()), {});
}

BannerView::~BannerView() { destroy(); }

void BannerView::load(const AdRequest&) {
    if (destroyed_) return;
    if (auto* ads = ads_module()) ads->banner_load(*this);
}

void BannerView::show() {
    // The flag is kept even when there is no module; with one, banner_changed refreshes the banner
    // views at once.
    hidden_ = false;
    if (auto* ads = ads_module()) ads->banner_changed(*this);
}

void BannerView::hide() {
    hidden_ = true;
    if (auto* ads = ads_module()) ads->banner_changed(*this);
}

void BannerView::destroy() {
    if (destroyed_) return;
    // Set before the module is told, because banner_changed tells a destroyed banner from a shown
    // or hidden one by this flag. It also makes a second call, such as the one from the
    // destructor, do nothing.
    destroyed_ = true;
    if (auto* ads = ads_module()) ads->banner_changed(*this);
}

// The module

Ads::Ads(Engine& engine) : engine_(engine) {}

Ads::~Ads() {
    // Banner views that outlive the module must not call back into it.
    for (auto* b : banners_) {
        b->view_ = {};
        b->destroyed_ = true;
    }
    // This banner is freed after the destructor's body has run. Marked as destroyed, its own
    // destructor returns early instead of looking for the module.
    if (mediation_banner_) mediation_banner_->destroyed_ = true;
}

AdNetworkConfig& Ads::config() {
    // Reading the file first means that values the caller changes through the returned reference
    // are not overwritten by a later first read.
    load_catalogue();
    return config_;
}

const std::vector<HouseAd>& Ads::catalogue() {
    load_catalogue();
    return catalogue_;
}

void Ads::set_catalogue(std::vector<HouseAd> ads) {
    // Without this, a later first read would append the file's ads to the replacement list.
    load_catalogue();
    catalogue_ = std::move(ads);
}

void Ads::set_unit_fill(const std::string& unit, std::optional<bool> fill) {
    // Removing the old entry first keeps at most one per unit. An empty fill therefore just drops
    // the override and returns the unit to the general fill rate.
    std::erase_if(unit_fill_, [&](auto& u) { return u.first == unit; });
    if (fill) unit_fill_.emplace_back(unit, *fill);
}

void Ads::load_catalogue() {
    if (catalogue_loaded_) return;
    // Set before reading, so a missing or broken file is tried and reported once, not on every
    // call.
    catalogue_loaded_ = true;
    auto file = engine_.content_dir() / kCatalogue;
    std::ifstream in(file);
    if (!in) {
        log_error("{}: cannot be read; no house ads will be served", file.string());
        return;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        log_error("{}: not a JSON object; no house ads will be served", file.string());
        return;
    }
    if (auto net = doc.find("network"); net != doc.end() && net->is_object()) {
        // A missing key keeps the default silently, a value of the wrong type keeps it with a log
        // line, and a number out of range is clamped: a fill_rate of 1.5 becomes 1.
        auto number = [&](const char* key, float& field, float lo, float hi) {
            auto it = net->find(key);
            if (it == net->end()) return;
            if (!it->is_number()) {
                log_error("{}: network.{} is not a number; {} is used", file.string(), key, field);
                return;
            }
            field = std::clamp(it->get<float>(), lo, hi);
        };
        number("load_delay_seconds", config_.load_delay, 0, 60);
        number("fill_rate", config_.fill_rate, 0, 1);
        number("video_seconds", config_.video_seconds, 1, 120);
        number("interstitial_close_after_seconds", config_.interstitial_close_after, 0, 30);
        number("message_seconds", config_.message_seconds, 0.5f, 30);
    }
    auto list = doc.find("ads");
    if (list == doc.end() || !list->is_array()) {
        log_error("{}: has no \"ads\" list; no house ads will be served", file.string());
        return;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto ad = read_house_ad((*list)[i]);
        // A bad entry costs only itself; the index in the log points to its place in the file's
        // list.
        if (auto* why = std::get_if<std::string>(&ad)) {
            log_error("{}: ads[{}] {}; that ad is left out", file.string(), i, *why);
            continue;
        }
        catalogue_.push_back(std::get<HouseAd>(std::move(ad)));
    }
}

bool Ads::ads_removed() const {
    auto* settings = engine_.module<Settings>();
    // Without a settings module, ads count as not removed.
    return settings && settings->get_int(kNoAdsKey, 0) == 1;
}

// Gives the reason why no ad may be served, or nothing when pick may go on. Removing ads stops
// banners and interstitials but leaves rewarded ads, which the player asks for. For a banner the
// format does not matter, as the flag alone decides.
std::optional<AdError> Ads::refuse(AdFormat format, bool banner) {
    if (ads_removed() && (banner || format == AdFormat::Interstitial)) return AdError{3, "ads are removed"};
    if (config().offline) return AdError{2, "the ad network cannot be reached"};
    auto* settings = engine_.module<Settings>();
    if (settings && settings->get_int(kNoFillKey, 0) == 1) return AdError{3, "no fill"};
    return std::nullopt;
}

std::optional<HouseAd> Ads::pick(AdFormat format, bool banner, const std::string& unit) {
    auto fits = [&](const HouseAd& a) {
        return banner ? a.banner : format == AdFormat::Rewarded ? a.rewarded : a.interstitial;
    };
    auto forced = std::find_if(unit_fill_.begin(), unit_fill_.end(), [&](auto& u) { return u.first == unit; });
    if (forced != unit_fill_.end()) {
        // An override takes the place of the random roll: false refuses here, and true goes on to
        // the catalogue, which may still hold nothing that fits.
        if (!forced->second) return std::nullopt;
    } else if (config_.fill_rate < 1 && engine_.random().value() >= config_.fill_rate) {
        // The random generator is used only for a rate below 1, so full fill leaves its sequence
        // untouched.
        return std::nullopt;
    }
    const auto& ads = catalogue();
    for (std::size_t k = 0; k < ads.size(); ++k) {
        // The search goes round the list from a cursor shared by all formats. With three ads and
        // the cursor at 2 it tries 2, 0, 1; if ad 0 fits, k is 1 and the cursor moves to (2 + 1 +
        // 1) % 3 = 1. The remainder also keeps the index valid after set_catalogue installs a
        // shorter list.
        const HouseAd& a = ads[(next_pick_ + k) % ads.size()];
        if (fits(a)) {
            next_pick_ = (next_pick_ + k + 1) % ads.size();
            return a;
        }
    }
    return std::nullopt;
}

// Only queues the request. Refusal and fill are decided when it falls due, so settings changed
// during the delay count, and the completion runs from begin_frame rather than inside this call,
// even with a delay of 0.
void Ads::load_rewarded(const std::string& unit, const AdRequest&,
                        std::function<void(std::shared_ptr<RewardedAd>, std::optional<AdError>)> completion) {
    auto p = std::make_unique<Pending>();
    p->due = clock_ + config().load_delay;
    p->format = AdFormat::Rewarded;
    p->unit = unit;
    p->rewarded = std::move(completion);
    pending_.push_back(std::move(p));
}

// Works like load_rewarded; the format stored here selects the completion that begin_frame calls.
void Ads::load_interstitial(const std::string& unit, const AdRequest&,
                            std::function<void(std::shared_ptr<InterstitialAd>, std::optional<AdError>)> completion) {
    auto p = std::make_unique<Pending>();
    p->due = clock_ + config().load_delay;
    p->format = AdFormat::Interstitial;
    p->unit = unit;
    p->interstitial = std::move(completion);
    pending_.push_back(std::move(p));
}

void Ads::banner_load(BannerView& banner) {
    // A banner is registered once however often it is loaded, though each load queues its own
    // answer.
    if (std::find(banners_.begin(), banners_.end(), &banner) == banners_.end()) banners_.push_back(&banner);
    auto p = std::make_unique<Pending>();
    p->due = clock_ + config().load_delay;
    p->unit = banner.unit();
    p->banner = &banner;
    pending_.push_back(std::move(p));
}

void Ads::banner_changed(BannerView& banner) {
    if (banner.destroyed_) {
        if (auto* view = banner.view_.get()) engine_.destroy(*view);
        banner.view_ = {};
        std::erase(banners_, &banner);
        // The banner may be about to be freed, so queued loads must let go of it. Such an entry
        // has no completion either, and begin_frame skips it.
        for (auto& p : pending_)
            if (p->banner == &banner) p->banner = nullptr;
        return;
    }
    update_banners();
}

void Ads::mediation_initialise() {
    load_catalogue();
    if (!mediation_initialised_) log_info("Ad mediation ready with {} house ads", catalogue_.size());
    mediation_initialised_ = true;
}

void Ads::mediation_show_banner(AdPosition position, AdSize size) {
    // An existing banner is only shown again: the position and size given now are ignored until it
    // has been destroyed.
    if (mediation_banner_ && !mediation_banner_->destroyed_) {
        mediation_banner_->show();
        return;
    }
    mediation_banner_ = std::make_unique<BannerView>(kMediationUnit, size, position);
    mediation_banner_->load(AdRequest{});
}

bool Ads::mediation_show_interstitial() {
    // Checking first gives the caller an immediate false, where present would report the failure
    // through the ad a frame later.
    if (current_ || !config().mediation_fill || refuse(AdFormat::Interstitial, false)) return false;
    auto creative = pick(AdFormat::Interstitial, false, kMediationUnit);
    if (!creative) return false;
    present(std::make_shared<InterstitialAd>(AdFormat::Interstitial, kMediationUnit, *creative), {});
    return true;
}

bool Ads::mediation_show_rewarded(std::function<void(bool)> completion) {
    std::optional<HouseAd> creative;
    if (!current_ && config().mediation_fill && !refuse(AdFormat::Rewarded, false))
        creative = pick(AdFormat::Rewarded, false, kMediationUnit);
    if (!creative) {
        // The completion runs before this call returns when there is nothing to show, so callers
        // hear false by both routes.
        if (completion) completion(false);
        return false;
    }
    auto ad = std::make_shared<RewardedAd>(AdFormat::Rewarded, kMediationUnit, *creative);
    present(ad, {});
    // present has to create current_ before there is a place for the completion. The comparison
    // ensures it is attached to this ad and no other.
    if (current_ && current_->ad == ad) current_->mediation_completion = std::move(completion);
    return true;
}

void Ads::present(std::shared_ptr<LoadedAd> ad, std::function<void(const AdReward&)> earned) {
    // An interstitial loaded before ads were removed is not shown after.
    bool removed = ad->format() == AdFormat::Interstitial && ads_removed();
    if (!ad->can_show() || current_ || removed) {
        // A show failure of that ad, reported at the start of the next frame like the SDK's events.
        AdError error = removed ? AdError{3, "ads are removed"}
                                : AdError{0, ad->can_show() ? "another ad is on screen" : "the ad was already shown or destroyed"};
        // The captured pointer keeps the ad alive until the report runs. on_failed is read only
        // then, so a handler set after show() is still called.
        deferred_.push_back([ad, error] {
            if (ad->on_failed) ad->on_failed(error);
        });
        return;
    }
    ad->shown_ = true;
    auto c = std::make_unique<Current>();
    c->ad = std::move(ad);
    c->earned_callback = std::move(earned);
    // The countdown is fixed at this point; later changes to the settings affect the next ad.
    c->length = c->ad->format() == AdFormat::Rewarded ? config_.video_seconds : config_.interstitial_close_after;
    open(std::move(c));
}

void Ads::open(std::unique_ptr<Current> c) {
    // current_ comes first because the next two calls work on it. Pausing precedes building, so
    // the ad's own chime is not among the sounds that get paused.
    current_ = std::move(c);
    pause_game();
    build_screen();
    if (current_->ad->format() == AdFormat::Rewarded && current_->ad->on_paid) {
        // House ads earn nothing; the impression is still reported, once.
        auto paid = current_->ad->on_paid;
        paid(0, "USD");
    }
}

bool Ads::close() {
    if (!current_) return false;
    // A rewarded ad may be closed at any time, giving up a reward not yet earned. An interstitial
    // with a length of 5 refuses at 4.9 seconds and closes from 5 on.
    bool closable = current_->ad->format() == AdFormat::Rewarded || current_->elapsed >= current_->length;
    if (!closable) return false;
    finish();
    return true;
}

void Ads::finish() {
    // Taking the ad out of current_ first lets the callbacks below show another ad at once. The
    // local pointer keeps this one alive until they are done.
    std::unique_ptr<Current> c = std::move(current_);
    if (auto* screen = c->screen.get()) engine_.destroy(*screen);
    resume_game(*c);
    // The reward first, then the close: listeners see the game running again.
    if (c->earned && c->earned_callback) c->earned_callback(AdReward{});
    // Unlike the reward callback, this one is told of both outcomes.
    if (c->mediation_completion) c->mediation_completion(c->earned);
    if (c->ad->on_closed) {
        // Copied for the same reason as on_paid: the handler may replace itself while running.
        auto closed = c->ad->on_closed;
        closed();
    }
}

void Ads::pause_game() {
    // Whatever scale was in force comes back afterwards, so a game in slow motion at 0.5 resumes
    // at 0.5.
    current_->saved_time_scale = engine_.time_scale();
    engine_.set_time_scale(0);
    SceneObject* overlay = overlay_.get();
    for (auto* source : engine_.find_components<AudioSource>()) {
        if (overlay && source->object().root() == overlay) continue;
        // Sources the game had paused itself are left off the list; otherwise resume_game would
        // start them. A source playing only one-shots still counts as playing.
        if (source->is_paused() || (!source->is_playing() && source->one_shots_playing() == 0)) continue;
        source->pause();
        current_->paused.emplace_back(source);
    }
}

// Takes the ad as a parameter because finish has already emptied current_. Sources destroyed in
// the meantime come back as null and are skipped.
void Ads::resume_game(Current& c) {
    engine_.set_time_scale(c.saved_time_scale);
    for (auto& source : c.paused)
        if (auto* s = source.get()) s->unpause();
}

SceneObject& Ads::overlay_root() {
    // Made on first use and kept across scene loads; if it has been destroyed, a new one is built.
    if (auto* o = overlay_.get()) return *o;
    SceneObject& root = engine_.create_object("AdOverlay");
    auto& canvas = root.add_component<Canvas>();
    canvas.sort_order = kOverlaySortOrder;
    engine_.dont_destroy_on_load(root);
    // Created before any other child, so the ad screen and the message, which come later, lie over
    // the banners.
    ui_child(root, "Banners").get_component<UiRect>()->stretch();
    overlay_ = ObjectRef(&root);
    return root;
}

// Builds everything under one "Screen" object, so that finish can remove the ad with a single
// destroy. References to the parts that move or change are stored in current_ for update_screen;
// the rest is set once here.
void Ads::build_screen() {
    SceneObject& root = overlay_root();
    Current& c = *current_;
    const HouseAd& ad = current_->ad->creative();
    bool rewarded = current_->ad->format() == AdFormat::Rewarded;

    SceneObject& screen = ui_child(root, "Screen");
    screen.get_component<UiRect>()->stretch();
    add_image(screen, darker(ad.color, 0.25f), "white", true);  // takes every press meant for the game

    SceneObject& card = ui_child(screen, "Card");
    card.get_component<UiRect>()->place({0.5f, 0.5f}, {0, 10}, {960, 500});
    c.card = Ref<UiImage>(&add_image(card, ad.color, "rounded"));
    SceneObject& picture = ui_child(card, "Picture");
    picture.get_component<UiRect>()->place({0, 0.5f}, {200, 0}, {260, 260});
    add_image(picture, ad.accent, ad.sprite);
    c.picture = ObjectRef(&picture);
    SceneObject& headline = ui_child(card, "Headline");
    headline.get_component<UiRect>()->place({0, 1}, {660, -105}, {560, 150});
    add_text(headline, ad.headline, 50, TextAlign::MiddleLeft, true);
    SceneObject& body = ui_child(card, "Body");
    body.get_component<UiRect>()->place({0, 0.5f}, {660, -45}, {560, 140});
    add_text(body, ad.body, 28, TextAlign::UpperLeft);
    SceneObject& action = ui_child(card, "Action");
    action.get_component<UiRect>()->place({0, 0}, {560, 80}, {360, 76});
    add_image(action, ad.accent, "rounded");
    SceneObject& action_text = ui_child(action, "Text");
    action_text.get_component<UiRect>()->stretch();
    add_text(action_text, ad.call_to_action, 30, TextAlign::MiddleCenter, true).color = darker(ad.color, 0.5f);

    SceneObject& badge = ui_child(screen, "Badge");
    badge.get_component<UiRect>()->place({0, 1}, {70, -40}, {100, 44});
    add_image(badge, {0, 0, 0, 0.6f}, "rounded");
    SceneObject& badge_text = ui_child(badge, "Text");
    badge_text.get_component<UiRect>()->stretch();
    add_text(badge_text, rewarded ? "REWARDED AD" : "AD", 20, TextAlign::MiddleCenter, true);
    // Fits the badge to its caption, replacing the size above. The left edge stays 20 units in
    // either way: 115 - 190 / 2 = 20 and 55 - 70 / 2 = 20.
    badge.get_component<UiRect>()->size_delta = {rewarded ? 190.0f : 70.0f, 44};
    badge.get_component<UiRect>()->anchored_position = {rewarded ? 115.0f : 55.0f, -40};

    SceneObject& countdown = ui_child(screen, "Countdown");
    countdown.get_component<UiRect>()->place({1, 1}, {-390, -40}, {400, 50});
    c.countdown = Ref<Text>(&add_text(countdown, "", 26, TextAlign::MiddleRight));

    SceneObject& close = ui_child(screen, "Close");
    close.get_component<UiRect>()->place({1, 1}, {-100, -40}, {160, 56});
    // This image takes presses, as the backdrop beneath it does too and would otherwise receive
    // them.
    c.close_image = Ref<UiImage>(&add_image(close, {0, 0, 0, 0.7f}, "rounded", true));
    auto& button = close.add_component<Button>();
    c.close = Ref<Button>(&button);
    // The call is found by component and operation name, so AdControl must be registered under
    // this name and present on the same object.
    button.on_click.push_back(BoundCall{ObjectRef(&close), "AdControl", "close_ad", {}});
    close.add_component<AdControl>();
    SceneObject& close_text = ui_child(close, "Text");
    close_text.get_component<UiRect>()->stretch();
    c.close_text = Ref<Text>(&add_text(close_text, "CLOSE", 24, TextAlign::MiddleCenter, true));

    SceneObject& bar = ui_child(screen, "Progress");
    bar.get_component<UiRect>()->place({0.5f, 0}, {0, 40}, {960, 16});
    add_image(bar, {1, 1, 1, 0.25f}, "rounded");
    SceneObject& fill = ui_child(bar, "Fill");
    fill.get_component<UiRect>()->stretch();
    auto& fill_image = add_image(fill, ad.accent, "white");
    fill_image.fill_method = FillMethod::Horizontal;
    fill_image.fill_amount = 0;
    c.fill = Ref<UiImage>(&fill_image);
    c.screen = ObjectRef(&screen);

    auto& sound = screen.add_component<AudioSource>();
    sound.play_on_awake = false;
    sound.clip = Asset<AudioClip>("synth/chime", load_audio_clip("synth/chime"));
    sound.volume = std::clamp(effects_volume_, 0.0f, 1.0f);
    sound.play();
    // The new screen was added after a message already on view, which has to become the last child
    // again to stay on top.
    if (auto* message = message_view_.get()) message->set_sibling_index(static_cast<int>(root.child_count()) - 1);
    // Sets the caption and the close button's state now, so the first picture does not show the
    // blank countdown.
    update_screen();
}

void Ads::update_screen() {
    if (!current_) return;
    const Current& c = *current_;
    bool rewarded = c.ad->format() == AdFormat::Rewarded;
    float left = std::max(0.0f, c.length - c.elapsed);
    // Rounding up shows 5 with 4.2 seconds left and reaches 0 only when the time has run out.
    int seconds = static_cast<int>(std::ceil(left));
    std::string caption;
    if (rewarded) caption = c.earned ? "Reward earned" : "Reward in " + std::to_string(seconds) + " s";
    else caption = left > 0 ? "Close in " + std::to_string(seconds) : "";
    if (auto* t = c.countdown.get()) t->text = caption;
    bool closable = rewarded || left <= 0;
    if (auto* b = c.close.get()) b->interactable = closable;
    if (auto* i = c.close_image.get()) i->color = closable ? Color{0, 0, 0, 0.7f} : Color{0, 0, 0, 0.25f};
    if (auto* t = c.close_text.get()) t->color = closable ? Color{1, 1, 1, 1} : Color{1, 1, 1, 0.35f};
    // The length may be 0 for an interstitial that can be closed at once; the bar is then full.
    if (auto* fill = c.fill.get()) fill->set_fill_amount(c.length > 0 ? c.elapsed / c.length : 1);
    // The house ad's "video": the picture turns and breathes, the card's colour shifts slowly.
    if (auto* picture = c.picture.get()) {
        // The scale swings between 0.92 and 1.08.
        float pulse = 1 + 0.08f * std::sin(c.elapsed * 4);
        picture->set_local_scale({pulse, pulse, 1});
        // 45 degrees a second makes one turn in 8 seconds; at 10 seconds, 450 wraps to 90.
        picture->set_local_euler_angles({0, 0, std::fmod(c.elapsed * 45.0f, 360.0f)});
    }
    if (auto* card = c.card.get()) {
        Color base = c.ad->creative().color;
        // The factor runs from 0.8 to 1, so the card dims and returns but never exceeds its own
        // colour.
        float k = 0.9f + 0.1f * std::sin(c.elapsed * 1.5f);
        card->color = {base.r * k, base.g * k, base.b * k, 1};
    }
}

void Ads::update_banners() {
    SceneObject* root = nullptr;
    // Ads removed while banners are up (bought in the store) takes them off at once.
    bool removed = ads_removed();
    for (auto* b : banners_) {
        // A banner that is wanted and has no view gets one built; an existing view is only
        // switched on or off. visible() must hold only for a banner with a creative, which is
        // dereferenced below.
        bool want = b->visible() && !current_ && !removed;
        SceneObject* view = b->view_.get();
        if (want && !view) {
            // The overlay is looked up only when a view has to be built, so a game without banners
            // does not create it here.
            if (!root) root = overlay_root().find_child("Banners");
            const HouseAd& ad = *b->creative_;
            SceneObject& v = ui_child(*root, "Banner");
            Vec2 anchor = banner_anchor(b->position_);
            Vec2 size{static_cast<float>(b->size_.width), static_cast<float>(b->size_.height)};
            v.get_component<UiRect>()->place(anchor, {0, 0}, size, anchor);
            add_image(v, ad.color, "rounded", true);
            // Tall banners put the picture above the headline, others side by side. At 320 x 50
            // the picture spans 9 to 43, the headline is centred at 168 and 224 wide, so it spans
            // 56 to 280, and the badge fits in the 40 units that remain.
            bool tall = b->size_.height >= 120;
            SceneObject& pic = ui_child(v, "Picture");
            pic.get_component<UiRect>()->place(tall ? Vec2{0.5f, 1} : Vec2{0, 0.5f},
                                               tall ? Vec2{0, -70} : Vec2{26, 0}, tall ? Vec2{90, 90} : Vec2{34, 34});
            add_image(pic, ad.accent, ad.sprite);
            SceneObject& text = ui_child(v, "Headline");
            if (tall) text.get_component<UiRect>()->place({0.5f, 0.5f}, {0, -30}, {size.x - 24, 80});
            else text.get_component<UiRect>()->place({0, 0.5f}, {size.x / 2 + 8, 0}, {size.x - 96, size.y - 6});
            add_text(text, ad.headline, tall ? 26 : 17, TextAlign::MiddleCenter, true);
            SceneObject& badge = ui_child(v, "Badge");
            badge.get_component<UiRect>()->place({1, 1}, {-18, -10}, {30, 16});
            add_image(badge, {0, 0, 0, 0.55f}, "rounded");
            add_text(ui_child(badge, "Text"), "AD", 11, TextAlign::MiddleCenter, true);
            b->view_ = ObjectRef(&v);
        } else if (view) {
            view->set_active(want);
        }
    }
}

void Ads::show_message(std::string text) {
    SceneObject& root = overlay_root();
    SceneObject* view = message_view_.get();
    if (!view) {
        SceneObject& v = ui_child(root, "Message");
        v.get_component<UiRect>()->place({0.5f, 0}, {0, 150}, {760, 72});
        add_image(v, {0.05f, 0.07f, 0.10f, 0.92f}, "rounded");
        SceneObject& t = ui_child(v, "Text");
        t.get_component<UiRect>()->stretch(6);
        add_text(t, "", 28);
        message_view_ = ObjectRef(&v);
        view = &v;
    }
    // One view is reused: a new text replaces the old one and starts its time again.
    view->find_child("Text")->get_component<Text>()->text = std::move(text);
    view->set_active(true);
    // Above a full-screen ad too: the message is the last child of the overlay.
    view->set_sibling_index(static_cast<int>(root.child_count()) - 1);
    message_left_ = config().message_seconds;
}

std::string Ads::message() const {
    SceneObject* view = message_view_.get();
    // The text stays in the hidden view, so the active flag decides whether there is a message.
    if (!view || !view->active_self()) return {};
    return view->find_child("Text")->get_component<Text>()->text;
}

void Ads::update_message(float dt) {
    // Once the time has run out this returns early, so the view is hidden once and not on every
    // frame.
    if (message_left_ <= 0) return;
    message_left_ -= dt;
    if (message_left_ <= 0)
        if (auto* view = message_view_.get()) view->set_active(false);
}

std::optional<ShowingAd> Ads::showing() const {
    if (!current_) return std::nullopt;
    ShowingAd s;
    s.format = current_->ad->format();
    s.unit = current_->ad->unit();
    s.ad_id = current_->ad->creative().id;
    s.elapsed = current_->elapsed;
    s.length = current_->length;
    s.earned = current_->earned;
    // The same rule as in close(); the two must agree, or callers would be told of a close that is
    // then refused.
    s.closable = s.format == AdFormat::Rewarded || s.elapsed >= s.length;
    return s;
}

std::vector<const BannerView*> Ads::banners_on_screen() const {
    std::vector<const BannerView*> out;
    // Being switched on is not enough: a banner under an inactive parent is left out.
    for (auto* b : banners_)
        if (b->visible() && b->view_.get() && b->view_->active_in_hierarchy()) out.push_back(b);
    return out;
}

void Ads::begin_frame() {
    // Unscaled time, because an open ad holds the time scale at 0 and its countdown would
    // otherwise stand still.
    float dt = engine_.time().unscaled_delta;
    clock_ += dt;

    // The list is emptied before the reports run, so a handler whose new show() fails adds its
    // report for the next frame instead of to the list being walked.
    std::vector<std::function<void()>> reports = std::move(deferred_);
    deferred_.clear();
    for (auto& report : reports) report();

    // Loads that are due answer now, in the order they were asked.
    std::vector<std::unique_ptr<Pending>> due;
    // Due entries leave pending_ before any callback runs, since a completion may ask for another
    // load and so change pending_.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if ((*it)->due <= clock_) {
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& p : due) {
        if (p->banner) {
            BannerView& b = *p->banner;
            // A refused or unfilled load reports nothing and leaves the creative the banner
            // already had.
            if (!refuse(AdFormat::Interstitial, true))
                if (auto creative = pick(AdFormat::Interstitial, true, p->unit)) b.creative_ = std::move(creative);
            update_banners();
            continue;
        }
        if (!p->rewarded && !p->interstitial) continue;  // a banner destroyed while it loaded
        std::optional<AdError> error = refuse(p->format, false);
        std::optional<HouseAd> creative;
        if (!error) {
            creative = pick(p->format, false, p->unit);
            if (!creative) error = AdError{3, "no fill"};
        }
        // The completion gets either an ad or an error, never both. The creative is read only when
        // there is no error, which is when it is known to be set.
        if (p->format == AdFormat::Rewarded)
            p->rewarded(error ? nullptr : std::make_shared<RewardedAd>(AdFormat::Rewarded, p->unit, *creative), error);
        else
            p->interstitial(error ? nullptr : std::make_shared<InterstitialAd>(AdFormat::Interstitial, p->unit, *creative),
                            error);
    }

    if (current_) {
        // Noted before anything can close the ad, so that input_taken_this_frame still answers
        // true for the rest of the frame in which it closes.
        input_frame_ = engine_.time().frame_count;
        current_->elapsed += dt;
        if (current_->ad->format() == AdFormat::Rewarded && current_->elapsed >= current_->length)
            current_->earned = true;
        if (auto* input = engine_.module<Input>()) {
            // Escape / B closes whenever the close control would; Enter / A only when nothing is
            // lost by it (an interstitial past its countdown, a video watched to the end).
            bool cancel = input->button_down("Cancel");
            bool submit = input->button_down("Submit");
            // Consumed even if the ad stays open, so the press does not go on to the game.
            if (cancel) input->consume_button("Cancel");
            if (submit) input->consume_button("Submit");
            // Halfway through a rewarded video, Submit does nothing while Cancel closes it without
            // a reward.
            bool loses_nothing = current_->ad->format() == AdFormat::Interstitial || current_->earned;
            if (cancel || (submit && loses_nothing)) close();
        }
        // Tested again because close() may have ended the ad, or one of its callbacks may have
        // opened the next.
        if (current_) {
            // Something else may have set the time scale while the ad was up.
            if (engine_.time_scale() != 0) {
                // The newer value is the one to restore later; time is then stopped again.
                current_->saved_time_scale = engine_.time_scale();
                engine_.set_time_scale(0);
            }
            update_screen();
        }
    }
    // Runs after a possible close, so banners return in the same frame.
    update_banners();
    update_message(dt);
}

bool Ads::input_taken_this_frame() const { return current_ || input_frame_ == engine_.time().frame_count; }

// Must run before an ad is built, because the close button finds AdControl by this registered
// name.
void register_ads_sdk_types() { register_type<AdControl>("AdControl"); }

}  // namespace platform
