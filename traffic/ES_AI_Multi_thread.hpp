#pragma once
// Measures every pooled AI car and every pooled pedestrian once per physics step in one batched
// parallel job per kind, instead of letting each measure itself. The main
// thread fills plain arrays from the components, the jobs run over the arrays only, and the
// results are copied back on the main thread before the drivers' own physics steps read them.
#include "platform/core/core.hpp"
#include "traffic/car_tracking.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class JobSystem;
}
class ESPedestrainCtrl;
class ESSpawnHuman;
class ESSpawnManager;
class ESVehicleAI;

enum class AITrackingSystem : std::int32_t { UseBurst = 0, ByIndividualAI = 1 };

template <>
struct platform::EnumNames<AITrackingSystem> {
    static std::vector<std::string> names() { return {"UseBurst", "ByIndividualAI"}; }
};

// The car job's records, one element per tracked car (the per-car fields live in CarTrack), and
// the positions it measures from. The arrays keep their memory from step to step and are cleared
// at the start of each.
struct AIBehaviour {
    std::vector<CarTrack> cars;
    std::vector<platform::Vec3> positions;  // each car's position when the job was filled
    float deltatime = 0;                    // frame time (not used by the job)
    float Ignoredistancecal = 1;            // 1: each car measures its target distance itself

    void clear();
    void add(const CarTrack& car, const platform::Vec3& position);
    std::size_t size() const { return cars.size(); }
    // Measures cars [begin, end); touches only those elements.
    void run(std::size_t begin, std::size_t end);
};

// The pedestrian job's records: distances to the walking target and to the player, and the
// rotation that turns each pedestrian to face its target.
struct HumanBehavoiur {
    std::vector<platform::Vec3> targetobjpos;  // in: the target's position, zero without a target
    std::vector<platform::Vec3> playerpos;     // in: (1, 1, 1) without a player
    std::vector<float> targetdist;             // in / out
    std::vector<float> WalkSpeed;              // in (not used by the job)
    std::vector<float> playerdist;             // out
    std::vector<platform::Vec3> positions;     // in: each pedestrian's position
    std::vector<platform::Quat> rotations;     // in / out: turned towards the target
    float deltaTime = 0;                       // frame time (not used by the job)

    void clear();
    void add(const platform::Vec3& target, const platform::Vec3& player, float update_distance, float walk_speed,
             const platform::Vec3& position, const platform::Quat& rotation);
    std::size_t size() const { return positions.size(); }
    void run(std::size_t begin, std::size_t end);
};

class ES_AI_Multi_thread : public platform::Component {
public:
    bool DoNotBurstHumans = false;
    AITrackingSystem trackingSystem = AITrackingSystem::ByIndividualAI;
    std::vector<platform::ObjectRef> vehicleslist;     // the tracked cars, filled at start
    std::vector<platform::ObjectRef> pedestrainCtrls;  // the tracked pedestrians, filled at start
    platform::Ref<ESSpawnManager> spawnmanager;  // the car spawner, found at start when empty
    platform::Ref<ESSpawnHuman> spawnHuman;  // the pedestrian spawner, found at start when empty

    static void reflect(platform::TypeBuilder<ES_AI_Multi_thread>& t);

    // Cars per range of the job: enough work per range to be worth handing to a thread.
    static constexpr std::size_t kGrain = 256;

    const AIBehaviour& car_job() const { return car_job_; }

    // Takes the tracked cars again: the car spawner calls it once it has filled its pool, which
    // happens when the city is switched on, after this component may have started.
    void refresh_cars();
    const HumanBehavoiur& human_job() const { return human_job_; }

    void on_enable() override;
    void on_disable() override;
    void on_start() override;
    void on_physics_step() override;

private:
    void collect_cars();
    void collect_pedestrians();
    void hand_tracking_to_cars(bool batched);
    void run_human_job();
    void run_car_job();

    AIBehaviour car_job_;
    HumanBehavoiur human_job_;
    // The cars' drivers, in the order of vehicleslist, found once at start so the physics step
    // does no component look-ups.
    std::vector<platform::Ref<ESVehicleAI>> drivers_;
    std::vector<platform::Ref<ESPedestrainCtrl>> walkers_;  // likewise, in the order of pedestrainCtrls
    platform::JobSystem* jobs_ = nullptr;
    bool started_ = false;
};
