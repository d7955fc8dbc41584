// The road generator on its own: pieces from two small templates, checked over many seeds.
#include "minigame/ZIRGameController.hpp"
#include "minigame/ZIRPlayer.hpp"
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Zigzag::ZIRGameController;

// The least a controller needs to lay a road: two inactive templates, a first section at the
// origin and a car whose speed is known. No frame is stepped; the tests call createSection() or
// minStraightPieces() directly.
struct Road {
    platform::Engine engine;
    ZIRGameController* gc = nullptr;
    platform::SceneObject* car = nullptr;

    Road(std::uint64_t seed, float game_speed, float car_speed) {
        platform::log_set_echo(false);
        app::register_all_types();
        engine.random().seed(seed);
        auto& straight = engine.create_object("Straight");
        auto& turn = engine.create_object("Turn");
        straight.set_active(false);
        turn.set_active(false);
        auto& first = engine.create_object("First");
        car = &engine.create_object("Car");
        car->add_component<Zigzag::ZIRPlayer>().speed = car_speed;
        auto& o = engine.create_object("GameController");
        gc = &o.add_component<ZIRGameController>();
        gc->roadStraight = platform::ObjectRef(&straight);
        gc->roadTurn = platform::ObjectRef(&turn);
        gc->nextRoadSection = platform::ObjectRef(&first);
        gc->playerObjects = {platform::ObjectRef(car)};
        gc->gameSpeed = game_speed;
    }
};

TEST(ZigzagRoad, CornersAreNeverCloserThanTheCarCanTakeThemAtItsSpeed) {
    int pieces_between_min = 1000, checked = 0;
    for (float game_speed : {1.0f, 1.5f, 2.5f, 4.0f})
        for (std::uint64_t seed = 1; seed <= 150; ++seed) {
            Road r(seed, game_speed, 4.5f);
            r.gc->createSection(120);
            const auto& corners = r.gc->corner_positions();
            ASSERT_GE(corners.size(), 40u);
            // At the speed after the next speed-up, the time between two corners is at least the
            // shortest gap between taps.
            float speed = 4.5f * (game_speed + r.gc->levelUpSpeedIncrease);
            for (std::size_t k = 1; k < corners.size(); ++k) {
                platform::Vec3 d = corners[k] - corners[k - 1];
                ASSERT_GE(d.x, -1e-4f) << "the road only advances in +x and +z";
                ASSERT_GE(d.z, -1e-4f);
                // Between two corners the road runs along one axis, so one of the two parts is 0
                // and the sum is the length of the run.
                float along = d.x + d.z;
                EXPECT_GE(along / speed, r.gc->minTurnGap - 1e-4f) << "seed " << seed << " speed " << game_speed;
                // Pieces are 2 long, so a distance of 2 means no straight piece between the
                // corners and 6 means two. Rounding keeps a length such as 5.9999 from losing a
                // piece.
                pieces_between_min = std::min(pieces_between_min, static_cast<int>(std::lround(along / 2)) - 1);
                ++checked;
            }
        }
    EXPECT_GT(checked, 10000);
    EXPECT_EQ(pieces_between_min, 0) << "at the start two corners may still follow each other";
}

TEST(ZigzagRoad, TheFirstPassIsACornerAheadAndTheRoadAlternatesBetweenTheAxes) {
    Road r(7, 1, 4.5f);
    r.gc->createSection(20);
    const auto& corners = r.gc->corner_positions();
    ASSERT_FALSE(corners.empty());
    EXPECT_EQ(corners[0], platform::Vec3(0, 0, 2));
    // A corner turns the road from +z to +x and back, so successive corners alternate.
    for (std::size_t k = 1; k < corners.size(); ++k) {
        platform::Vec3 d = corners[k] - corners[k - 1];
        // Corner 0 turns the road from +z to +x, so the run to corner 1 keeps z, the run to corner
        // 2 keeps x, and so on by odd and even index.
        if (k % 2 == 1) EXPECT_EQ(d.z, 0) << k;
        else EXPECT_EQ(d.x, 0) << k;
    }
}

TEST(ZigzagRoad, RunsGrowWithTheSpeedSoFastGamesGetLongerStraights) {
    struct Case {
        float game_speed;
        int at_least;
    };
    // With n straight pieces between them, corners lie 2(n + 1) apart: 2, 4 and 8 for the speeds
    // 1, 2 and 4. The distance grows in step with the speed, so the time between taps does not
    // shrink.
    for (Case c : {Case{1, 0}, Case{2.0f, 1}, Case{4.0f, 3}}) {
        Road r(3, c.game_speed, 4.5f);
        EXPECT_EQ(r.gc->minStraightPieces(), c.at_least) << c.game_speed;
    }
}

}  // namespace
