// The drive_route action: the player's car driven along a city level's route line (or once round
// a circuit of way points) the way a careful driver would, so a script that finishes a level or
// a race does not depend on where the traffic and the pedestrians happen to be. It indicates in
// the level's indicator zones, stops at red and goes on green, and brakes for anything that
// moves in front of the car.
#include "app/scenario_steps.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelRoute.hpp"
#include "gameplay/TrafficSignalsSystem.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Tags.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace app::detail {
namespace {

using platform::SceneObject;
using platform::Vec3;

// Plays one script step as a loop of frames. drive_route finds the car and a line of points,
// gathers the signals and indicator zones under the level, then alternates RouteDriver::step with
// one engine frame until the level completes, the time is spent or the game quits. Each step finds
// the car's place along the line, lowers a speed limit for whatever calls for slowing, and writes
// throttle, steering and brake as scripted input. Progress is carried between frames in the
// segment index and the passed flags. flat drops height, so bearings and offsets are judged on the
// ground plane.
Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }

void visit(SceneObject& o, const std::function<void(SceneObject&)>& f) {
    f(o);
    for (SceneObject* child : o.children()) visit(*child, f);
}

struct Route {
    std::vector<Vec3> points;
    float length() const {
        float sum = 0;
        for (std::size_t i = 1; i < points.size(); ++i) sum += glm::distance(points[i - 1], points[i]);
        return sum;
    }
};

// A circuit's way points (the children of `circuit`, in order) as a line from the car once round
// and on past its start, beginning at the way point nearest ahead of the car.
Route lap_of(const SceneObject& circuit, const SceneObject& car) {
    std::vector<Vec3> loop;
    for (const SceneObject* child : circuit.children()) loop.push_back(child->position());
    Route route;
    if (loop.size() < 2) return route;
    // Stays 0 when no way point is more than 1 m ahead, so the lap then begins at the first child.
    std::size_t first = 0;
    float best = 1e9f;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        Vec3 to = flat(loop[i] - car.position());
        float d = glm::length(to);
        if (glm::dot(to, flat(car.forward())) > 1 && d < best) best = d, first = i;
    }
    route.points.push_back(car.position());
    // The index wraps: with four way points and first = 1 the order is 1, 2, 3, 0, 1, 2, 3.
    for (std::size_t k = 0; k <= loop.size() + 2; ++k) route.points.push_back(loop[(first + k) % loop.size()]);
    return route;
}

// Holds references, so the route, car and controller must outlive it. drive_route fills the fields
// by position, so their order matters.
struct RouteDriver {
    Runner& r;
    const Route& route;
    SceneObject& car;
    VehicleController2017& controller;
    std::vector<TrafficSignalsSystem*> signals;
    std::vector<SceneObject*> indicator_zones;
    // Shares its indices with signals. A set flag lifts the approach cap for that light, not the
    // stop at red.
    std::vector<bool> passed;

    bool shown(const char* path) const {
        SceneObject* o = find_object(r.engine, path);
        return o && o->active_in_hierarchy();
    }
    void press(const char* path) {
        SceneObject* o = find_object(r.engine, path);
        if (!o || !o->active_in_hierarchy()) return;
        if (auto* b = o->get_component<platform::Button>()) b->click();
    }
    SceneObject* until = nullptr;  // done once this is shown; otherwise once the level is complete

    bool complete() const {
        // A given object replaces the HUD panels below altogether.
        if (until) return until->active_in_hierarchy();
        for (const char* p : {"HUD/CompleteScreen", "HUD/CharacterUnlock", "HUD/CarUnlock", "HUD/CoinsReward", "HUD/WatchVideoPanel"})
            if (shown(p)) return true;
        return false;
    }

