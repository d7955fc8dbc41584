/*
 * Runs a junction as a cycle of turns, each a list of indices into managers. on_frame advances the
 * phase timers, then command_groups turns the phase into a command for each group and tells the
 * crossings whether to walk. While follow is in force, its stored flags per turn replace the
 * timers until release. Both on_frame and follow call ensure_turns before they index the turns.
 */
#include "kits/traffic/ESTrafficControlPoint.hpp"

#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "platform/core/reflect.hpp"
#include "platform/physics/physics.hpp"

#include <cmath>

#include <algorithm>
#include <optional>

namespace {
// Every group stands red at least this long between two go phases, seconds.
constexpr float kMinAllRedSeconds = 1;
// Metres from a junction's centre within which its crossings' waiting zones lie.
constexpr float kCrossingReach = 12;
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

namespace {
// A group's direction is the facing of its first light.
std::optional<platform::Vec3> group_facing(const kits::LightGroup& g) {
    // LightGroup exposes no list of its lights, so the list is read by field name through
    // reflection; a missing field, an empty list or a dead first handle all yield no facing.
    const platform::TypeInfo& type = g.type();
    const platform::FieldInfo* lights = type.field("trafficlights");
    if (!lights) return std::nullopt;
    const platform::Value v = lights->get(g);
    const platform::ValueList* list = v.as<platform::ValueList>();
    if (!list || list->empty()) return std::nullopt;
    const platform::ComponentHandle* h = list->front().as<platform::ComponentHandle>();
    const platform::Component* light = h ? h->get() : nullptr;
    if (!light) return std::nullopt;
    return light->object().forward();
}
}  // namespace

// Four approaches facing north, east, south and west become the turns {0, 2} and {1, 3}. Each
// index into managers lands in exactly one turn, null groups included, which is what lets
// ensure_turns compare totals.
void ESTrafficControlPoint::build_turns() {
    // A group without a light to face by goes alone.
    turns_.clear();
    std::vector<std::optional<platform::Vec3>> dirs;
    for (const auto& m : managers) dirs.push_back(m ? group_facing(*m) : std::nullopt);
    std::vector<bool> placed(managers.size(), false);
    for (std::size_t i = 0; i < managers.size(); ++i) {
        if (placed[i]) continue;
        turns_.push_back({static_cast<int>(i)});
        placed[i] = true;
        // Facings are compared with the group that opened the turn; the absolute value accepts
        // opposite ones, and 0.9 allows about 25 degrees between the axes.
        for (std::size_t j = i + 1; j < managers.size() && dirs[i]; ++j)
            if (!placed[j] && dirs[j] && std::abs(glm::dot(*dirs[i], *dirs[j])) > 0.9f) {
                turns_.back().push_back(static_cast<int>(j));
                placed[j] = true;
            }
    }
}

bool ESTrafficControlPoint::turn_holds_vehicle() const {
    for (int i : turns_[static_cast<std::size_t>(selectedindex)])
        if (const kits::LightGroup* g = managers[static_cast<std::size_t>(i)].get(); g && g->holds_vehicle()) return true;
    return false;
}

void ESTrafficControlPoint::ensure_turns() {
    std::size_t grouped = 0;
    for (const auto& t : turns_) grouped += t.size();
    if (grouped != managers.size()) build_turns();
}

void ESTrafficControlPoint::follow(const platform::Vec3& direction, bool main_goes, bool others_go) {
    if (managers.empty()) return;
    ensure_turns();
    followed_ = true;
    // The main turn is the one whose first light lies most nearly along the direction.
    int main = -1;
    float best = 0;
    for (int t = 0; t < static_cast<int>(turns_.size()); ++t) {
        const kits::LightGroup* g = managers[static_cast<std::size_t>(turns_[static_cast<std::size_t>(t)].front())].get();
        const std::optional<platform::Vec3> f = g ? group_facing(*g) : std::nullopt;
        const float along = f ? std::abs(glm::dot(*f, direction)) : 0.0f;
        // The starting best of 0 must be beaten, so when no turn has a facing, main stays -1 and
        // every turn takes others_go.
        if (along > best) {
            best = along;
            main = t;
        }
    }
    followed_go_.assign(turns_.size(), 0);
    for (int t = 0; t < static_cast<int>(turns_.size()); ++t)
        followed_go_[static_cast<std::size_t>(t)] = t == main ? main_goes : others_go;
    command_groups();
}

void ESTrafficControlPoint::release() {
    if (!followed_) return;
    followed_ = false;
    // selectedindex is kept, so after at least a second of red the turn after it goes.
    going_ = false;
    cooldowntimer = 0;
    command_groups();
}

void ESTrafficControlPoint::on_frame() {
    if (managers.empty()) return;
    ensure_turns();
    if (followed_) {
        command_groups();
        return;
    }
    const int count = static_cast<int>(turns_.size());
    // The index is a reflected field and the turns can shrink on a rebuild, so it is brought into
    // range before turn_holds_vehicle uses it unchecked.
    selectedindex = std::clamp(selectedindex, 0, count - 1);
    const float dt = engine().delta_time();
    // A full stop leaves both timers alone, so the interrupted phase resumes where it stood.
    if (FullStop) {
        command_groups();
        return;
    }
    if (going_) {
        S_time += dt;
        if (S_time >= ShiftTime) {
            // selectedindex stays on the turn that just went, because the red wait asks whether
            // that turn's vehicles have cleared.
            going_ = false;
            cooldowntimer = 0;
        }
    } else {
        cooldowntimer += dt;
        // With cooldowntime 10, a junction cleared after 4 seconds changes then, and one still
        // occupied changes at 10. A cooldowntime of 0 still gives 1 second of red.
        if ((cooldowntimer >= kMinAllRedSeconds && !turn_holds_vehicle()) ||
            cooldowntimer >= std::max(cooldowntime, kMinAllRedSeconds)) {
            going_ = true;
            S_time = 0;
            selectedindex = (selectedindex + 1) % count;
        }
    }
    command_groups();
}

void ESTrafficControlPoint::command_groups() {
    // A ShiftTime of 10 with slowdowntime 2 gives 8 seconds of green; a yellow longer than the
    // phase leaves no green rather than a negative time.
    const float green = std::max(ShiftTime - slowdowntime, 0.0f);
    bool any_go = false;
    for (int t = 0; t < static_cast<int>(turns_.size()); ++t) {
        // The size check keeps a turn added by a rebuild since follow red instead of reading past
        // the flags.
        const bool go = followed_ ? t < static_cast<int>(followed_go_.size()) && followed_go_[static_cast<std::size_t>(t)]
                                  : going_ && t == selectedindex;
        any_go = any_go || (!FullStop && go);
        for (int i : turns_[static_cast<std::size_t>(t)])
            if (kits::LightGroup* g = managers[static_cast<std::size_t>(i)].get()) g->command(false, !FullStop && go, green);
    }
    tell_crossings(!any_go);
}

void ESTrafficControlPoint::tell_crossings(bool walk) {
    // The search runs at most once, and only when no crossing is listed; a crossing found through
    // several colliders is added once.
    if (!crossings_found_ && pedestrainCrossings.empty()) {
        crossings_found_ = true;
        // The crossings are the game's; the junction knows them by name and their waiting volumes.
        std::vector<platform::Collider*> near;
        if (auto* world = engine().module<platform::PhysicsWorld>())
            world->overlap_sphere(object().position(), kCrossingReach, near, platform::kAllLayers, platform::QueryTriggers::Hit);
        for (platform::Collider* c : near)
            if (c && c->object().get_component("ESPedestrainCrossing") &&
                std::none_of(pedestrainCrossings.begin(), pedestrainCrossings.end(),
                             [&](const platform::ObjectRef& r) { return r.get() == &c->object(); }))
                pedestrainCrossings.emplace_back(&c->object());
    }
    for (auto& crossing : pedestrainCrossings) {
        platform::Component* c = crossing ? crossing->get_component("ESPedestrainCrossing") : nullptr;
        if (!c) continue;
        if (const platform::FieldInfo* f = c->type().field("TellHumansToStop")) f->set(*c, platform::Value(!walk));
    }
}
