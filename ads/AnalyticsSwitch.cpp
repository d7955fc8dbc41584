/*
 * Keeps a label in step with the stored analytics choice. The component holds no copy of that
 * choice: the text is worked out from the store on enabling and again after each toggle.
 */
#include "ads/AnalyticsSwitch.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Prefs.hpp"

void AnalyticsSwitch::reflect(platform::TypeBuilder<AnalyticsSwitch>& t) {
    t.field("stateText", &AnalyticsSwitch::stateText)
        .op("Toggle", &AnalyticsSwitch::Toggle)
        .op("Refresh", &AnalyticsSwitch::Refresh);
}

void AnalyticsSwitch::on_enable() { Refresh(); }

// A key that was never written reads as 1, so the switch starts on; a stored value other than 1
// reads as off.
bool AnalyticsSwitch::is_on() const { return Prefs::GetInt(FirebaseAnalyticsManager::kAnalyticsKey, 1) == 1; }

void AnalyticsSwitch::Toggle() {
    Prefs::SetInt(FirebaseAnalyticsManager::kAnalyticsKey, is_on() ? 0 : 1);
    Refresh();
}

void AnalyticsSwitch::Refresh() {
    if (auto* t = stateText.get()) t->set_text(is_on() ? "ON" : "OFF");
}
