/*
 * Gathers the city and parking levels into one list, collects the scene's solid boxes once, and
 * then inspects each level against both. For each level the object tree is walked to test its call
 * lists and look for a finish, after which the route is traced segment by segment against the
 * boxes. The helpers return or append plain descriptions without a level name; check_levels adds
 * that prefix at the end. Nothing in the scene is changed, and one fault doesn't stop the search
 * for others, so a single run can report several per level.
 */
#include "gameplay/LevelCheck.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/LevelRoute.hpp"
#include "gameplay/TriggerEvent.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

namespace {

// Every object of a tree, switched-off ones included: a level's finish may wait switched off.
void visit(const platform::SceneObject& o, const std::function<void(const platform::SceneObject&)>& f) {
    // The parent comes before its children and each branch is finished before the next, so "first
    // found" in a walk means first in this order.
    f(o);
    for (const platform::SceneObject* child : o.children()) visit(*child, f);
}

// Climbs from the object to the top of the tree, and the object itself counts, so a root is under
// itself. Null gives false.
bool under_any(const platform::SceneObject* o, const std::unordered_set<const platform::SceneObject*>& roots) {
    for (; o; o = o->parent())
        if (roots.count(o)) return true;
    return false;
}

// What is wrong with one call of a list, or "" when it reaches an object with that operation.
std::string call_fault(const platform::BoundCall& call) {
    const platform::SceneObject* target = call.target.get();
    if (!target) return "names no object";
    // For a call aimed at the object instead of a component, set_active is the one operation
    // accepted.
    if (call.component == platform::kObjectCallTarget) {
        return call.operation == "set_active" ? "" : "asks the object itself for \"" + call.operation + "\"";
    }
    // With a component named, the first one of that type decides, and lacking the operation there
    // is a fault at once. With no name given, the components are tried in turn until one has it.
    // The argument is part of the look-up, so a matching name alone may not be enough.
    for (const auto& c : target->components()) {
        if (!call.component.empty() && c->type().name != call.component) continue;
        if (c->type().operation(call.operation, call.argument)) return "";
        if (!call.component.empty()) return fmt::format("reaches {} on {}, which has no operation {}", call.component, target->path(), call.operation);
    }
    if (!call.component.empty()) return fmt::format("names {}, which has no {}", target->path(), call.component);
    return fmt::format("names {}, where no component has the operation {}", target->path(), call.operation);
}

void check_calls(const platform::SceneObject& o, const char* list_name, const platform::CallList& calls,
                 std::vector<std::string>& faults) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::string fault = call_fault(calls[i]);
        // Calls are numbered from 1 in the message, whereas levels and route points are numbered
        // from 0.
        if (!fault.empty())
            faults.push_back(fmt::format("{} {} call {} ({}) {}", o.path(), list_name, i + 1, calls[i].operation, fault));
    }
}

// The target has to resolve, or the call couldn't end the level. Whether the target really has the
// operation is left to check_calls, which reports it separately.
bool calls_level_complete(const platform::CallList& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const platform::BoundCall& c) { return c.operation == "MyLevelComplete" && c.target.get(); });
}

bool is_trigger_volume(const platform::SceneObject& o) {
    const auto* c = o.get_component<platform::Collider>();
    return c && c->is_trigger;
}

// Where a segment first meets a box collider, as a share 0..1 of the segment; < 0 when it misses.
float segment_hits_box(const platform::Vec3& a, const platform::Vec3& b, const platform::BoxCollider& box) {
    const platform::SceneObject& o = box.object();
    platform::Vec3 la = o.inverse_transform_point(a) - box.center;
    platform::Vec3 lb = o.inverse_transform_point(b) - box.center;
    platform::Vec3 half = box.size * 0.5f;
    float t0 = 0, t1 = 1;
    for (int axis = 0; axis < 3; ++axis) {
        float d = lb[axis] - la[axis];
        // Almost parallel to this pair of faces: dividing by d would blow up, so the segment
        // either misses outright or this axis sets no limit.
        if (std::abs(d) < 1e-6f) {
            if (std::abs(la[axis]) > half[axis]) return -1;
            continue;
        }
        float ta = (-half[axis] - la[axis]) / d, tb = (half[axis] - la[axis]) / d;
        // Travelling in the negative direction meets the far face first, so the two shares are put
        // in order.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // The latest entry lies beyond the earliest exit, so the segment is never between all
        // three pairs of faces at once.
        if (t0 > t1) return -1;
    }
    return t0;
}

// Borrows a collider owned by the scene; the list of walls lives only as long as one check_levels
// call.
struct Wall {
    const platform::BoxCollider* box;
};

struct LevelEntry {
    const platform::SceneObject* level;
    std::string name;  // "city level 3"
    bool parking;
};

// Half a metre above the road: kerbs and ground stay under the line, anything a car would hit does not.
constexpr float kRouteHeight = 0.5f;

