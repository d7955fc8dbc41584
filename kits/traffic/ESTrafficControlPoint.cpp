#include "kits/traffic/ESTrafficControlPoint.hpp"

#include <algorithm>

namespace {
// Every group stands red at least this long between two go phases, seconds.
constexpr float kMinAllRedSeconds = 1;
}  // namespace

void ESTrafficControlPoint::reflect(platform::TypeBuilder<ESTrafficControlPoint>& t) {
    t.field("managers", &ESTrafficControlPoint::managers)
        .field("pedestrainCrossings", &ESTrafficControlPoint::pedestrainCrossings)
        .field("ShiftTime", &ESTrafficControlPoint::ShiftTime).range(0, 1e6f)
        .field("slowdowntime", &ESTrafficControlPoint::slowdowntime).range(0, 1e6f)
        .field("cooldowntime", &ESTrafficControlPoint::cooldowntime).range(0, 1e6f)
        .field("FullStop", &ESTrafficControlPoint::FullStop)
        .field("cooldowntimer", &ESTrafficControlPoint::cooldowntimer)
        .field("selectedindex", &ESTrafficControlPoint::selectedindex)
        .field("S_time", &ESTrafficControlPoint::S_time);
}

void ESTrafficControlPoint::on_frame() {
    if (managers.empty()) return;
    const int count = static_cast<int>(managers.size());
    selectedindex = std::clamp(selectedindex, 0, count - 1);
    const float dt = engine().delta_time();
    if (FullStop) {
        command_groups();
        return;
    }
    if (going_) {
        S_time += dt;
        if (S_time >= ShiftTime) {
            going_ = false;
            cooldowntimer = 0;
        }
    } else {
        cooldowntimer += dt;
        kits::LightGroup* last = managers[selectedindex].get();
        if ((cooldowntimer >= kMinAllRedSeconds && !(last && last->holds_vehicle())) ||
            cooldowntimer >= std::max(cooldowntime, kMinAllRedSeconds)) {
            going_ = true;
            S_time = 0;
            selectedindex = (selectedindex + 1) % count;
        }
    }
    command_groups();
}

void ESTrafficControlPoint::command_groups() {
    const float green = std::max(ShiftTime - slowdowntime, 0.0f);
    for (int i = 0; i < static_cast<int>(managers.size()); ++i)
        if (kits::LightGroup* g = managers[i].get()) g->command(false, !FullStop && going_ && i == selectedindex, green);
}
