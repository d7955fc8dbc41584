/*
 * Keeps a fixed pool of switched-off vehicles and, on a timer, puts one at a time on the road near
 * whatever the player is using. Setup runs in two stages: on_create fills the pools and may turn
 * road nodes into spawn points, then on_start gathers those points and starts the two repeating
 * ticks. The car tick rebuilds nearestspawn, and the motorbike tick draws from that same list, so
 * bikes depend on the car tick having run. Vehicles are not destroyed here: a car that leaves play
 * switches itself off, and that inactive state is what makes it available again.
 */
#include "traffic/ESSpawnManager.hpp"

#include "kits/character/ThirdPersonWalker.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "platform/core/log.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESGateWay.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"
#include "traffic/ESGateWaySpawnSetup.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <glm/geometric.hpp>

namespace {
// Each value is a separate bit, so one unsigned can remember which messages are already out.
enum Report : unsigned { kNoPoints = 1, kEmptyPool = 2, kAllBlocked = 4 };
}  // namespace

// The two op names are the strings on_start hands to invoke_repeating, so a rename has to be made
// in both places.
void ESSpawnManager::reflect(platform::TypeBuilder<ESSpawnManager>& t) {
    using S = ESSpawnManager;
    t.field("_spawntype", &S::_spawntype)
        .field("spawnpoints", &S::spawnpoints)
        .field("Spawnobjects", &S::Spawnobjects)
        .field("vehicles", &S::vehicles)
        .field("MotorBikes", &S::MotorBikes)
        .field("MaxAllowedVehicles", &S::MaxAllowedVehicles)
        .field("BasedOnVisibleSpawns", &S::BasedOnVisibleSpawns)
        .field("MaxNumberOfSpwanedBikes", &S::MaxNumberOfSpwanedBikes)
        .field("BikeDistPoolDistance", &S::BikeDistPoolDistance)
        .field("NearestSpawnDistance", &S::NearestSpawnDistance)
        .field("_startrotation", &S::_startrotation)
        .field("SpawnRate", &S::SpawnRate)
        .field("SpawnStartTime", &S::SpawnStartTime)
        .field("Iteration", &S::Iteration)
        .field("LastvehDispart", &S::LastvehDispart)
        .field("SpawnOffset", &S::SpawnOffset)
        .field("CageSize", &S::CageSize)
        .field("AdvancedObstacleDetection", &S::AdvancedObstacleDetection)
        .field("BoxSize", &S::BoxSize)
        .field("GetCageType", &S::GetCageType)
        .field("player", &S::player)
        .field("SpawnedVeh", &S::SpawnedVeh)
        .field("SpawnedBikes", &S::SpawnedBikes)
        .field("veh", &S::veh)
        .field("parentspawnedvehicles", &S::parentspawnedvehicles)
        .field("nearestspawn", &S::nearestspawn)
        .field("IntegratedRoadsmith3", &S::IntegratedRoadsmith3)
        .field("gateWays", &S::gateWays)
        .field("Pvehicles", &S::Pvehicles)
        .op("ManageSpawnAI", &S::ManageSpawnAI)
        .op("ManageSpawnBikes", &S::ManageSpawnBikes);
}

// The pools are filled before the tracker refreshes, so the copies exist by then. Manual mode
// collects the spawn points already in the scene and stops; otherwise points are generated here
// and collected in on_start.
void ESSpawnManager::on_create() {
    for (ESTrafficLghtCtrl* light : engine().find_components<ESTrafficLghtCtrl>(true)) light->DistApartLastVeh = LastvehDispart;
    if (!Pvehicles) {
        // The pools go under a root of their own, so every pooled car finds its topmost parent named "AI".
        Pvehicles = &engine().create_object("AI");
    }
    SpawnedVeh.clear();
    fill_pool(vehicles, MaxAllowedVehicles, SpawnedVeh);
    numofveh = static_cast<int>(SpawnedVeh.size());
    if (!MotorBikes.empty()) {
        SpawnedBikes.clear();
        fill_pool(MotorBikes, MaxNumberOfSpwanedBikes, SpawnedBikes);
    }
    numofbikes = static_cast<int>(SpawnedBikes.size());
    if (ES_AI_Multi_thread* tracker = engine().find_component<ES_AI_Multi_thread>(true)) tracker->refresh_cars();
    if (_spawntype == SpawnType::ManuallyGenerated) {
        spawnpoints.clear();
        for (ESGateWaySpawnSetup* p : engine().find_components<ESGateWaySpawnSetup>(true)) spawnpoints.emplace_back(p);
        return;
    }
    generate_spawn_points();
}

