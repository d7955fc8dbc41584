#include "tests/allocations.hpp"
#include "tests/core/probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using platform::Engine;
using platform::Sequence;

namespace {

// Records the frame at which each step of a sequence ran.
struct Stepper : platform::Component {
    std::vector<std::pair<std::string, std::int64_t>> marks;
    void mark(const std::string& what) { marks.push_back({what, engine().time().frame_count}); }

    Sequence waits(double seconds) {
        mark("begin");
        co_await platform::wait(seconds);
        mark("after-wait");
    }
    Sequence frames() {
        co_await platform::next_frame();
        mark("next");
        co_await platform::end_of_frame();
        mark("end");
    }
    Sequence child() {
        mark("child");
        co_await platform::next_frame();
        mark("child-done");
    }
    Sequence parent() {
        co_await child();
        mark("parent-done");
    }
    Sequence forever() {
        for (;;) {
            co_await platform::next_frame();
            mark("tick");
        }
    }
    // Stops "victim" and starts "late" from inside a resumption.
    Sequence stops_and_starts() {
        co_await platform::next_frame();
        mark("stopper");
        stop_sequence("victim");
        start_sequence("late", waits(0));
    }
    Sequence victim() {
        co_await platform::next_frame();
        mark("victim");
    }
};

// Starts two short sequences every frame, each sampling 0.1 s later.
struct Sampler : platform::Component {
    int samples = 0;
    Sequence sample(int weight) {
        co_await platform::wait(0.1);
        samples += weight;
    }
    void on_frame() override {
        start_sequence("speed", sample(1));
        start_sequence("speed", sample(2));
    }
};

// Restarts a long timeout every frame, leaving stopped waits behind.
struct Restarter : platform::Component {
    Sequence timeout() { co_await platform::wait(1e6); }
    Sequence until_never() { co_await platform::wait_until([] { return false; }); }
    void on_frame() override {
        stop_sequence("timeout");
        start_sequence("timeout", timeout());
        start_sequence("timeout", until_never());
    }
};

struct SequenceTest : ::testing::Test {
    Engine engine;
    Stepper& stepper = engine.create_object("s").add_component<Stepper>();
};

TEST_F(SequenceTest, WaitsFinishInScaledTimeAndPhysicsStepsFollowTheScale) {
    // Frames of 0.1 s real time: a 0.5 s wait ends after 5 frames at scale 1, 25 at 0.2,
    // 500 at 0.01 (still moving, slowly), and never at 0.
    struct Case {
        float scale;
        int frames_to_finish;  // -1: never within 2000 frames
        int physics_steps_in_10_frames;
    };
    for (auto c : {Case{1, 5, 50}, Case{0.2f, 25, 10}, Case{0.01f, 500, 0}, Case{0, -1, 0}}) {
        Engine::current().set_time_scale(c.scale);
        stepper.marks.clear();
        stepper.start_sequence("w", stepper.waits(0.5));
        int steps = 0;
        for (int i = 0; i < 10; ++i) {
            engine.step_frame(0.1f);
            steps += engine.physics_steps_last_frame();
        }
        EXPECT_EQ(steps, c.physics_steps_in_10_frames) << "scale " << c.scale;
        int frames = 10;
        while (stepper.marks.size() < 2 && frames < 2000) {
            engine.step_frame(0.1f);
            ++frames;
        }
        if (c.frames_to_finish < 0) {
            EXPECT_EQ(stepper.marks.size(), 1u) << "scale 0 stops time";
            stepper.stop_sequence("w");
        } else {
            ASSERT_EQ(stepper.marks.size(), 2u) << "scale " << c.scale;
            auto ran = stepper.marks[1].second - stepper.marks[0].second + 1;
            EXPECT_NEAR(static_cast<double>(ran), c.frames_to_finish, 1) << "scale " << c.scale;
        }
    }
}

TEST_F(SequenceTest, SequenceRunsAtOnceUpToItsFirstWaitAndResumesInLaterFrames) {
    stepper.start_sequence(stepper.frames());
    EXPECT_TRUE(stepper.marks.empty());
    engine.step_frame(0.016f);
    ASSERT_EQ(stepper.marks.size(), 2u);
    EXPECT_EQ(stepper.marks[0], (std::pair<std::string, std::int64_t>{"next", 0}));
    EXPECT_EQ(stepper.marks[1], (std::pair<std::string, std::int64_t>{"end", 0}));

    stepper.marks.clear();
    stepper.start_sequence(stepper.parent());
    EXPECT_EQ(stepper.marks.size(), 1u) << "an awaited sequence starts at once";
    engine.step_frame(0.016f);
    ASSERT_EQ(stepper.marks.size(), 3u);
    EXPECT_EQ(stepper.marks[2].first, "parent-done");
}

TEST_F(SequenceTest, SequencesEndOnDeactivationNotOnDisableAndStopByName) {
    stepper.start_sequence("tick", stepper.forever());
    engine.step_frame(0.016f);
    stepper.set_enabled(false);
    engine.step_frame(0.016f);
    EXPECT_EQ(stepper.marks.size(), 2u) << "disabling keeps sequences running";
    stepper.stop_sequence("tick");
    engine.step_frame(0.016f);
    EXPECT_EQ(stepper.marks.size(), 2u);

    stepper.set_enabled(true);
    stepper.start_sequence("tick", stepper.forever());
    engine.step_frame(0.016f);
    stepper.object().set_active(false);
    stepper.object().set_active(true);
    engine.run_frames(3, 0.016f);
    EXPECT_EQ(stepper.marks.size(), 3u) << "switching the object off ends its sequences";
    EXPECT_EQ(engine.running_sequence_count(), 0u);
}

TEST_F(SequenceTest, AStoppedSequenceNeverResumesAndItsRecordIsNotMistakenForANewOne) {
    stepper.start_sequence("stopper", stepper.stops_and_starts());
    stepper.start_sequence("victim", stepper.victim());
    engine.step_frame(0.016f);
    using Mark = std::pair<std::string, std::int64_t>;
    // "late" ran at once up to its wait; it resumes in a later frame, not in the pass that started it.
    EXPECT_EQ(stepper.marks, (std::vector<Mark>{{"stopper", 0}, {"begin", 0}}));
    engine.step_frame(0.016f);
    EXPECT_EQ(stepper.marks.back(), (Mark{"after-wait", 1}));
    EXPECT_EQ(engine.running_sequence_count(), 0u);

    // A handle to an ended sequence stops nothing, also once its record serves another start.
    auto old = stepper.start_sequence("a", stepper.forever());
    stepper.stop_sequence(old);
    auto fresh = stepper.start_sequence("b", stepper.forever());
    EXPECT_NE(old.id, fresh.id);
    stepper.stop_sequence(old);
    EXPECT_TRUE(stepper.is_sequence_running("b"));
    stepper.stop_sequence(fresh);
    EXPECT_FALSE(stepper.is_sequence_running("b"));
    EXPECT_EQ(engine.running_sequence_count(), 0u);

    // Stopping by name ends every sequence of that name and no other.
    auto& other = engine.create_object("other").add_component<Stepper>();
    for (const char* name : {"a", "b", "a", "c", "a"}) stepper.start_sequence(name, stepper.forever());
    other.start_sequence("a", other.forever());
    stepper.stop_sequence("a");
    EXPECT_FALSE(stepper.is_sequence_running("a"));
    EXPECT_TRUE(stepper.is_sequence_running("b") && stepper.is_sequence_running("c") && other.is_sequence_running("a"));
    engine.step_frame(0.016f);
    EXPECT_EQ(std::count(stepper.marks.begin(), stepper.marks.end(), std::pair<std::string, std::int64_t>{"tick", 2}), 2);
    EXPECT_EQ(engine.running_sequence_count(), 3u);
}

TEST_F(SequenceTest, ShortSequencesStartedEveryFrameAllocateNothingOnceWarmedUp) {
    std::vector<Sampler*> samplers;
    for (int i = 0; i < 50; ++i) samplers.push_back(&engine.create_object("sampler").add_component<Sampler>());
    // 0.1 s of waits at 60 frames a second: after 30 frames as many end as start.
    engine.run_frames(30, 1.0f / 60);
    std::uint64_t blocks = engine.sequence_heap_blocks();
    std::uint64_t before = test::allocations();
    int samples = samplers[0]->samples;
    engine.run_frames(120, 1.0f / 60);
    EXPECT_EQ(test::allocations() - before, 0u);
    EXPECT_EQ(engine.sequence_heap_blocks(), blocks);
    // Three a frame; float frame times may move a sample by a frame at either end.
    EXPECT_NEAR(samplers[0]->samples - samples, 3 * 120, 6) << "every sample of those frames ran";

    // Switching the samplers off ends their sequences; the frames go back to the pool.
    for (auto* s : samplers) s->object().set_active(false);
    EXPECT_EQ(engine.running_sequence_count(), 0u);
    for (auto* s : samplers) s->object().set_active(true);
    engine.run_frames(60, 1.0f / 60);
    EXPECT_EQ(engine.sequence_heap_blocks(), blocks);

    // Waits stopped long before they are over do not pile up.
    for (auto* s : samplers) s->object().set_active(false);
    engine.create_object("restarter").add_component<Restarter>();
    engine.run_frames(200, 1.0f / 60);
    before = test::allocations();
    engine.run_frames(2000, 1.0f / 60);
    EXPECT_EQ(test::allocations() - before, 0u);
    EXPECT_EQ(engine.running_sequence_count(), 2u);
}

}  // namespace
