// Every shipped level played from its spawn to its finish by a driver that follows the level's
// route line: it indicates before the turns the level's zones judge, stops at red and goes on
// green, refuels where the level has a pump bay, brakes for anything moving in front of it and
// backs into bays the route reverses into. The outcome must be a completed level, the next
// level unlocked and the coins the rules pay for a clean drive.
#include "tests/gameplay/fixture.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/LevelRoute.hpp"
#include "gameplay/TrafficSignalsSystem.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/services/analytics.hpp"
#include "platform/ui/ui.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Tags.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::Vec3;

struct LevelRun {
    const char* mode;  // city-day, city-night, parking-day, parking-night
    int level;
};

void PrintTo(const LevelRun& r, std::ostream* os) { *os << r.mode << " level " << r.level; }

// The levels the scene ships; the proof below runs each of them.
constexpr int kCityLevels = 10;
constexpr int kParkingLevels = 5;

std::vector<LevelRun> runs(const char* mode, int count) {
    std::vector<LevelRun> out;
    for (int i = 0; i < count; ++i) out.push_back({mode, i});
    return out;
}

std::string run_name(const ::testing::TestParamInfo<LevelRun>& info) {
    std::string mode = info.param.mode;
    std::replace(mode.begin(), mode.end(), '-', '_');
    return mode + "_" + std::to_string(info.param.level);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }

void visit(platform::SceneObject& o, const std::function<void(platform::SceneObject&)>& f) {
    f(o);
    for (platform::SceneObject* child : o.children()) visit(*child, f);
}

class LevelProof : public ::testing::TestWithParam<LevelRun> {
protected:
    test::GameWorld world;
    bool parking = false;
    platform::SceneObject* level = nullptr;
    const LevelRoute* route = nullptr;

    // What the drive met, for the coins it should have earned.
    int greens_crossed = 0;
    int reds_crossed = 0;
    std::vector<const TrafficSignalsSystem*> signals_passed;

    GameplayScript_Handler& g() { return *GameplayScript_Handler::gsh; }
    platform::SceneObject& car() { return *g().selected_car(); }
    VehicleController2017& controller() { return *car().get_component<VehicleController2017>(); }
    platform::Input& input() { return *world.engine.module<platform::Input>(); }
    bool shown(const std::string& path) {
        platform::SceneObject* o = world.engine.find(path);
        return o && o->active_in_hierarchy();
    }
    bool press_if_shown(const std::string& path) {
        platform::SceneObject* o = world.engine.find(path);
        if (!o || !o->active_in_hierarchy()) return false;
        auto* b = o->get_component<platform::Button>();
        if (!b) return false;
        b->click();
        return true;
    }
    float seconds() const { return static_cast<float>(world.engine.time().time); }

    void start(const LevelRun& run) {
        std::string mode = run.mode;
        parking = starts_with(mode, "parking");
        ASSERT_FALSE(world.engine.load_scene_table());
        platform::SceneObject* services = world.engine.load_template("Services/Services");
        ASSERT_TRUE(services);
        world.engine.instantiate(*services);
        ModesSelection& m = *ModesSelection::instance;
        m.isCityMode = !parking;
        m.isParkingMode = parking;
        m.isCityDayMode = mode == "city-day";
        m.isCityNightMode = mode == "city-night";
        m.isParkingDayMode = mode == "parking-day";
        m.isParkingNightMode = mode == "parking-night";
        // The level is the highest unlocked one, so completing it unlocks the next.
        world.settings().set_int(parking ? Keys::SelectedLevelParking : Keys::SelectedLevel, run.level);
        world.settings().set_int(parking ? Keys::TotalLevelsUnlockedParking : Keys::TotalLevelsUnlocked, run.level);
        world.settings().set_int(Keys::PrivacyPolicy, 1);  // so the level's analytics are collected
        auto err = world.engine.load_scene_now(*world.engine.scene_entry("gameplay"));
        ASSERT_FALSE(err) << err->message();
        world.frames(1);
        auto& levels = parking ? g().ParkingLevels : g().Levels;
        ASSERT_LT(run.level, static_cast<int>(levels.size()));
        level = levels[static_cast<std::size_t>(run.level)].get();
        ASSERT_TRUE(level && level->active_in_hierarchy());
        visit(*level, [&](platform::SceneObject& o) {
            if (!route) route = o.get_component<LevelRoute>();
        });
        ASSERT_TRUE(route && route->points.size() >= 2) << "the level has a route";
    }

