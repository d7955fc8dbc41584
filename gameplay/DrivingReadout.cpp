/*
 * Writes the selected car's speed and the stored coin balance into two texts. Each late frame
 * compares the current numbers with those last written, and on_enable forgets them so that both
 * texts are written afresh.
 */
#include "gameplay/DrivingReadout.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/ui/ui.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>
#include <cmath>

void DrivingReadout::reflect(platform::TypeBuilder<DrivingReadout>& t) {
    t.field("speedText", &DrivingReadout::speedText).field("coinsText", &DrivingReadout::coinsText);
}

namespace {

// Whole km/h either way; a speed beyond any car's is shown as 999.
int whole_kmh(float kmh) { return std::isfinite(kmh) ? static_cast<int>(std::lround(std::min(std::abs(kmh), 999.0f))) : 0; }

}  // namespace

// Reversing at -12.6 gives "13 km/h"; a value that is not finite gives "0 km/h".
std::string DrivingReadout::format_speed(float kmh) { return fmt::format("{} km/h", whole_kmh(kmh)); }

void DrivingReadout::on_enable() {
    // Shown again: write both at once, whatever was there before.
    shownSpeed = -1;
    coinsShown = false;
}

void DrivingReadout::on_late_frame() {
    if (auto* t = speedText.get()) {
        float kmh = 0;
        if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get())
            if (platform::SceneObject* car = g->selected_car())
                if (auto* vc = car->get_component<VehicleController2017>()) kmh = vc->speed_kmh();
        // The rounded numbers are compared: going from 41.6 to 42.3 leaves 42 on screen and writes
        // nothing.
        if (int speed = whole_kmh(kmh); speed != shownSpeed) {
            shownSpeed = speed;
            t->set_text(format_speed(kmh));
        }
    }
    if (auto* t = coinsText.get()) {
        int coins = Prefs::GetInt(Keys::TotalCoinsEarned, 0);
        // A stored balance could be any integer, so a flag marks the first write; speeds are never
        // negative, which lets -1 do that job above.
        if (!coinsShown || coins != shownCoins) {
            shownCoins = coins;
            coinsShown = true;
            t->set_text(std::to_string(coins));
        }
    }
}