// Appends count switched-off copies to the pool, drawing a template for each with replacement: one
// template may fill several slots and another none. Empty template slots are dropped first; with
// no usable template, or a count of zero or less, the pool stays as it was.
void ESSpawnManager::fill_pool(const std::vector<platform::ObjectRef>& templates, int count,
                               std::vector<platform::ObjectRef>& pool) {
    std::vector<const platform::SceneObject*> usable;
    for (const auto& t : templates)
        if (t) usable.push_back(t.get());
    if (usable.empty()) return;
    // A negative count cast straight to size_t would ask for an enormous reservation.
    pool.reserve(pool.size() + static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const platform::SceneObject& original = *usable[static_cast<std::size_t>(engine().random().range(0, static_cast<int>(usable.size())))];
        platform::SceneObject& copy = engine().instantiate(original, platform::Vec3(0), platform::Quat(1, 0, 0, 0), Pvehicles.get());
        // The copies start switched off even when the template was switched on; numbered, so
        // that logs tell them apart.
        copy.set_active(false);
        // The number is the pool's size before this copy joins it, so all templates share one
        // sequence: a copy of "Van" made third becomes "Van2".
        copy.set_name(original.name() + std::to_string(pool.size()));
        pool.emplace_back(&copy);
    }
}

// Candidates are the gateways when the integration is on and finds any, otherwise the objects
// tagged as nodes. A candidate that qualifies gets a spawn setup and a trigger cage.
void ESSpawnManager::generate_spawn_points() {
    Spawnobjects.clear();
    gateWays.clear();
    if (IntegratedRoadsmith3)
        for (ESGateWay* g : engine().find_components<ESGateWay>(true)) gateWays.emplace_back(g);
    if (IntegratedRoadsmith3 && !gateWays.empty()) {
        for (const auto& g : gateWays) Spawnobjects.emplace_back(&g->object());
    } else {
        engine().for_each_object([&](platform::SceneObject& o) {
            if (o.compare_tag(Tags::Nodes)) Spawnobjects.emplace_back(&o);
        });
    }
    // An Iteration of zero would make the modulo below divide by zero.
    const int every = std::max(Iteration, 1);
    for (std::size_t i = 0; i < Spawnobjects.size(); ++i) {
        platform::SceneObject* candidate = Spawnobjects[i].get();
        if (!candidate) continue;
        // Ray casts ignore the candidates, so that the cars' sensors pass through them.
        candidate->set_layer(platform::kIgnoreQueryLayer);
        const ESNodeManager* node = candidate->get_component<ESNodeManager>();
        // The point needs an unbranched link to a next node that itself leads on. The index counts
        // every candidate, suitable or not: with an Iteration of 3 only 0, 3, 6 and so on are
        // considered, and if 3 fails, 4 does not take its place.
        const bool qualifies = node && node->NextNode && node->ConnectedNode.empty() && node->NextNode->NextNode &&
                               static_cast<int>(i) % every == 0;
        // A candidate that already carries a setup keeps its own settings and gets no second cage.
        if (!qualifies || candidate->get_component<ESGateWaySpawnSetup>()) continue;
        auto& point = candidate->add_component<ESGateWaySpawnSetup>();
        point.UseQuickTool = false;
        point.TargetNode = node->NextNode;
        point.ConsiderVisibleMeshes = BasedOnVisibleSpawns;
        if (GetCageType == CageType::cube) {
            auto& box = candidate->add_component<platform::BoxCollider>();
            box.size = BoxSize;
            // As a trigger the cage does not push vehicles; a solid one would be an obstacle on
            // the road.
            box.is_trigger = true;
        } else {
            auto& ball = candidate->add_component<platform::SphereCollider>();
            ball.radius = CageSize;
            ball.is_trigger = true;
        }
    }
}

// Automatic points are gathered here, after on_create has added them, together with setups placed
// by hand.
void ESSpawnManager::on_start() {
    if (_spawntype == SpawnType::AutoGenerated) {
        spawnpoints.clear();
        for (ESGateWaySpawnSetup* p : engine().find_components<ESGateWaySpawnSetup>(true)) spawnpoints.emplace_back(p);
    }
    player = engine().find_with_tag(Tags::Player);
    walker_ = engine().find_component<ThirdPersonWalker>(true);
    engine().for_each_object([&](platform::SceneObject& o) {
        if (o.compare_tag(Tags::Car) && o.get_component<platform::Rigidbody>()) player_cars_.emplace_back(&o);
    });
    // The near list can't outgrow the full one, so the ticks refill it without allocating.
    nearestspawn.reserve(spawnpoints.size());
    invoke_repeating("ManageSpawnAI", SpawnStartTime, SpawnRate);
    // Both ticks start together and then drift apart: with a SpawnRate of 1, cars come at 0, 1, 2
    // seconds after the start and bikes at 0, 1.2, 2.4.
    invoke_repeating("ManageSpawnBikes", SpawnStartTime, SpawnRate + 0.2f);
}