    // The buttons of the way into the level, pressed as they come: the cut scene's skip, the
    // objective, the car lesson of the first level, getting into the car on foot, and the
    // engine, belt and drive buttons. Returns once DRIVE was pressed.
    bool get_going(float timeout) {
        const std::string tut = "CityModeLevels/Level0/CarTutorial/TutorialCanvas/";
        const std::vector<std::string> flow = {
            "HUD/SkipCutScene", "HUD/TrafficInstructions/Ok", "HUD/ObjectiveDialog/Ok", tut + "UpperRightPanel/Learn",
            tut + "HandBreakStep/Next", tut + "ReverseStep/Next", tut + "TurnRightStep/Next", tut + "TurnLeftStep/Next",
            tut + "LessonDone/Ok"};
        float until = seconds() + timeout;
        float engine_started = -1;
        while (seconds() < until) {
            world.frames(1);
            for (const std::string& path : flow) press_if_shown(path);
            if (shown("HUD/ObjectiveDialog") || shown(tut + "UpperRightPanel")) continue;
            if (parking && shown("HUD/WalkerControls") && !shown("HUD/VexControls")) {
                // Walk up to the car: stand beside its driver's door.
                if (platform::SceneObject* walker = world.engine.find_with_tag(Tags::Player)) {
                    Vec3 p = car().position() - car().right() * 2.0f;
                    if (glm::distance(flat(walker->position()), flat(p)) > 0.5f) walker->set_position({p.x, 0.2f, p.z});
                }
                press_if_shown("HUD/WalkerControls/EnterCar");
                continue;
            }
            if (press_if_shown("HUD/VexControls/CarSetup/EngineStart")) engine_started = seconds();
            // The start lifts the car a little; let it land before driving.
            if (engine_started >= 0 && seconds() - engine_started < 3.5f) continue;
            press_if_shown("HUD/VexControls/CarSetup/SeatBelt");
            if (press_if_shown("HUD/VexControls/CarSetup/Drive")) return true;
        }
        return false;
    }

    bool complete() {
        for (const char* p : {"HUD/CompleteScreen", "HUD/CharacterUnlock", "HUD/CarUnlock", "HUD/CoinsReward", "HUD/WatchVideoPanel"})
            if (shown(p)) return true;
        return false;
    }

    // Distance from the car along the route, its nearest point, the route's direction there.
    struct Place {
        std::size_t segment;
        float along;  // metres from the route's start
    };