    // Metres along the route of its nearest point to `p`, searched from segment `from` on.
    float nearest(Vec3 p, std::size_t& from) const {
        const auto& pts = route.points;
        float best_d = 1e9f, best = 0, start = 0;
        std::size_t seg = from;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            Vec3 a = flat(pts[i - 1]), b = flat(pts[i]);
            float len = glm::distance(a, b);
            // Skipped segments still add to start, so the result is measured from the beginning of
            // the route. Zero-length ones are left out because t divides by len squared.
            if (i - 1 >= from && len > 0) {
                float t = std::clamp(glm::dot(flat(p) - a, b - a) / (len * len), 0.0f, 1.0f);
                float d = glm::distance(flat(p), a + (b - a) * t);
                // A later segment must be nearer by more than 1 cm. Where a circuit's line covers
                // a stretch twice, the earlier pass is kept and the car does not jump to the end
                // of the lap.
                if (d < best_d - 0.01f) best_d = d, best = start + t * len, seg = i - 1;
            }
            start += len;
        }
        // The index never moves back, so segments before it are not matched again.
        from = seg;
        return best;
    }
    // Uses up whole segments until the rest fits in one: with 10 m segments, 14 leaves 4, which is
    // 0.4 of the way along the second. Past the end it gives the last point, so the route must not
    // be empty.
    Vec3 point_at(float along) const {
        const auto& pts = route.points;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            float len = glm::distance(pts[i - 1], pts[i]);
            if (along <= len) return pts[i - 1] + (pts[i] - pts[i - 1]) * (len > 0 ? along / len : 0.0f);
            along -= len;
        }
        return pts.back();
    }
    // Signed metres: negative is behind the car here, and to its left in aside.
    float ahead(Vec3 p) const { return glm::dot(flat(p - car.position()), flat(car.forward())); }
    float aside(Vec3 p) const { return glm::dot(flat(p - car.position()), flat(car.right())); }
    // The speed from which a steady 2.5 m/s² stops the car in this distance: 10 m gives about 7.1
    // m/s. A negative distance counts as 0, which keeps the root defined.
    static float stopping_speed(float metres) { return std::sqrt(2 * 2.5f * std::max(0.0f, metres)); }

    // Traffic, pedestrians or any other moving body close in front of the car.
    bool blocked_ahead(float speed) const {
        auto* physics = r.engine.module<platform::PhysicsWorld>();
        if (!physics) return false;
        Vec3 fwd = flat(car.forward());
        // Adds 1.5 s of travel to a base of 5 m: at 6 m/s the rays reach 14 m.
        float range = 5 + std::max(0.0f, speed) * 1.5f;
        for (float side : {-0.8f, 0.0f, 0.8f}) {
            Vec3 origin = car.position() + fwd * 2.4f + flat(car.right()) * side + Vec3(0, 0.7f, 0);
            auto hit = physics->raycast(origin, fwd, range, platform::kDefaultQueryMask, platform::QueryTriggers::Ignore);
            if (!hit) continue;
            SceneObject* root = hit->object();
            while (root && root->parent()) root = root->parent();
            // Traffic is told by its topmost parent's name, so it counts even when kinematic or
            // without a rigidbody. Anything else needs a non-kinematic body other than the car's
            // own, so fixed scenery does not stop the car.
            bool traffic = root && (root->name() == "AI" || root->name() == "H_AI");
            bool moving = hit->rigidbody && &hit->rigidbody->object() != &car && !hit->rigidbody->is_kinematic;
            if (traffic || moving) return true;
        }
        return false;
    }

    void drive(float throttle, float steer, bool brake) {
        platform::Input* in = r.input();
        in->script_axis("Vertical", throttle);
        in->script_axis("Horizontal", std::clamp(steer, -1.0f, 1.0f));
        in->script_key(platform::Key::Space, brake);
    }

    // One frame of driving; true once the level is complete.
    bool step(std::size_t& segment) {
        if (complete()) return true;
        GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
        // While the game holds the car the controls are released, but these frames still count
        // towards the time limit.
        if (!g || g->isCarPark || g->isFuelRefillLoadingOn || !controller.enabled()) {
            drive(0, 0, false);
            return false;
        }
        float speed = controller.speed_kmh() / 3.6f;
        float along = nearest(car.position(), segment);
        float limit = 9.0f;
        // If the direction to the point 14 m further on differs from the heading by over 0.3 rad,
        // about 17 degrees, the limit drops to 5 m/s.
        Vec3 to_far = flat(point_at(along + 14) - car.position());
        if (glm::length(to_far) > 1) {
            float bend = std::acos(std::clamp(glm::dot(glm::normalize(to_far), flat(car.forward())), -1.0f, 1.0f));
            if (bend > 0.3f) limit = 5.0f;
        }
        for (SceneObject* zone : indicator_zones) {
            if (glm::distance(flat(zone->position()), flat(car.position())) > 18 || ahead(zone->position()) < -6) continue;
            // Only left and right zones were collected, so one that is not left is right. Checking
            // the flags avoids pressing a lit indicator again on each frame near the zone.
            bool left = zone->compare_tag(Tags::LeftIndicator);
            if (left && !g->isleftIndicatorOn) press("HUD/VexControls/Indicators/LeftIndicator");
            if (!left && !g->isRightIndicatorOn) press("HUD/VexControls/Indicators/RightIndicator");
        }
        for (std::size_t i = 0; i < signals.size(); ++i) {
            SceneObject& s = signals[i]->object();
            if (glm::dot(flat(s.forward()), flat(car.forward())) > -0.7f) continue;  // not facing this car
            float d = ahead(s.position());
            if (std::abs(aside(s.position())) > 5 || d < -3 || d > 40) continue;
            if (d < 2.0f) passed[i] = true;
            bool green = signals[i]->greenLight && signals[i]->greenLight->active_in_hierarchy();
            // Aims to stop 4 m short: at 9 m there are 5 m left, which allows 5 m/s. From 2.5 m
            // inwards red no longer holds the car. A signal without a green light object counts as
            // not green.
            if (!green && d > 2.5f) limit = std::min(limit, stopping_speed(d - 4.0f));
            // Slow enough near a light that one turning red can still be stopped for.
            if (!passed[i] && d < 30) limit = std::min(limit, 6.0f);
        }
        // The extra 0.8 m/s keeps the car creeping at the end of the line until completion shows;
        // a limit of 0 would leave it standing.
        limit = std::min(limit, stopping_speed(route.length() - along - 0.3f) + 0.8f);
        if (blocked_ahead(speed)) limit = 0;

        // The front axle is held on the line: its heading plus a pull towards it.
        Vec3 front = car.position() + flat(car.forward()) * 1.3f;
        // A copy, so that searching from the front axle does not advance the car's own place on
        // the line.
        std::size_t front_segment = segment;
        float at = nearest(front, front_segment);
        Vec3 tangent = flat(point_at(at + 0.5f) - point_at(std::max(0.0f, at - 0.5f)));
        tangent = glm::length(tangent) < 1e-3f ? flat(car.forward()) : glm::normalize(tangent);
        float heading_error = std::atan2(glm::dot(tangent, flat(car.right())), glm::dot(tangent, flat(car.forward())));
        float off = glm::dot(flat(point_at(at) - front), flat(car.right()));
        // Both terms are positive to the right. The pull weakens with speed: 1 m off the line
        // gives about 14 degrees at 5 m/s and 56 at a standstill, where the added 1 also prevents
        // division by zero.
        float delta = glm::degrees(heading_error + std::atan(1.5f * off / (std::abs(speed) + 1.0f)));
        float steer = delta / std::max(1.0f, controller.steer_angle_for(1));
        float v = std::abs(speed);
        // The car coasts between the thresholds, so throttle and brake do not alternate: a limit
        // of 5 gives throttle below 4.7 and brake above 5.8. At limit 0 the brake is on down to
        // 0.2 m/s.
        drive(v < limit - 0.3f ? 1.0f : 0.0f, steer, v > limit + 0.8f || (limit == 0 && v > 0.2f));
        return false;
    }
};

}  // namespace

