/*
 * Runs the car and pedestrian tracking jobs without a game world: add fills a job's arrays,
 * parallel_for hands index ranges to run, and the results are read back from the same arrays. The
 * car job has to give identical bytes for each thread count tried, and to refill without
 * allocating once its arrays have grown. The pedestrian job is compared with distances and
 * directions worked out by hand.
 */
#include "tests/allocations.hpp"
#include "platform/jobs/jobs.hpp"
#include "tests/jobs/warm_up.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using platform::Vec3;

// Cars with inputs spread over a city's range, some without a target, a detected object or a
// steering direction, some over their limit.
AIBehaviour fleet(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-500, 500), vel(-30, 30), unit(-1, 1), top(20, 60);
    AIBehaviour job;
    for (std::size_t i = 0; i < count; ++i) {
        CarTrack t;
        // Cars 0, 7, 14 and so on keep the default target. The steps 7, 11 and 3 share no factor,
        // so the gaps occur alone as well as together, as in car 0, which has all three.
        if (i % 7) t.targetnodepos = {pos(rng), 0.5f, pos(rng)};
        t.velocity = {vel(rng), unit(rng), vel(rng)};
        t.magnitude = glm::length(t.velocity);
        if (i % 11) t.relativevec = {unit(rng) * 20, unit(rng), unit(rng) * 20};
        t.playerpos = {pos(rng), 0, pos(rng)};
        if (i % 3) t.triggerpos = {pos(rng), 0, pos(rng)};
        // A marker: where it is still 77 after a run, the job has not written the distance.
        t.checkfirstdist = 77;
        t.topspeed = top(rng);
        job.add(t, {pos(rng), 0.3f, pos(rng)});
    }
    return job;
}

TEST(AITrackingJob, GivesTheSameBitsOnOneTwoAndEightThreads) {
    for (float ignore : {0.0f, 1.0f}) {
        AIBehaviour one = fleet(600, 5);
        one.Ignoredistancecal = ignore;
        platform::JobSystem(1).parallel_for(one.size(), 64, [&](std::size_t b, std::size_t e) { one.run(b, e); });
        for (int threads : {2, 8}) {
            AIBehaviour many = fleet(600, 5);
            many.Ignoredistancecal = ignore;
            platform::JobSystem jobs(threads);
            // A small grain spreads the cars over every thread.
            jobs.parallel_for(many.size(), 16, [&](std::size_t b, std::size_t e) { many.run(b, e); });
            ASSERT_EQ(many.cars.size(), one.cars.size());
            // Comparing bytes is stricter than comparing floats, as 0 and -0 differ here.
            // Identical NaNs would pass, hence the finite checks below.
            EXPECT_EQ(std::memcmp(many.cars.data(), one.cars.data(), one.cars.size() * sizeof(CarTrack)), 0)
                << threads << " threads, Ignoredistancecal " << ignore;
        }
        for (const CarTrack& t : one.cars) {
            ASSERT_TRUE(std::isfinite(t.newsteer) && platform::is_finite(t.relativevec) && platform::is_finite(t.velocity));
            if (ignore == 1) {
                ASSERT_EQ(t.checkfirstdist, 77) << "left to the cars";
            }
            // currentspeed keeps the speed from before the cap, so it still tells which cars were
            // capped.
            if (t.currentspeed > t.topspeed) {
                ASSERT_NEAR(glm::length(t.velocity) * kSpeedFactor, t.topspeed, 1e-3f) << "capped at the limit";
            }
        }
    }
}

TEST(AITrackingJob, FillingAndRunningAStepAllocatesNothingOnceTheArraysHaveGrown) {
    if (!test::allocations_counted()) GTEST_SKIP() << "allocations are not counted under the sanitizers";
    AIBehaviour source = fleet(2000, 9);
    AIBehaviour job;
    platform::JobSystem jobs(4);
    test::warm_up(jobs);
    auto run = [&](std::size_t b, std::size_t e) { job.run(b, e); };
    auto step = [&] {
        job.clear();
        for (std::size_t i = 0; i < source.size(); ++i) job.add(source.cars[i], source.positions[i]);
        jobs.parallel_for(job.size(), ES_AI_Multi_thread::kGrain, run);
    };
    // These steps let the arrays grow to 2000 entries, so that the 50 counted ones can reuse the
    // capacity.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(test::allocations_in([&] {
                  for (int i = 0; i < 50; ++i) step();
              }),
              0u);
}

TEST(PedestrianTrackingJob, MeasuresTargetAndPlayerAndFacesTheTarget) {
    HumanBehavoiur job;
    const platform::Quat start = platform::quat_from_euler({0, 30, 0});
    // The offset (3, 0, 4) has length 5, so the forward direction must come out as (0.6, 0, 0.8).
    job.add({3, 0, 4}, {0, 0, -6}, 99, 1.2f, {0, 0, 0}, start);  // target to the north-east
    job.add({0, 0, 0}, {1, 1, 1}, 99, 1.2f, {1, 1, 3}, start);   // no target, no player
    job.add({5, 0, 5}, {1, 1, 1}, 99, 1.2f, {5, 0, 5}, start);   // standing on its target
    platform::JobSystem(2).parallel_for(job.size(), 1, [&](std::size_t b, std::size_t e) { job.run(b, e); });

    EXPECT_FLOAT_EQ(job.targetdist[0], 5);
    EXPECT_FLOAT_EQ(job.playerdist[0], 6);
    Vec3 forward = job.rotations[0] * platform::kForward;
    EXPECT_NEAR(forward.x, 0.6f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.8f, 1e-5f);
    EXPECT_NEAR((job.rotations[0] * platform::kUp).y, 1, 1e-5f) << "kept upright";

    // The result is 0 although the pedestrian at (1, 1, 3) is about 3.3 from the origin: a zero
    // target is not measured as a place.
    EXPECT_FLOAT_EQ(job.targetdist[1], 0) << "no target";
    EXPECT_FLOAT_EQ(job.playerdist[1], 2) << "measured against (1, 1, 1)";

    EXPECT_FLOAT_EQ(job.targetdist[2], 0);
    // Normalising the zero offset would divide by zero, so the starting rotation has to come
    // through exactly.
    EXPECT_EQ(job.rotations[2], start) << "no direction to face: the rotation is kept";
}

}  // namespace
