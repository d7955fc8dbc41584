#pragma once
// A pooled pedestrian: walks its chain of pedestrian nodes both ways, stands inside crossings
// that tell it to (and stops those who walk into it), falls as a rag doll when a car or the
// player hits it fast, and leaves play when far from the player.
#include "platform/core/core.hpp"

namespace platform {
class Animator;
class Collider;
class Rigidbody;
}  // namespace platform

class ESPedestrainCtrl : public platform::Component {
public:
    enum class NavigateType { ByRigidBodyVelocity = 0, ByRootMotion = 1 };

    NavigateType GetNavigateType = NavigateType::ByRootMotion;
    float distance = 2;
    float speed = 0;
    bool IgnoreCollsion = false;
    platform::Ref<platform::Animator> anim;
    platform::ObjectRef RagdollSkeleton;
    platform::ObjectRef MainSkeleton;
    platform::ObjectRef target;
    float WalkSpeed = 0.5f;
    float DistApartFromPlayer = 600;
    platform::ObjectRef Player;
    bool Terminated = false;
    bool StopUpdateTarget = false;
    bool flip = false;
    float UpdateDistance = 0;
    float PlayerDist = 0;
    platform::Ref<platform::Rigidbody> _rigidbody;
    bool StopBody = false;

    static void reflect(platform::TypeBuilder<ESPedestrainCtrl>& t);

    void StandUp();
    void Fall();
    platform::Sequence Die();

    void on_start() override;
    void on_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_stay(platform::Collider& other) override;

private:
    void walk_step();
    platform::Collider* capsule();

    float f = 0;
    platform::ObjectRef Parent_AI;
    std::vector<platform::Ref<platform::Rigidbody>> BoneRigids;
    std::vector<platform::Ref<platform::Collider>> BoneColliders;
};

template <>
struct platform::EnumNames<ESPedestrainCtrl::NavigateType> {
    static std::vector<std::string> names() { return {"ByRigidBodyVelocity", "ByRootMotion"}; }
};

// A stretch of crossing: pedestrians inside it stand while `TellHumansToStop` is set (the
// junction's lights set it).
class ESPedestrainCrossing : public platform::Component {
public:
    bool TellHumansToStop = true;
    bool ReturnCarCalls = false;
    float Delay = 0;

    static void reflect(platform::TypeBuilder<ESPedestrainCrossing>& t);
    void Calls() { ReturnCarCalls = !ReturnCarCalls; }
};
