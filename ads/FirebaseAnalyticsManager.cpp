/*
 * Routes events to the platform's analytics module through one local accessor, which hands the
 * module the consent check before returning it. The static Event overloads go straight through
 * that accessor, so they work with no manager alive and do nothing without an engine or module.
 * The component claims the single live slot, survives scene loads and records the result of the
 * dependency check; that result does not gate the events.
 */
#include "ads/FirebaseAnalyticsManager.hpp"

#include "platform/services/analytics.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

namespace {
// The SDK asks the game's consent before it stores an event or uploads the queue.
platform::Analytics* sdk() {
    if (!platform::Engine::exists()) return nullptr;
    auto* a = platform::engine().module<platform::Analytics>();
    // Set on each access, so an event sent before a manager exists is still under the consent
    // rule.
    if (a) a->set_consent(&FirebaseAnalyticsManager::collection_allowed);
    return a;
}
}  // namespace

bool FirebaseAnalyticsManager::collection_allowed() {
    // The defaults differ: a missing policy entry counts as not accepted and a missing switch as
    // on, so an empty store gives false.
    return Prefs::GetInt(Keys::PrivacyPolicy, 0) == 1 && Prefs::GetInt(kAnalyticsKey, 1) == 1;
}

void FirebaseAnalyticsManager::reflect(platform::TypeBuilder<FirebaseAnalyticsManager>& t) {
    t.field("dependencyStatus", &FirebaseAnalyticsManager::dependencyStatus)
        .field("firebaseInitialized", &FirebaseAnalyticsManager::firebaseInitialized);
}

void FirebaseAnalyticsManager::Event(const std::string& SceneName, const std::string& Identifier,
                                     const std::string& value) {
    if (auto* a = sdk()) a->log_event(SceneName, Identifier, value);
}

void FirebaseAnalyticsManager::Event(const std::string& SceneName, const std::string& Identifier, float value) {
    if (auto* a = sdk()) a->log_event(SceneName, Identifier, static_cast<double>(value));
}

void FirebaseAnalyticsManager::on_create() {
    if ((live_ && live_.get() != this) || object().is_removed()) {
        engine().destroy(*this);
        return;
    }
    live_ = platform::Ref<FirebaseAnalyticsManager>(this);
    sdk();
}

void FirebaseAnalyticsManager::on_start() {
    // A copy turned away in on_create never became live_, so it neither runs the check nor
    // persists.
    if (live_.get() != this) return;
    if (auto* a = sdk()) {
        platform::Ref<FirebaseAnalyticsManager> self(this);
        // The answer may come after the manager is gone, so the callback looks it up through a
        // Ref.
        a->check_dependencies([self](platform::AnalyticsStatus status) {
            if (auto* me = self.get()) me->on_dependencies(status);
        });
    }
    engine().dont_destroy_on_load(object());
}

void FirebaseAnalyticsManager::on_dependencies(platform::AnalyticsStatus status) {
    dependencyStatus = static_cast<int>(status);
    if (status == platform::AnalyticsStatus::available) {
        platform::log_info("Enabling data collection.");
        firebaseInitialized = true;
    } else {
        platform::log_error("Could not resolve all Firebase dependencies: {}", platform::analytics_status_name(status));
    }
}
