/*
 * Two components that push their rigid body down once per frame and play a particle effect when it
 * hits something. They differ in how the force is scaled and in whether the effect's object is
 * switched on first.
 */
#include "gameplay/Cardown.hpp"

#include "platform/physics/physics.hpp"
#include "platform/render/particle_effect.hpp"

void Cardown::reflect(platform::TypeBuilder<Cardown>& t) {
    t.field("carspeed", &Cardown::carspeed).field("Particles", &Cardown::Particles);
}

void Cardown::on_frame() {
    if (auto* body = get_component<platform::Rigidbody>()) body->add_force({0, -carspeed, 0}, platform::ForceMode::Force);
}

void Cardown::on_collision_enter(const platform::Collision&) {
    if (auto* p = Particles.get()) p->play();
}

void CarDownForce::reflect(platform::TypeBuilder<CarDownForce>& t) {
    t.field("carSpeed", &CarDownForce::carSpeed).field("dustParticles", &CarDownForce::dustParticles);
}

void CarDownForce::on_frame() {
    // With carSpeed 600 and a frame of 0.02 seconds the force is 12 downwards.
    if (auto* body = get_component<platform::Rigidbody>())
        body->add_force({0, -carSpeed * engine().delta_time(), 0}, platform::ForceMode::Force);
}

void CarDownForce::on_collision_enter(const platform::Collision&) {
    if (auto* p = dustParticles.get()) {
        // The object goes on before play, so an effect kept switched off until the first hit can
        // show.
        p->object().set_active(true);
        p->play();
    }
}