// An active walker means the player is on foot. Otherwise the first active car in player_cars_
// counts, and the player object is the fallback, which may be null.
platform::SceneObject* ESSpawnManager::focus() const {
    const ThirdPersonWalker* walker = walker_.get();
    if (walker && walker->is_active_and_enabled()) return player.get();
    for (const auto& car : player_cars_)
        if (car && car->active_in_hierarchy()) return car.get();
    return player.get();
}

void ESSpawnManager::follow_focus() {
    // The cars measure their distance to the player themselves and leave play beyond their
    // SpawnDistance: they measure against the same object the spawner keeps them around.
    platform::SceneObject* now = focus();
    // The loop over the whole pool runs only when the focus changes; it also reaches cars that are
    // switched off.
    if (focus_.get() == now) return;
    focus_ = now;
    for (const auto& ref : SpawnedVeh)
        if (platform::SceneObject* car = ref.get())
            if (ESVehicleAI* ai = car->get_component<ESVehicleAI>()) ai->player = now;
}

// One tick places at most one car. It draws a car and a near point once each and gives up if
// either is unsuitable, so the busier the pool, the slower new cars appear: with 8 of 10 cars out,
// about one draw in five finds a free one.
void ESSpawnManager::ManageSpawnAI() {
    if (!is_active_and_enabled()) return;
    follow_focus();
    const platform::SceneObject* target = focus_.get();
    // Cleared before the early returns, so the bike tick finds no points left from an earlier
    // position.
    nearestspawn.clear();
    if (SpawnedVeh.empty()) report_once("an empty car pool", kEmptyPool);
    if (spawnpoints.empty()) report_once("no spawn points", kNoPoints);
    if (!target || SpawnedVeh.empty()) return;
    const platform::Vec3 centre = target->position();
    // Squared distances spare a square root per point: a reach of 100 is compared as 10000.
    const float reach_sq = NearestSpawnDistance * NearestSpawnDistance;
    bool any_near = false;
    for (const auto& ref : spawnpoints) {
        ESGateWaySpawnSetup* p = ref.get();
        if (!p) continue;
        const platform::Vec3 d = p->object().position() - centre;
        if (glm::dot(d, d) >= reach_sq) continue;
        any_near = true;
        if (!p->neverspawn && p->CanSpawn && !p->returnGateUpdate) nearestspawn.emplace_back(p);
    }
    if (nearestspawn.empty()) {
        // Having no point in range is ordinary and goes unreported; only points in range that all
        // refuse are worth a message.
        if (any_near) report_once("every spawn point near the player blocked", kAllBlocked);
        return;
    }
    vehicleindex = engine().random().range(0, static_cast<int>(SpawnedVeh.size()));
    spawnindex = engine().random().range(0, static_cast<int>(nearestspawn.size()));
    ESGateWaySpawnSetup& point = *nearestspawn[static_cast<std::size_t>(spawnindex)];
    platform::SceneObject* car = SpawnedVeh[static_cast<std::size_t>(vehicleindex)].get();
    if (!car || cage_blocked(point) || car->active_self()) return;
    if (!point.CanSpawn || point.neverspawn) return;
    veh = car;
    // The car is a child of the pool root, so the world position is converted into that root's
    // space.
    car->set_local_position(Pvehicles ? Pvehicles->inverse_transform_point(point.object().position() + SpawnOffset)
                                      : point.object().position() + SpawnOffset);
    // Must follow the positioning, because the heading is worked out from where the car now
    // stands.
    aim(*car, point);
    point.returnGateUpdate = true;
    point.Cool(5);
    if (ESVehicleAI* ai = car->get_component<ESVehicleAI>()) {
        // The car left play with a distance beyond its SpawnDistance; kept, that value could
        // switch it off again on its first driving step.
        ai->playerdist = 0;
        ai->TargetNode = point.TargetNode;
        ai->trafficlightctrl.reset();
        ai->TriggerObject.reset();
        ai->callsensor = false;
        ai->Stop = false;
        ai->Trafficlightbraking = false;
        ai->AngleBraking = false;
        // Braking for bends and following other cars lower topspeed, so the full value is
        // restored.
        ai->topspeed = ai->backuptopspeed;
        ai->Brakemul = 0;
        ai->returntriggerstay = false;
        ai->EnableAvoid = false;
        ai->CopySpeed = false;
        ai->alignwithroad = false;
        ai->player = focus_;
        if (platform::Rigidbody* rb = ai->CarRb.get()) rb->angular_drag = 5;
    }
    // A car left play moving: it comes back at rest.
    if (auto* rb = car->get_component<platform::Rigidbody>(); rb && !rb->is_kinematic) {
        rb->set_velocity(platform::Vec3(0));
        rb->set_angular_velocity(platform::Vec3(0));
    }
    // Switched on last, so the car wakes already placed, aimed and reset.
    car->set_active(true);
}

