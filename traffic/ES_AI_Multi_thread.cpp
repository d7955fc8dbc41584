/*
 * Moves measurements between components and flat arrays: a collecting pass builds index-matched
 * lists of objects and drivers, and each physics step fills the records from them, runs the ranges
 * and writes the results back by the same index. Collecting must come before the first step, and a
 * flag on each collected car says whether the batch or the car itself does the measuring. That
 * flag has to follow this component's enabled state and any new collection, or a car would be
 * measured twice or not at all.
 */
#include "traffic/ES_AI_Multi_thread.hpp"

#include "pedestrians/ESPedestrainCtrl.hpp"
#include "pedestrians/ESSpawnHuman.hpp"
#include "traffic/ESSpawnManager.hpp"
#include "platform/jobs/jobs.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <cmath>

void ES_AI_Multi_thread::reflect(platform::TypeBuilder<ES_AI_Multi_thread>& t) {
    t.field("DoNotBurstHumans", &ES_AI_Multi_thread::DoNotBurstHumans)
        .field("trackingSystem", &ES_AI_Multi_thread::trackingSystem)
        .field("vehicleslist", &ES_AI_Multi_thread::vehicleslist)
        .field("pedestrainCtrls", &ES_AI_Multi_thread::pedestrainCtrls)
        .field("spawnmanager", &ES_AI_Multi_thread::spawnmanager)
        .field("spawnHuman", &ES_AI_Multi_thread::spawnHuman);
}

void AIBehaviour::clear() {
    cars.clear();
    positions.clear();
}

// Both arrays grow together, so one index names the same car in each.
void AIBehaviour::add(const CarTrack& car, const platform::Vec3& position) {
    cars.push_back(car);
    positions.push_back(position);
}

// Distinct ranges share no elements, so they can run at the same time without locks. Besides
// measuring, track_car caps the velocity: at 15 m/s with a topspeed of 50, currentspeed is about
// 54.2, so the velocity is scaled down to 50 / 3.6128, about 13.8 m/s.
void AIBehaviour::run(std::size_t begin, std::size_t end) {
    const bool measure_target = Ignoredistancecal == 0;
    for (std::size_t i = begin; i < end; ++i) track_car(cars[i], positions[i], measure_target);
}

void HumanBehavoiur::clear() {
    targetobjpos.clear();
    playerpos.clear();
    targetdist.clear();
    WalkSpeed.clear();
    playerdist.clear();
    positions.clear();
    rotations.clear();
}

void HumanBehavoiur::add(const platform::Vec3& target, const platform::Vec3& player, float update_distance,
                         float walk_speed, const platform::Vec3& position, const platform::Quat& rotation) {
    targetobjpos.push_back(target);
    playerpos.push_back(player);
    targetdist.push_back(update_distance);
    WalkSpeed.push_back(walk_speed);
    // Reserves the output slot now, because run writes by index and several threads could not grow
    // the vector safely.
    playerdist.push_back(0);
    positions.push_back(position);
    rotations.push_back(rotation);
}

void HumanBehavoiur::run(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const platform::Vec3& p = positions[i];
        const platform::Vec3& target = targetobjpos[i];
        // The zero vector marks a missing target and gives distance 0. Otherwise a pedestrian at
        // (0, 0, 0) with its target at (3, 0, 4) gets 5. The incoming value is overwritten either
        // way.
        targetdist[i] = target != platform::Vec3(0) ? glm::distance(p, target) : 0.0f;
        playerdist[i] = glm::distance(playerpos[i], p);
        // A pedestrian standing on its target has no direction to face: it keeps its rotation.
        platform::Vec3 to_target = target - p;
        if (glm::length(to_target) > 1e-6f) rotations[i] = platform::quat_look_rotation(to_target);
    }
}

void ES_AI_Multi_thread::on_enable() {
    // Before the start there are no collected drivers to flag; on_start does the handover itself.
    if (started_) hand_tracking_to_cars(true);
}

void ES_AI_Multi_thread::on_disable() {
    // Without this component's physics step the cars would go unmeasured: they measure themselves.
    hand_tracking_to_cars(false);
}

void ES_AI_Multi_thread::on_start() {
    jobs_ = engine().module<platform::JobSystem>();
    collect_cars();
    collect_pedestrians();
    started_ = true;
    hand_tracking_to_cars(true);
}

void ES_AI_Multi_thread::collect_cars() {
    vehicleslist.clear();
    drivers_.clear();
    // The cars are the spawner's pool when there is a spawner, else every AI driver under the
    // root object "AI", in hierarchy order, switched on or off.
    if (!spawnmanager) spawnmanager = engine().find_component<ESSpawnManager>(true);
    if (const ESSpawnManager* spawner = spawnmanager.get()) {
        for (const auto& car : spawner->SpawnedVeh) {
            ESVehicleAI* ai = car ? car->get_component<ESVehicleAI>() : nullptr;
            if (!ai) continue;
            // Written only while collecting, whereas run_car_job reads trackingSystem on every
            // step, so after a change of mode this flag is stale until refresh_cars runs.
            ai->IndividualTracker = trackingSystem == AITrackingSystem::ByIndividualAI;
            // Pushed as a pair, so a pool entry without a driver is left out of both lists and the
            // indices still match.
            vehicleslist.push_back(car);
            drivers_.emplace_back(ai);
        }
    } else {
        engine().for_each_object([&](platform::SceneObject& o) {
            if (o.scene() != &engine().active_scene()) return;
            ESVehicleAI* ai = o.get_component<ESVehicleAI>();
            if (!ai || o.root()->name() != "AI") return;
            ai->IndividualTracker = trackingSystem == AITrackingSystem::ByIndividualAI;
            vehicleslist.emplace_back(&o);
            drivers_.emplace_back(ai);
        });
    }
    car_job_.cars.reserve(drivers_.size());
    car_job_.positions.reserve(drivers_.size());
}

