/*
 * Holds start-up at the privacy policy and then hands over to the main menu. A stored acceptance
 * skips the panel; otherwise the panel waits for the accept call. Both ways end in leave, which
 * starts the background parse and the timed sequence together, and the per-frame step moves the
 * loading bar with that parse until the sequence changes scene.
 */
#include "frontend/PolicyManager.hpp"

#include "frontend/MenuHelpers.hpp"
#include "platform/services/ads.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

void PolicyManager::reflect(platform::TypeBuilder<PolicyManager>& t) {
    t.field("PolicyPanel", &PolicyManager::PolicyPanel)
        .field("url", &PolicyManager::url)
        .field("OnAcceptPolicy", &PolicyManager::OnAcceptPolicy)
        .field("loadingBar", &PolicyManager::loadingBar)
        .field("loadingFill", &PolicyManager::loadingFill)
        .op("ShowPolicy", &PolicyManager::ShowPolicy)
        .op("AcceptOurPrivacyPolicy", &PolicyManager::AcceptOurPrivacyPolicy)
        .op("VisitWebsite", &PolicyManager::VisitWebsite);
}

void PolicyManager::on_create() {
    auto* app = engine().module<platform::Application>();
    if (app) app->set_sleep_timeout(platform::Application::kNeverSleep);
    if (auto* ads = engine().module<platform::Ads>()) ads->mediation_initialise();
    if (app && app->platform_kind() == platform::PlatformKind::IPhone) {
        object().set_active(false);
        return;
    }
    ShowPolicy();
}

void PolicyManager::ShowPolicy() {
    if (Prefs::GetInt(Keys::PrivacyPolicy, 0) == 1) {
        // The accept calls run on later starts too, not just at the moment of acceptance, so
        // whatever is bound to them must tolerate being run again at each start-up.
        engine().run_calls(OnAcceptPolicy);
        leave();
        return;
    }
    menus::set_active(PolicyPanel, true);
    menus::set_active(loadingBar, false);
}

void PolicyManager::AcceptOurPrivacyPolicy() {
    engine().run_calls(OnAcceptPolicy);
    Prefs::SetInt(Keys::PrivacyPolicy, 1);
    leave();
}

void PolicyManager::VisitWebsite() { menus::open_url(menus::privacy_policy_url(url)); }

void PolicyManager::leave() {
    menus::set_active(PolicyPanel, false);
    menus::set_active(loadingBar, true);
    // A second call while the sequence waits must not restart the parse or queue another scene
    // change.
    if (is_sequence_running("LoadScene")) return;
    // The 5 seconds match the waits of 3 and 2 seconds in LoadScene; change them together, or the
    // bar and the pause drift apart.
    panelLoad_.start(menus::kMainMenuScene, 5);
    start_sequence("LoadScene", LoadScene());
}

void PolicyManager::on_late_frame() {
    if (!panelLoad_.running()) return;
    panelLoad_.advance(engine().delta_time());
    panelLoad_.show(loadingFill);
}

platform::Sequence PolicyManager::LoadScene() {
    co_await platform::wait(3);
    if (auto* ads = engine().module<platform::Ads>())
        ads->mediation_show_banner(platform::AdPosition::Top, platform::AdSize::banner());
    co_await platform::wait(2);
    // On a slow disk the menu's files may still be being parsed: the bar keeps moving until they are.
    co_await platform::wait_until([this] { return panelLoad_.parsed(); });
    engine().load_scene(menus::kMainMenuScene);
}