std::string drive_route(const json& s, Runner& r) {
    if (!r.input()) return "there is no input module in this run, so the drive_route step cannot be played";
    std::string path = s["drive_route"].get<std::string>();
    SceneObject* level = find_object(r.engine, path);
    if (!level) return fmt::format("no object \"{}\"", path);
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    SceneObject* car = g ? g->selected_car() : nullptr;
    auto* controller = car ? car->get_component<VehicleController2017>() : nullptr;
    if (!controller) return "there is no player car with its controller to drive";
    SceneObject* until = nullptr;
    if (s.contains("until")) {
        std::string until_path = s["until"].get<std::string>();
        until = find_object(r.engine, until_path);
        if (!until) return fmt::format("no object \"{}\" to wait for", until_path);
    }
    Route route;
    const LevelRoute* line = nullptr;
    visit(*level, [&](SceneObject& o) {
        if (!line) line = o.get_component<LevelRoute>();
    });
    // A LevelRoute is preferred even when "until" is given; way points are tried only without one.
    if (line) route.points = line->points;
    else if (until) route = lap_of(*level, *car);
    if (route.points.size() < 2)
        return fmt::format("\"{}\" has no route line of two points or more{}", path,
                           until ? " and no way points to go round" : "");
    RouteDriver d{r, route, *car, *controller, {}, {}, {}, until};
    visit(*level, [&](SceneObject& o) {
        if (auto* sig = o.get_component<TrafficSignalsSystem>()) d.signals.push_back(sig);
        if (o.compare_tag(Tags::LeftIndicator) || o.compare_tag(Tags::RightIndicator)) d.indicator_zones.push_back(&o);
    });
    // Sized after the walk, because step indexes it by signal.
    d.passed.assign(d.signals.size(), false);
    double seconds = s.contains("seconds") ? s["seconds"].get<double>() : 120.0;
    // Counts game time, not clock time: 120 s at 1/60 s a frame is 7200 frames.
    auto frames = static_cast<std::int64_t>(std::ceil(seconds / r.frame_time));
    std::size_t segment = 0;
    bool done = false;
    for (std::int64_t i = 0; i < frames && !done && !r.engine.quit_requested(); ++i) {
        done = d.step(segment);
        if (!done) r.frames(1);
    }
    // Completion, timeout and quit all pass through here, so later steps do not start with this
    // one's throttle or brake held.
    d.drive(0, 0, false);
    r.input()->script_axis("Vertical", std::nullopt);
    r.input()->script_axis("Horizontal", std::nullopt);
    r.input()->script_key(platform::Key::Space, false);
    if (!done)
        return until ? fmt::format("\"{}\" was not shown within {} s of driving round \"{}\"", s["until"].get<std::string>(),
                                   seconds, path)
                     : fmt::format("the car did not finish the route of \"{}\" within {} s", path, seconds);
    return {};
}

}  // namespace app::detail
