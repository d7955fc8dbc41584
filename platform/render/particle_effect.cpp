/*
 * Emits and moves particles on the CPU. play() starts a count and fires the burst, on_frame()
 * works out how many stream particles are due and passes them to emit(), then moves every particle
 * and drops the expired ones. Burst, stream and direct calls all go through emit(), so they share
 * one cap and one random generator. Particles keep world positions and do not follow the object
 * once born.
 */
#include "platform/render/particle_effect.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

void ParticleEffect::reflect(TypeBuilder<ParticleEffect>& t) {
    t.field("looping", &ParticleEffect::looping)
        .field("play_on_enable", &ParticleEffect::play_on_enable)
        .field("duration", &ParticleEffect::duration)
        .range(0, 1e4f)
        .field("rate", &ParticleEffect::rate)
        .range(0, 1e4f)
        .field("burst", &ParticleEffect::burst)
        .range(0, 1e5f)
        .field("lifetime", &ParticleEffect::lifetime)
        .range(0.01f, 1e3f)
        .field("speed", &ParticleEffect::speed)
        .field("spread", &ParticleEffect::spread)
        .range(0, 180)
        .field("radius", &ParticleEffect::radius)
        .range(0, 1e3f)
        .field("size", &ParticleEffect::size)
        .range(0, 1e3f)
        .field("size_end", &ParticleEffect::size_end)
        .range(0, 1e3f)
        .field("color", &ParticleEffect::color)
        .field("color_end", &ParticleEffect::color_end)
        .field("gravity", &ParticleEffect::gravity)
        .field("drag", &ParticleEffect::drag)
        .range(0, 10)
        .field("additive", &ParticleEffect::additive)
        .field("max_particles", &ParticleEffect::max_particles)
        .range(0, 1e5f)
        .op("play", &ParticleEffect::play)
        .op("stop", &ParticleEffect::stop)
        .op("clear", &ParticleEffect::clear)
        .op("emit", &ParticleEffect::emit)
        .op("is_emitting", &ParticleEffect::emitting_op);
}

float ParticleEffect::random01() {
    // Its own generator, so effects never shift the game's random sequence.
    if (random_state_ == 0) {
        static std::uint32_t effects = 0;
        // The low bit is forced on because 0 marks an unseeded generator, and the shifts below
        // would turn 0 into 0 for ever.
        random_state_ = (++effects * 2654435761u) | 1u;
    }
    random_state_ ^= random_state_ << 13;
    random_state_ ^= random_state_ >> 17;
    random_state_ ^= random_state_ << 5;
    // The low 24 bits over 2^24 fit a float exactly, so the result stays below 1.
    return static_cast<float>(random_state_ & 0xffffff) / static_cast<float>(0x1000000);
}

// Restarts the stream's count but leaves living particles in place; they still count towards
// max_particles in the burst.
void ParticleEffect::play() {
    emitting_ = true;
    emission_time_ = 0;
    emitted_ = 0;
    counted_rate_ = rate;
    emit(burst);
}

void ParticleEffect::stop() { emitting_ = false; }

void ParticleEffect::clear() { particles_.clear(); }

void ParticleEffect::emit(int count) {
    const SceneObject& o = object();
    Vec3 origin = o.position();
    Quat rot = o.rotation();
    float cone = glm::radians(std::clamp(spread, 0.0f, 180.0f));
    // A zero or negative count emits nothing, and a full list drops the rest of the request.
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < max_particles; ++i) {
        // A direction uniformly spread over the spherical cap around forward.
        float cos_t = 1 - random01() * (1 - std::cos(cone));
        float sin_t = std::sqrt(std::max(0.0f, 1 - cos_t * cos_t));
        float phi = random01() * 6.2831853f;
        Vec3 dir = rot * Vec3(sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t);
        Vec3 offset(0);
        if (radius > 0) {
            Vec3 r{random01() * 2 - 1, random01() * 2 - 1, random01() * 2 - 1};
            // The cube root spreads births evenly through the ball's volume instead of crowding
            // the centre. A vector too short to normalize leaves the particle at the origin.
            if (glm::length(r) > 1e-4f) offset = glm::normalize(r) * (radius * std::cbrt(random01()));
        }
        float s = speed * (0.8f + 0.4f * random01());
        particles_.push_back({origin + offset, dir * s, 0, lifetime * (0.8f + 0.4f * random01())});
    }
}

void ParticleEffect::on_enable() {
    detail::Roster<ParticleEffect>::add(this);
    if (play_on_enable) play();
}

void ParticleEffect::on_disable() {
    detail::Roster<ParticleEffect>::remove(this);
    emitting_ = false;
    particles_.clear();
}

void ParticleEffect::on_frame() {
    float dt = engine().delta_time();
    if (dt <= 0) return;
    if (emitting_) {
        // The old count does not fit a new rate: after 5 s at 10 per second 50 are counted, and at
        // 2 per second only 10 would be due, so the stream would stall until 25 s.
        if (rate != counted_rate_) {
            emission_time_ = 0;
            emitted_ = 0;
            counted_rate_ = rate;
        }
        emission_time_ += dt;
        double t = looping ? emission_time_ : std::min<double>(emission_time_, duration);
        // The small addition keeps a product such as 2.99999 from being floored to 2.
        auto due = static_cast<std::int64_t>(std::floor(static_cast<double>(rate) * t + 1e-4));
        // Limited before the cast so that a huge backlog fits an int. Particles refused by the cap
        // are counted as emitted below, so they are not made up later.
        emit(static_cast<int>(std::min<std::int64_t>(due - emitted_, max_particles)));
        emitted_ = due;
        if (!looping && emission_time_ + 1e-6 >= duration) emitting_ = false;
    }
    Vec3 g{0, -9.81f * gravity, 0};
    // With drag 5 and a 0.1 s step half the speed is kept; the floor at 0 stops a long step from
    // reversing the motion.
    float keep = std::max(0.0f, 1 - drag * dt);
    for (auto& p : particles_) {
        p.velocity = (p.velocity + g * dt) * keep;
        p.position += p.velocity * dt;
        p.age += dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
}

ParticleEffect::~ParticleEffect() { detail::Roster<ParticleEffect>::remove(this); }

}  // namespace platform
