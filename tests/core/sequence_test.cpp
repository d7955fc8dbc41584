#include "tests/core/probe.hpp"

#include <gtest/gtest.h>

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

}  // namespace
