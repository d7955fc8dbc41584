/*
 * Declares two separate components for the same job, each with its own strength and effect.
 */
#pragma once
// Extra gravity on the car and a particle burst on collisions.
#include "platform/core/core.hpp"

namespace platform {
class ParticleEffect;
}

class Cardown : public platform::Component {
public:
    // Applied as it stands: positive pushes down, 0 adds nothing.
    float carspeed = 0;
    platform::Ref<platform::ParticleEffect> Particles;

    static void reflect(platform::TypeBuilder<Cardown>& t);
    void on_frame() override;
    void on_collision_enter(const platform::Collision& c) override;
};

class CarDownForce : public platform::Component {
public:
    // Multiplied by the frame time, so a value tuned for Cardown gives a far weaker push here.
    float carSpeed = 0;
    platform::Ref<platform::ParticleEffect> dustParticles;

    static void reflect(platform::TypeBuilder<CarDownForce>& t);
    void on_frame() override;
    void on_collision_enter(const platform::Collision& c) override;
};
