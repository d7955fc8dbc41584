// Particle effects (bursts, streams, stopping, gravity, switching off) and the day/night switch.
#include "tests/render/render_fixture.hpp"

#include "platform/input/input_system.hpp"

namespace {

// Each test builds its own engine, adds a small JSON scene, steps time by hand in fixed frames and
// then reads the component's state. None of them starts GL, so the counts, the sky and the active
// flags are checked headless. The expected numbers follow from the frame count times the step, so
// a changed step or field value means working them out again.
TEST(ParticleEffect, BurstThenStreamForItsDurationThenFadesOut) {
    test::RenderWorld world;
    world.add(R"({ "objects": [
        { "name": "Coins", "components": [ { "type": "ParticleEffect", "fields": {
            "looping": false, "duration": 0.5, "rate": 20, "burst": 10, "lifetime": 1, "speed": 0 } } ] },
        { "name": "Exhaust", "active": false, "components": [ { "type": "ParticleEffect", "fields": { "rate": 10 } } ] } ] })");
    auto* coins = world.engine.find("Coins")->get_component<platform::ParticleEffect>();
    EXPECT_TRUE(coins->is_emitting()) << "plays when switched on";
    EXPECT_EQ(coins->particle_count(), 10) << "the burst comes at once";
    // Ten frames of 0.05 s make up the 0.5 s duration. With a lifetime of 1 s nothing has expired
    // yet, so the count is 10 + 20 x 0.5 = 20.
    world.engine.run_frames(10, 0.05f);
    EXPECT_FALSE(coins->is_emitting()) << "a one-off effect stops after its duration";
    EXPECT_EQ(coins->particle_count(), 20) << "burst plus rate x duration";
    // Another 1.3 s brings the total to 1.8 s, past the 1.5 s at which a particle emitted at the
    // very end of the duration dies.
    world.engine.run_frames(26, 0.05f);
    EXPECT_EQ(coins->particle_count(), 0) << "every particle outlived";
    EXPECT_FALSE(coins->is_alive());
    coins->play();
    EXPECT_EQ(coins->particle_count(), 10) << "playing again bursts again";

    // The scene holds two effects and this lookup may return either, so the loop below picks the
    // one on Exhaust by name.
    auto* exhaust = world.engine.find_component<platform::ParticleEffect>(true);
    for (auto* e : world.engine.find_components<platform::ParticleEffect>(true))
        if (e->object().name() == "Exhaust") exhaust = e;
    EXPECT_FALSE(exhaust->is_emitting()) << "nothing plays on an object that is off";
}

TEST(ParticleEffect, LoopsUntilStoppedAndFallsWithGravityInScaledTime) {
    test::RenderWorld world;
    world.add(R"({ "objects": [ { "name": "Dust", "position": [0, 10, 0], "components": [ { "type": "ParticleEffect",
        "fields": { "rate": 10, "lifetime": 0.5, "speed": 0, "gravity": 1 } } ] } ] })");
    auto* dust = world.engine.find("Dust")->get_component<platform::ParticleEffect>();
    // Two seconds are four lifetimes, so births and deaths balance at 10 x 0.5 = 5. The tolerance
    // of 2 covers particles that appear or expire on a frame boundary.
    world.engine.run_frames(40, 0.05f);
    EXPECT_TRUE(dust->is_emitting());
    EXPECT_NEAR(dust->particle_count(), 5, 2) << "rate x lifetime alive at a time";
    float lowest = 10;
    for (const auto& p : dust->particles()) lowest = std::min(lowest, p.position.y);
    // With speed 0 only gravity moves the particles. One aged 0.3 s has dropped about 0.44, so the
    // lowest of them must be under roughly 9.56.
    EXPECT_LT(lowest, 10 - 0.5f * 9.81f * 0.3f * 0.3f) << "older particles have fallen";

    world.engine.set_time_scale(0);
    int before = dust->particle_count();
    world.engine.run_frames(10, 0.05f);
    EXPECT_EQ(dust->particle_count(), before) << "time stands still at scale 0";
    world.engine.set_time_scale(1);

    dust->stop();
    EXPECT_FALSE(dust->is_emitting());
    EXPECT_TRUE(dust->is_alive());
    // stop() ends emission but leaves living particles to age out; 0.7 s is longer than their 0.5
    // s lifetime.
    world.engine.run_frames(14, 0.05f);
    EXPECT_EQ(dust->particle_count(), 0);

    dust->play();
    world.engine.find("Dust")->set_active(false);
    EXPECT_EQ(dust->particle_count(), 0) << "switching the object off clears it";
    EXPECT_FALSE(dust->is_emitting());
}

TEST(DayNight, SwitchesTheSkyAndTheNightAndDayGroups) {
    test::RenderWorld world;
    world.add(R"({ "objects": [ { "name": "Town", "components": [ { "type": "DayNight", "fields": {
            "day_sky": "sky_day", "night_sky": "sky_night" } } ],
        "children": [
            { "name": "Lamp", "children": [ { "name": "Night", "active": true }, { "name": "Day", "active": false } ] },
            { "name": "Night", "active": true } ] } ] })");
    auto* town = world.engine.find("Town");
    auto* dn = town->get_component<platform::DayNight>();
    EXPECT_EQ(world.renderer->sky().path(), "sky_day");
    // The scene declares both Night groups active and Day inactive, the reverse of daytime, so
    // these checks pass only if the component applied the day state itself, to nested and direct
    // children alike.
    EXPECT_FALSE(town->find_child("Lamp/Night")->active_self()) << "day at start";
    EXPECT_TRUE(town->find_child("Lamp/Day")->active_self());
    EXPECT_FALSE(town->find_child("Night")->active_self());
    ASSERT_TRUE(town->get_component<platform::DayNight>()->call("set_night"));
    EXPECT_EQ(world.renderer->sky().path(), "sky_night");
    EXPECT_TRUE(world.renderer->sky()->moon);
    EXPECT_TRUE(town->find_child("Lamp/Night")->active_self());
    EXPECT_FALSE(town->find_child("Lamp/Day")->active_self());
    EXPECT_TRUE(town->find_child("Night")->active_self());
    dn->toggle();
    EXPECT_FALSE(dn->night);
    EXPECT_EQ(world.renderer->sky().path(), "sky_day");
}

TEST(DayNight, ItsKeyTogglesWhilePlaying) {
    test::RenderWorld world;
    auto& input = platform::install_input(world.engine, false);
    world.add(R"({ "objects": [ { "name": "Town", "components": [ { "type": "DayNight", "fields": {
            "day_sky": "sky_day", "night_sky": "sky_night", "toggle_key": "n" } } ] } ] })");
    auto* dn = world.engine.find("Town")->get_component<platform::DayNight>();
    world.engine.step_frame(1.0f / 60);
    input.script_key(platform::Key::N, true);
    // A scripted key stays down until it is scripted up, so the next frame sees it held rather
    // than pressed again.
    world.engine.step_frame(1.0f / 60);
    EXPECT_TRUE(dn->night);
    world.engine.step_frame(1.0f / 60);
    EXPECT_TRUE(dn->night) << "held, it switches once";
    // The release needs a frame of its own; without it the second press would look like the same
    // hold and not toggle.
    input.script_key(platform::Key::N, false);
    world.engine.step_frame(1.0f / 60);
    input.script_key(platform::Key::N, true);
    world.engine.step_frame(1.0f / 60);
    EXPECT_FALSE(dn->night);
}

}  // namespace