void ES_AI_Multi_thread::collect_pedestrians() {
    pedestrainCtrls.clear();
    walkers_.clear();
    // Registered to start after the pedestrian spawner, whose start fills its pool.
    if (!spawnHuman) spawnHuman = engine().find_component<ESSpawnHuman>();
    if (ESSpawnHuman* spawner = spawnHuman.get())
        for (const auto& human : spawner->SpawnedHumans) {
            pedestrainCtrls.push_back(human);
            // Unlike the cars, an empty pool entry or one without a controller still gets a slot,
            // an empty reference that run_human_job fills with defaults.
            walkers_.emplace_back(human ? human->get_component<ESPedestrainCtrl>() : nullptr);
        }
    const std::size_t m = walkers_.size();
    for (auto* v : {&human_job_.targetobjpos, &human_job_.playerpos, &human_job_.positions}) v->reserve(m);
    for (auto* v : {&human_job_.targetdist, &human_job_.WalkSpeed, &human_job_.playerdist}) v->reserve(m);
    human_job_.rotations.reserve(m);
}

// Does nothing before the start, since on_start collects anyway. The old cars are released first
// because collecting empties drivers_: a car missing from the new list would otherwise stay
// flagged as batched with nothing measuring it.
void ES_AI_Multi_thread::refresh_cars() {
    if (!started_) return;
    hand_tracking_to_cars(false);
    collect_cars();
    // While this component is disabled its step does not run, so the new cars are left measuring
    // themselves.
    hand_tracking_to_cars(is_active_and_enabled());
}

void ES_AI_Multi_thread::hand_tracking_to_cars(bool batched) {
    for (const auto& ref : drivers_)
        if (ESVehicleAI* ai = ref.get()) ai->tracked_by_batch = batched;
}

void ES_AI_Multi_thread::on_physics_step() {
    // run_car_job only appends, so last step's records have to go first; run_human_job clears its
    // own.
    car_job_.clear();
    if (!DoNotBurstHumans) run_human_job();
    run_car_job();
}

void ES_AI_Multi_thread::run_human_job() {
    human_job_.clear();
    // A pedestrian removed from the scene keeps its slot with default inputs, as a car does.
    for (const auto& ref : walkers_) {
        const ESPedestrainCtrl* h = ref.get();
        if (!h) {
            human_job_.add(platform::Vec3(0), platform::Vec3(1), 0, 0, platform::Vec3(0), platform::Quat(1, 0, 0, 0));
            continue;
        }
        const platform::SceneObject* target = h->target.get();
        const platform::SceneObject* player = h->Player.get();
        human_job_.add(target ? target->position() : platform::Vec3(0), player ? player->position() : platform::Vec3(1),
                       h->UpdateDistance, h->WalkSpeed, h->object().position(), h->object().rotation());
    }
    human_job_.deltaTime = engine().delta_time();
    platform::parallel_for(jobs_, human_job_.size(), kGrain,
                           [this](std::size_t begin, std::size_t end) { human_job_.run(begin, end); });
    for (std::size_t i = 0; i < walkers_.size(); ++i) {
        ESPedestrainCtrl* h = walkers_[i].get();
        if (!h) continue;
        // The field that supplied the input receives the measured target distance.
        h->UpdateDistance = human_job_.targetdist[i];
        h->PlayerDist = human_job_.playerdist[i];
        if (h->object().rotation() != human_job_.rotations[i]) h->object().set_rotation(human_job_.rotations[i]);
    }
}

void ES_AI_Multi_thread::run_car_job() {
    // A car removed from the scene keeps its slot with default inputs, so the indices of the
    // arrays stay those of vehicleslist.
    for (const auto& ref : drivers_) {
        const ESVehicleAI* ai = ref.get();
        car_job_.add(ai ? ai->tracking_inputs() : CarTrack{}, ai ? ai->object().position() : platform::Vec3(0));
    }
    car_job_.deltatime = engine().delta_time();
    // With 1 the job leaves checkfirstdist as it came in. This test and with_target_distance below
    // must stay opposites: a further mode matching neither would have its distance measured and
    // then not applied.
    car_job_.Ignoredistancecal = trackingSystem == AITrackingSystem::ByIndividualAI ? 1.0f : 0.0f;
    auto measure = [this](std::size_t begin, std::size_t end) { car_job_.run(begin, end); };
    if (jobs_) {
        jobs_->schedule(car_job_.size(), kGrain, measure);
        // The write-back below reads the records, so every range has to be finished first.
        jobs_->wait();
    } else {
        measure(0, car_job_.size());
    }
    const bool with_target_distance = trackingSystem == AITrackingSystem::UseBurst;
    for (std::size_t i = 0; i < drivers_.size(); ++i)
        if (ESVehicleAI* ai = drivers_[i].get()) ai->apply_tracking(car_job_.cars[i], with_target_distance);
}
