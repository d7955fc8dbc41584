#pragma once
// ParticleEffect: small camera-facing quads emitted from the object, in bursts or a steady
// stream, for coin bursts, dust, a fuel pump's spray and exhaust smoke. Particles live in world
// space and move in scaled time.
#include "platform/core/core.hpp"
#include "platform/render/roster.hpp"

namespace platform {

class ParticleEffect : public Component {
public:
    bool looping = true;            // emit `rate` per second until stopped; otherwise for `duration` once
    bool play_on_enable = true;     // start playing whenever the object is switched on
    float duration = 1;             // seconds of emission of a one-off effect
    float rate = 10;                // particles per second while emitting
    int burst = 0;                  // particles emitted at once when it starts playing
    float lifetime = 1;             // seconds a particle lives
    float speed = 2;                // metres per second along the object's forward at birth
    float spread = 20;              // half angle in degrees of the cone the particles leave in
    float radius = 0;               // metres around the object where particles are born
    float size = 0.25f;             // metres across at birth
    float size_end = 0.5f;          // metres across at the end of life
    Color color{1, 1, 1, 0.8f};     // at birth
    Color color_end{1, 1, 1, 0};    // at the end of life (alpha 0 fades out)
    float gravity = 0;              // times 9.81 m/s^2 downwards; negative rises (smoke)
    float drag = 0;                 // share of speed lost per second, 0..10
    bool additive = false;          // adds light (sparks, glow) instead of covering (smoke, dust)
    int max_particles = 500;

    static void reflect(TypeBuilder<ParticleEffect>& t);

    void play();
    void stop();                    // stops emitting; living particles fade out
    void clear();                   // removes every particle at once
    void emit(int count);           // emits `count` particles now
    bool is_emitting() const { return emitting_; }
    bool is_alive() const { return emitting_ || !particles_.empty(); }
    int particle_count() const { return static_cast<int>(particles_.size()); }

    struct Particle {
        Vec3 position;
        Vec3 velocity;
        float age;
        float life;
    };
    const std::vector<Particle>& particles() const { return particles_; }
    static const std::vector<ParticleEffect*>& enabled_effects() { return detail::Roster<ParticleEffect>::items(); }

    void on_enable() override;
    void on_disable() override;
    void on_frame() override;
    ~ParticleEffect() override;

private:
    friend class detail::Roster<ParticleEffect>;
    float random01();
    bool emitting_op() { return emitting_; }
    int roster_index_ = -1;
    std::vector<Particle> particles_;
    bool emitting_ = false;
    // Emission counts against the time since it began, so no particle is lost to rounding.
    double emission_time_ = 0;
    std::int64_t emitted_ = 0;   // particles of the stream (not the burst) so far
    float counted_rate_ = 0;     // the rate they were counted at; a new rate starts a new count
    std::uint32_t random_state_ = 0;
};

}  // namespace platform
