#pragma once
// The player character's rag doll switch: with `Ragdollz` set the character falls as a rag doll
// (its animator, mover and walking controller off, the rag doll below it on in the animated pose
// and moving as the character moved); `BoneState` reads "Calm" once the bodies have come to rest.
// Clearing `Ragdollz` stands the character up where the body lies and, after a short get-up
// during which `FreezeControl` is set, gives it back its mover and controllers.
#include "platform/core/core.hpp"

class RagdollRig;

class ESRagDollHelper : public platform::Component {
public:
    bool Ragdollz = false;
    std::string BoneState = "Calm";    // "Falling" while the bodies move, "Calm" once at rest
    bool FreezeControl = false;        // true while getting up
    platform::ObjectRef ragdoll;       // the object carrying the RagdollRig; when empty, the first found below
    platform::ObjectRef body;          // the drawn animated body, hidden while the rag doll shows; may be empty
    float calmSpeed = 0.15f;           // metres per second under which the bodies count as at rest
    float calmTime = 0.6f;             // seconds the bodies must stay that slow
    float getUpTime = 0.8f;            // seconds of getting up

    static void reflect(platform::TypeBuilder<ESRagDollHelper>& t);
    void on_create() override;
    void on_frame() override;

private:
    void fall();
    void stand_up();
    platform::Sequence get_up();
    RagdollRig* rig();

    bool down_ = false;
    float calm_for_ = 0;
    // The components the fall switched off, switched on again when the character stands.
    std::vector<platform::ComponentHandle> switched_off_;
};