    Vec3 point_at(float along) const {
        const auto& pts = route->points;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            float len = glm::distance(pts[i - 1], pts[i]);
            if (along <= len) return pts[i - 1] + (pts[i] - pts[i - 1]) * (len > 0 ? along / len : 0.0f);
            along -= len;
        }
        return pts.back();
    }

    // The nearest point of the route to `p`, searched from `from` on (the car never goes back).
    Place nearest(Vec3 p, std::size_t from) const {
        const auto& pts = route->points;
        Place best{from, 0};
        float best_d = 1e9f, start = 0;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            Vec3 a = flat(pts[i - 1]), b = flat(pts[i]);
            float len = glm::distance(a, b);
            if (i - 1 >= from && len > 0) {
                float t = std::clamp(glm::dot(flat(p) - a, b - a) / (len * len), 0.0f, 1.0f);
                float d = glm::distance(flat(p), a + (b - a) * t);
                if (d < best_d - 0.01f) best_d = d, best = {i - 1, start + t * len};
            }
            start += len;
        }
        return best;
    }

    float along_of_point(std::size_t index) const {
        float s = 0;
        for (std::size_t i = 1; i <= index && i < route->points.size(); ++i) s += glm::distance(route->points[i - 1], route->points[i]);
        return s;
    }

    // Metres ahead of the car's middle to `p` along its heading, and to its right.
    float ahead(Vec3 p) { return glm::dot(flat(p - car().position()), flat(car().forward())); }
    float aside(Vec3 p) { return glm::dot(flat(p - car().position()), flat(car().right())); }

    // The speed that still stops the car `metres` ahead.
    static float stopping_speed(float metres) { return std::sqrt(2 * 2.5f * std::max(0.0f, metres)); }

    bool green(const TrafficSignalsSystem& s) { return s.greenLight && s.greenLight->active_in_hierarchy(); }

    // Something that moves (an AI car, a pedestrian) close in front of the car.
    bool blocked_ahead(float speed) {
        auto* physics = world.engine.module<platform::PhysicsWorld>();
        if (!physics) return false;
        Vec3 fwd = flat(car().forward());
        float range = 5 + std::max(0.0f, speed) * 1.5f;
        for (float side : {-0.8f, 0.0f, 0.8f}) {
            Vec3 origin = car().position() + fwd * 2.4f + flat(car().right()) * side + Vec3(0, 0.7f, 0);
            auto hit = physics->raycast(origin, fwd, range, platform::kDefaultQueryMask, platform::QueryTriggers::Ignore);
            if (!hit) continue;
            platform::SceneObject* o = hit->object();
            platform::SceneObject* root = o;
            while (root && root->parent()) root = root->parent();
            // Traffic and pedestrians hang under their pools' roots; other bodies that move count too.
            bool traffic = root && (root->name() == "AI" || root->name() == "H_AI");
            bool moving = hit->rigidbody && &hit->rigidbody->object() != &car() && !hit->rigidbody->is_kinematic;
            if (traffic || moving) return true;
        }
        return false;
    }

    void drive(float throttle, float steer, bool brake) {
        input().script_axis("Vertical", throttle);
        input().script_axis("Horizontal", std::clamp(steer, -1.0f, 1.0f));
        input().script_key(platform::Key::Space, brake);
    }

    void toggle_reverse() {
        input().script_key(platform::Key::R, true);
        world.frames(1);
        input().script_key(platform::Key::R, false);
    }

    // Drives until the level is complete or `timeout` seconds passed; false on a timeout.
    bool follow_route(float timeout) {
        std::vector<TrafficSignalsSystem*> signals;
        std::vector<platform::SceneObject*> indicator_zones, fuel_zones;
        visit(*level, [&](platform::SceneObject& o) {
            if (auto* s = o.get_component<TrafficSignalsSystem>()) signals.push_back(s);
            if (o.compare_tag(Tags::LeftIndicator) || o.compare_tag(Tags::RightIndicator)) indicator_zones.push_back(&o);
            if (o.compare_tag(Tags::FuelRifill)) fuel_zones.push_back(&o);
        });
        const float total = route->length();
        const bool reverses = route->reverseFrom >= 0;
        const float reverse_at = reverses ? along_of_point(static_cast<std::size_t>(route->reverseFrom)) : total;
        std::vector<bool> crossed(signals.size(), false);
        bool refuelled = fuel_zones.empty(), reversing = false;
        std::size_t segment = 0;
        float until = seconds() + timeout;
        while (seconds() < until) {
            if (complete()) return true;
            if (g().isCarPark || g().isFuelRefillLoadingOn || !controller().enabled()) {
                drive(0, 0, false);
                world.frames(1);
                continue;
            }
            float speed = controller().speed_kmh() / 3.6f;
            Place here = nearest(car().position(), segment);
            segment = here.segment;
            float limit = parking ? 3.5f : 9.0f;

            // Turns ahead: slow down for the curve, and indicate while its zone is near.
            Vec3 far = point_at(here.along + 14);
            Vec3 to_far = flat(far - car().position());
            if (glm::length(to_far) > 1) {
                float bend = std::acos(std::clamp(glm::dot(glm::normalize(to_far), flat(car().forward())), -1.0f, 1.0f));
                if (bend > 0.3f) limit = std::min(limit, parking ? 2.5f : 5.0f);
            }
            for (platform::SceneObject* zone : indicator_zones) {
                float d = glm::distance(flat(zone->position()), flat(car().position()));
                if (d > 18 || ahead(zone->position()) < -6) continue;
                bool left = zone->compare_tag(Tags::LeftIndicator);
                if (left && !g().isleftIndicatorOn) press_if_shown("HUD/VexControls/Indicators/LeftIndicator");
                if (!left && !g().isRightIndicatorOn) press_if_shown("HUD/VexControls/Indicators/RightIndicator");
            }
            // Lights: stop short of the line unless it is green, or the car is already on it.
            for (std::size_t i = 0; i < signals.size(); ++i) {
                platform::SceneObject& s = signals[i]->object();
                if (glm::dot(flat(s.forward()), flat(car().forward())) > -0.7f) continue;  // not facing this car
                float d = ahead(s.position());
                if (std::abs(aside(s.position())) > 5 || d < -3 || d > 40) continue;
                if (!crossed[i] && d < 2.0f) {
                    // The bonnet reaches the stop-line volume about now.
                    crossed[i] = true;
                    if (green(*signals[i])) ++greens_crossed;
                    else if (signals[i]->redLightOn) ++reds_crossed;
                }
                if (!green(*signals[i]) && d > 2.5f) limit = std::min(limit, stopping_speed(d - 4.0f));
                // Near a light not yet passed, slow enough that one turning red can still be
                // stopped for, all but in the last few metres.
                if (!crossed[i] && d < 30) limit = std::min(limit, 6.0f);
            }
            // The pump bay: stop in it, switch the engine off and wait for the tank.
            if (!refuelled) {
                platform::SceneObject& bay = *fuel_zones.front();
                float d = ahead(bay.position());
                if (d > -3 && d < 40) limit = std::min(limit, stopping_speed(d));
                if (std::abs(d) < 3 && std::abs(speed) < 0.3f && press_if_shown("HUD/Status/EngineOff/Button")) refuelled = true;
            }
            // The end of the forward part: stop there, then back in along the rest.
            if (!reversing) {
                float left_to_go = reverse_at - here.along;
                if (reverses || parking) limit = std::min(limit, stopping_speed(left_to_go - 0.3f) + (reverses ? 0.0f : 0.8f));
                if (reverses && left_to_go < 0.8f && std::abs(speed) < 0.2f) {
                    toggle_reverse();
                    reversing = true;
                    segment = static_cast<std::size_t>(route->reverseFrom);
                    continue;
                }
            }
            if (blocked_ahead(speed) && !reversing) limit = 0;

            // Steering: forwards, the front axle is held on the route (its heading plus a pull
            // towards the line); backwards, the rear is aimed at a point a few metres back along it.
            float steer;
            float max_angle = std::max(1.0f, controller().steer_angle_for(1));
            if (!reversing) {
                Vec3 front = car().position() + flat(car().forward()) * 1.3f;
                Place at = nearest(front, segment);
                Vec3 on = point_at(at.along);
                Vec3 tangent = flat(point_at(at.along + 0.5f) - point_at(std::max(0.0f, at.along - 0.5f)));
                if (glm::length(tangent) < 1e-3f) tangent = flat(car().forward());
                tangent = glm::normalize(tangent);
                float heading_error = std::atan2(glm::dot(tangent, flat(car().right())), glm::dot(tangent, flat(car().forward())));
                float off = glm::dot(flat(on - front), flat(car().right()));
                float delta = (heading_error + std::atan(1.5f * off / (std::abs(speed) + 1.0f))) * 57.29578f;
                steer = delta / max_angle;
            } else {
                float look = 3.0f;
                Vec3 target = point_at(here.along + look);
                float alpha = std::atan2(aside(target), -ahead(target));
                float delta = std::atan(2 * 2.6f * std::sin(alpha) / look) * 57.29578f;
                steer = delta / max_angle;
                float left_to_go = total - here.along;
                limit = left_to_go > 0.5f ? std::min(2.0f, stopping_speed(left_to_go)) : 0;
            }
            float v = std::abs(speed);
            bool throttle = v < limit - 0.3f;
            bool brake = v > limit + 0.8f || (limit == 0 && v > 0.2f);
            drive(throttle ? 1.0f : 0.0f, steer, brake);
            world.frames(1);
        }
        return false;
    }
};