// Uses the first LevelRoute found in the level's tree. A missing route or one with fewer than two
// points ends the check, as there is no segment to trace. Walls under another level are ignored,
// while those of this level count.
void check_route(const platform::SceneObject& level, const std::vector<Wall>& walls,
                 const std::unordered_set<const platform::SceneObject*>& other_levels, std::vector<std::string>& faults) {
    const LevelRoute* route = nullptr;
    visit(level, [&](const platform::SceneObject& o) {
        if (!route) route = o.get_component<LevelRoute>();
    });
    if (!route) {
        faults.push_back("no route (no LevelRoute in the level)");
        return;
    }
    if (route->points.size() < 2) {
        faults.push_back(fmt::format("its route has {} point(s); it needs a start and an end", route->points.size()));
        return;
    }
    for (std::size_t i = 1; i < route->points.size(); ++i) {
        platform::Vec3 up{0, kRouteHeight, 0};
        platform::Vec3 a = route->points[i - 1] + up, b = route->points[i] + up;
        for (const Wall& w : walls) {
            if (under_any(&w.box->object(), other_levels)) continue;
            float t = segment_hits_box(a, b, *w.box);
            if (t < 0) continue;
            // The share is turned back into a world position for the message, so the spot can be
            // found in the scene.
            platform::Vec3 at = a + (b - a) * t;
            faults.push_back(fmt::format("its route runs into {} between points {} and {} (at {:.1f}, {:.1f})",
                                         w.box->object().path(), i - 1, i, at.x, at.z));
            // One report per segment is enough. It names the first wall in list order that is hit,
            // not necessarily the nearest.
            break;
        }
    }
}

}  // namespace

// Returns one line per fault, such as "level check: city level 3 (path): no route ...", and an
// empty list when none was found. Levels are numbered by their place in their own list, so city
// and parking both start at 0.
std::vector<std::string> check_levels(const GameplayScript_Handler& g) {
    std::vector<LevelEntry> levels;
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < g.Levels.size(); ++i) levels.push_back({g.Levels[i].get(), fmt::format("city level {}", i), false});
    for (std::size_t i = 0; i < g.ParkingLevels.size(); ++i)
        levels.push_back({g.ParkingLevels[i].get(), fmt::format("parking level {}", i), true});

    // Solid boxes of the scene, less what moves (the player's cars and characters) and the levels'
    // own content, which only counts for its own level.
    std::unordered_set<const platform::SceneObject*> movers, all_levels;
    for (const auto& p : g.players)
        if (p) movers.insert(p.get());
    for (const auto& c : g.characters)
        if (c) movers.insert(c.get());
    for (const LevelEntry& l : levels)
        if (l.level) all_levels.insert(l.level);
    // Bodies move (the traffic's cars, anything pushed about), so only colliders of no body are walls.
    std::vector<Wall> walls;
    g.engine().for_each_object([&](platform::SceneObject& o) {
        if (under_any(&o, movers) || o.get_component_in_parent<platform::Rigidbody>()) return;
        for (const auto* box : o.get_components<platform::BoxCollider>())
            if (!box->is_trigger) walls.push_back({box});
    });

    for (const LevelEntry& l : levels) {
        std::vector<std::string> mine;
        if (!l.level) {
            faults.push_back(fmt::format("level check: {}: the level list names no object", l.name));
            // An empty entry has no tree to walk, so it is reported directly and the remaining
            // checks are skipped.
            continue;
        }
        if (!l.level->get_component<LevelModel_Handler>()) mine.push_back("no LevelModel_Handler on the level's object");
        bool finish = false;
        visit(*l.level, [&](const platform::SceneObject& o) {
            if (const auto* model = o.get_component<LevelModel_Handler>()) check_calls(o, "OnLevelStart", model->OnLevelStart, mine);
            for (const auto* t : o.get_components<TriggerEvent>()) {
                check_calls(o, "TriggerEnter", t->TriggerEnter, mine);
                check_calls(o, "TriggerExit", t->TriggerExit, mine);
                if (calls_level_complete(t->TriggerEnter) && is_trigger_volume(o)) finish = true;
            }
            // A parking level may finish by tag, in addition to the call tested above; for a city
            // level the tag alone doesn't count.
            if (l.parking && o.compare_tag(Tags::LevelComplete) && is_trigger_volume(o)) finish = true;
        });
        if (!finish)
            mine.push_back(l.parking ? "no parking spot (no trigger volume tagged \"LevelComplete\")"
                                     : "no finish trigger (no trigger volume whose TriggerEnter calls MyLevelComplete)");
        std::unordered_set<const platform::SceneObject*> others = all_levels;
        // The level's own boxes must stay in the test, so it is removed from the set of levels to
        // ignore.
        others.erase(l.level);
        check_route(*l.level, walls, others, mine);
        for (const std::string& m : mine) faults.push_back(fmt::format("level check: {} ({}): {}", l.name, l.level->path(), m));
    }
    return faults;
}
