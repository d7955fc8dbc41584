#include "traffic/TrafficManager.hpp"

#include "kits/traffic/ESTrafficLghtCtrl.hpp"

#include <glm/geometric.hpp>

void TrafficManager::reflect(platform::TypeBuilder<TrafficManager>& t) {
    t.field("trafficlights", &TrafficManager::trafficlights)
        .field("Stop", &TrafficManager::Stop)
        .field("play", &TrafficManager::play)
        .field("S_time", &TrafficManager::S_time)
        .field("Lastveh", &TrafficManager::Lastveh)
        .field("UseLight", &TrafficManager::UseLight);
}

void TrafficManager::on_create() { Lastveh.clear(); }

bool TrafficManager::holds_vehicle() const {
    for (const auto& ref : Lastveh) {
        const ESTrafficLghtCtrl* light = ref.get();
        const platform::SceneObject* vehicle = light ? light->LastVeh.get() : nullptr;
        if (vehicle && glm::dot(light->object().forward(), vehicle->position() - light->object().position()) > 0) return true;
    }
    return false;
}

void TrafficManager::command(bool stop, bool go, float green_seconds) {
    const bool changed = Stop != stop || play != go;
    Stop = stop;
    play = go;
    S_time = green_seconds;
    // A change reaches the lights at once, so a light never shows the last command for a frame.
    if (!changed) return;
    relay();
    for (const auto& ref : trafficlights)
        if (ESTrafficLghtCtrl* light = ref.get()) light->step_phase(0);
}

void TrafficManager::relay() {
    for (const auto& ref : trafficlights) {
        ESTrafficLghtCtrl* light = ref.get();
        if (!light) continue;
        if (Stop) {
            light->Halt = true;
            continue;
        }
        light->Halt = false;
        light->UseLights = UseLight;
        if (light->LastVeh && !light->addtoarray) {
            Lastveh.push_back(ref);
            light->addtoarray = true;
        }
        light->simulate = play;
        if (play) light->slowdowntime = S_time;
    }
}

void TrafficManager::on_frame() {
    relay();
    // The index moves on after a removal too, so the entry that slid into the freed slot is
    // looked at in the next frame.
    for (std::size_t i = 0; i < Lastveh.size(); ++i) {
        ESTrafficLghtCtrl* light = Lastveh[i].get();
        if (!light || !light->LastVeh) Lastveh.erase(Lastveh.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