TEST_P(LevelProof, TheLevelIsDrivenFromItsSpawnToItsFinishUnderTheRules) {
    const LevelRun run = GetParam();
    start(run);
    if (HasFatalFailure()) return;
    LevelModel_Handler* model = level->get_component<LevelModel_Handler>();
    ASSERT_TRUE(model);
    int coins_before = world.settings().get_int(Keys::TotalCoinsEarned);
    int indicator_zones = 0;
    visit(*level, [&](platform::SceneObject& o) {
        indicator_zones += o.compare_tag(Tags::LeftIndicator) || o.compare_tag(Tags::RightIndicator);
    });

    ASSERT_TRUE(get_going(60)) << "reached the DRIVE button";
    bool done = follow_route(240);
    drive(0, 0, false);
    ASSERT_TRUE(done) << "the level was not completed; the car stopped at (" << car().position().x << ", " << car().position().z
                      << "), route " << route->points.back().x << ", " << route->points.back().z;

    // The first city levels offer a gift or a video before the result screen.
    const char* panel = "HUD/CompleteScreen";
    if (!parking) {
        switch (run.level) {
            case 0: panel = "HUD/CharacterUnlock"; break;
            case 1: panel = "HUD/CarUnlock"; break;
            case 2: panel = "HUD/CoinsReward"; break;
            case 3:
            case 8:
            case 9: panel = "HUD/WatchVideoPanel"; break;
            default: break;
        }
    }
    world.frames(90);
    EXPECT_TRUE(shown(panel)) << panel;

    // Let the coin counter count the level's score up and pay it.
    world.frames(static_cast<int>((model->targetScore / std::max(1.0f, model->scoreSpeed) + 1.5f) * 60));
    auto* health = g().carHealth ? g().carHealth->child(0)->get_component<platform::UiImage>() : nullptr;
    ASSERT_TRUE(health);
    EXPECT_FLOAT_EQ(health->fill_amount, 1) << "no barrier, cone, wall or parked car was hit";

    int count = static_cast<int>((parking ? g().ParkingLevels : g().Levels).size());
    const char* unlocked_key = parking ? Keys::TotalLevelsUnlockedParking : Keys::TotalLevelsUnlocked;
    EXPECT_EQ(world.settings().get_int(unlocked_key), std::min(run.level + 1, count - 1)) << "the next level is unlocked";

    // Finishing a level that opens the next one is reported, with the level finished.
    const char* finish = parking ? "parking_mode_gameplay_levelfinish" : "city_mode_gameplay_levelfinish";
    std::vector<platform::AnalyticsEvent> finishes;
    for (const auto& e : world.engine.module<platform::Analytics>()->sent())
        if (e.parameter == finish) finishes.push_back(e);
    std::vector<platform::AnalyticsEvent> reported;
    if (run.level < count - 1) reported.push_back({"gameplay", finish, static_cast<double>(run.level)});
    EXPECT_EQ(finishes, reported);

    StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
    ASSERT_TRUE(store);
    // A light that turns red while the car is too close to stop is crossed on red, and charged.
    int expected = coins_before + 50 * indicator_zones + 50 * greens_crossed - reds_crossed +
                   store->getRewardOfLevel(g().selectedLevel) + static_cast<int>(model->targetScore);
    EXPECT_EQ(world.settings().get_int(Keys::TotalCoinsEarned), expected)
        << indicator_zones << " indicator zones, " << greens_crossed << " lights crossed on green and " << reds_crossed
        << " on red, the reward and the score";
}

INSTANTIATE_TEST_SUITE_P(CityByDay, LevelProof, ::testing::ValuesIn(runs("city-day", kCityLevels)), run_name);
INSTANTIATE_TEST_SUITE_P(Parking, LevelProof, ::testing::ValuesIn(runs("parking-day", kParkingLevels)), run_name);
INSTANTIATE_TEST_SUITE_P(AtNight, LevelProof, ::testing::Values(LevelRun{"city-night", 3}, LevelRun{"parking-night", 3}), run_name);

TEST(LevelProofCoverage, TheProofRunsEveryLevelTheSceneShips) {
    test::GameWorld world;
    ASSERT_FALSE(world.engine.load_scene_table());
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
    world.frames(1);
    EXPECT_EQ(static_cast<int>(GameplayScript_Handler::gsh->Levels.size()), kCityLevels);
    EXPECT_EQ(static_cast<int>(GameplayScript_Handler::gsh->ParkingLevels.size()), kParkingLevels);
}

}  // namespace