// Works from the list the last car tick left, and like that tick makes a single draw without
// retrying.
void ESSpawnManager::ManageSpawnBikes() {
    if (!is_active_and_enabled()) return;
    if (nearestspawn.empty() || SpawnedBikes.empty()) return;
    const int a = engine().random().range(0, static_cast<int>(SpawnedBikes.size()));
    const int b = engine().random().range(0, static_cast<int>(nearestspawn.size()));
    ESGateWaySpawnSetup* point = nearestspawn[static_cast<std::size_t>(b)].get();
    platform::SceneObject* bike = SpawnedBikes[static_cast<std::size_t>(a)].get();
    if (!point || !bike || point->ignorebikes) return;
    const ESNodeManager* node = point->get_component<ESNodeManager>();
    if (cage_blocked(*point) || bike->active_self() || !node || !node->NextNode || !point->CanSpawn) return;
    // Checked again because the list may be out of date: the car tick marks the point it has just
    // used but leaves it in the list.
    if (point->returnGateUpdate || point->neverspawn) return;
    bike->set_position(point->object().position() + SpawnOffset);
    aim(*bike, *point);
    point->returnGateUpdate = true;
    point->Cool(5);
    // The motorbike's controller is reached by name: it drives to the point's target node and
    // leaves play BikeDistPoolDistance from the player.
    if (platform::Component* rider = bike->get_component("UL_MotorCycleController")) {
        if (const platform::FieldInfo* f = rider->type().field("TargetNode"))
            f->set(*rider, platform::Value(platform::ComponentHandle{point->TargetNode ? point->TargetNode->life() : nullptr}));
        if (const platform::FieldInfo* f = rider->type().field("distanceapartplayer"))
            f->set(*rider, platform::Value(BikeDistPoolDistance));
    }
    bike->set_active(true);
}

// Only colliders attached to a rigid body block a point, so the road and other static volumes in
// the cage don't count. With AdvancedObstacleDetection off, no point is ever blocked.
bool ESSpawnManager::cage_blocked(const ESGateWaySpawnSetup& point) {
    if (!AdvancedObstacleDetection) return false;
    const platform::SceneObject& o = point.object();
    if (GetCageType == CageType::cube) platform::physics().overlap_box(o.position(), BoxSize, overlap_buffer_, o.rotation());
    else platform::physics().overlap_sphere(o.position(), CageSize, overlap_buffer_);
    for (const platform::Collider* c : overlap_buffer_)
        if (c->attached_rigidbody()) return true;
    return false;
}

// Without a target node the vehicle keeps the rotation it had.
void ESSpawnManager::aim(platform::SceneObject& vehicle, const ESGateWaySpawnSetup& point) const {
    const ESNodeManager* target = point.TargetNode.get();
    if (!target) return;
    if (_startrotation == StartRotation::CopyRotation) {
        vehicle.set_local_rotation(target->object().local_rotation());
        return;
    }
    // Level: a target node higher or lower than the point would tilt the car into the road.
    platform::Vec3 ahead = target->object().position() - vehicle.position();
    ahead.y = 0;
    // A target straight above or below gives no direction to look in; the limit is a squared
    // length, about a millimetre.
    if (glm::dot(ahead, ahead) > 1e-6f) vehicle.look_at(vehicle.position() + ahead);
}

// The bits are not cleared here: with reported_ at 1, bit 4 logs and makes it 5, after which 1 and
// 4 both stay silent.
void ESSpawnManager::report_once(const char* what, unsigned bit) {
    if (reported_ & bit) return;
    reported_ |= bit;
    platform::log_info("traffic: {} spawns no cars: {}", object().name(), what);
}
