/*
 * Gives the menu screens null-tolerant access to optional panels, texts and services, and the
 * steps they share for loading and buying. A loading screen starts a PanelLoad, advances it by
 * frame time, draws its fraction and waits for parsed; scene_available then decides between
 * changing scene and staying. Purchases go through buy_product, which updates the balance, the
 * buttons and the ownership key that show_ownership reads back.
 */
#include "frontend/MenuHelpers.hpp"

#include "platform/input/input.hpp"
#include "platform/services/ads.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/ui.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>

namespace menus {

void set_active(const platform::ObjectRef& o, bool active) {
    if (auto* p = o.get()) p->set_active(active);
}

void set_number(const platform::Ref<platform::Text>& text, int value) {
    if (auto* t = text.get()) t->set_text(std::to_string(value));
}

int nearest_index(int value, int count, std::string_view what) {
    // A count of 0 is treated as 1 and yields index 0, so a caller with an empty list must not
    // index it with the result. With count 10, 12 gives 9 and -3 gives 0.
    if (count < 1) count = 1;
    if (value >= 0 && value < count) return value;
    int nearest = value < 0 ? 0 : count - 1;
    platform::log_info("{} {} is outside 0..{}: using {}", what, value, count - 1, nearest);
    return nearest;
}

std::string privacy_policy_url(std::string_view fallback) {
    return Prefs::GetString(kPrivacyPolicyUrlKey, fallback.empty() ? kDefaultPrivacyPolicyUrl : fallback);
}

std::string store_page_url() {
    std::string prefix = Prefs::GetString(kStorePagePrefixKey, kDefaultStorePagePrefix);
    auto* app = platform::Engine::exists() ? platform::engine().module<platform::Application>() : nullptr;
    // Without an application service the result is the bare prefix, with no identifier after it.
    return prefix + (app ? app->identifier() : std::string());
}

bool open_url(std::string_view url) {
    auto* app = platform::Engine::exists() ? platform::engine().module<platform::Application>() : nullptr;
    return app && app->open_url(url);
}

bool scene_available(int build_index, const platform::ObjectRef& loadingPanel) {
    platform::Engine& e = platform::engine();
    if (e.scene_entry(std::to_string(build_index))) return true;
    e.load_scene(build_index);  // reports the missing entry
    set_active(loadingPanel, false);
    platform::log_info("build index {} is not in this build: staying on {}", build_index, e.active_scene().name());
    return false;
}

void PanelLoad::start(int build_index, float wait) {
    platform::Engine& e = platform::engine();
    // A missing table entry leaves load_ null, which parsed() and fraction() treat as finished.
    // The wait therefore still ends, and scene_available can report the problem.
    load_ = e.scene_entry(std::to_string(build_index)) ? e.preload_scene(build_index) : nullptr;
    wait_ = wait;
    waited_ = 0;
    running_ = true;
}

// Afterwards fraction() is 0 but parsed() is true, because no load is held; use running() to tell
// a stopped load from a finished one.
void PanelLoad::stop() {
    load_.reset();
    running_ = false;
}

float PanelLoad::fraction() const {
    if (!running_) return 0;
    // A wait of zero or less counts as already over, which also avoids dividing by zero.
    float waited = wait_ > 0 ? std::min(waited_ / wait_, 1.0f) : 1.0f;
    // Progress of 0.9 already means the files are read, the same threshold parsed() uses, so it is
    // rescaled to reach 1 there.
    float parsed = !load_ || load_->done ? 1.0f : std::min(load_->progress / 0.9f, 1.0f);
    // Halfway through both, 1.75 of 3.5 seconds and progress 0.45, the bar shows 0.5. With the
    // wait over and progress still 0.45 it holds at 0.875.
    return 0.75f * waited + 0.25f * parsed;
}

// A run that waits for its loads (a fixed frame time) does not wait here for the worker either,
// so its scene changes come at the same frame on a busy machine.
bool PanelLoad::parsed() const {
    return !load_ || load_->done || load_->progress >= 0.9f || platform::engine().waits_for_loads();
}

void PanelLoad::show(const platform::Ref<platform::UiImage>& bar) const {
    if (platform::UiImage* image = bar.get()) image->set_fill_amount(fraction());
}

void ensure_services() {
    // The mode selection instance stands for the whole set: when it is live, the other services
    // are not checked.
    if (ModesSelection::instance) return;
    platform::Engine& e = platform::engine();
    platform::DataError error;
    if (platform::SceneObject* services = e.load_template("Services/Services", &error)) e.instantiate(*services);
    else platform::log_error("the shared services cannot be loaded: {}", error.message());
}

bool back_pressed() {
    auto* input = platform::Engine::exists() ? platform::engine().module<platform::Input>() : nullptr;
    // An Escape that closed an ad is not also a step back.
    auto* ads = input ? platform::engine().module<platform::Ads>() : nullptr;
    if (ads && ads->input_taken_this_frame()) return false;
    return input && (input->key_down(platform::Key::Escape) || input->button_down("Cancel"));
}

namespace {

// One flag drives all three handles, so the price and buy button are switched opposite to the
// select button.
void show_owned(const BuyButtons& buttons, bool owned) {
    set_active(buttons.costOfPlayer, !owned);
    set_active(buttons.buyPlayer, !owned);
    set_active(buttons.selectPlayer, owned);
}

}  // namespace

std::optional<int> buy_product(int index, const std::string& owned_key, const BuyButtons& buttons) {
    StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
    if (!store) {
        platform::log_info("store: no coin service; nothing bought");
        return std::nullopt;
    }
    if (!store->buyCurrentProduct(index)) {
        set_active(buttons.notEnoughCoins, true);
        return std::nullopt;
    }
    // The price comes off here, after the coin service has accepted the purchase: 500 coins less a
    // price of 200 stores and returns 300.
    int left = store->getTotalEarnedCoins() - store->returnCostOfProduct(index);
    store->setTotalEarnedCoins(left);
    show_owned(buttons, true);
    Prefs::SetInt(owned_key, 1);
    return left;
}

void show_ownership(int index, const std::string& owned_key, const BuyButtons& buttons,
                    const platform::Ref<platform::Text>& price) {
    // Only the value 1, as buy_product writes it, counts as owned; an unset key reads as 0 and
    // shows the price.
    bool owned = Prefs::GetInt(owned_key, 0) == 1;
    show_owned(buttons, owned);
    if (owned) return;
    if (StoreScriptHandler* store = StoreScriptHandler::storeScript.get()) set_number(price, store->returnCostOfProduct(index));
}

}  // namespace menus
