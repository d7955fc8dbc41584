#include "tests/gameplay/gameplay_scene.hpp"

#include "gameplay/TrafficSignalsSystem.hpp"
#include "kits/traffic/ESTrafficControlPoint.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "shared/Keys.hpp"
#include "traffic/TrafficManager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// In every city level, each signal the player sees is the phase source of its junction: sampled
// every frame over two of its cycles, the AI lights of the signal's street are red exactly while
// the signal is not green (its yellow counts as stop), and those of the crossing street let
// traffic go only while the signal shows red.
TEST(SignalLink, ThePlayersSignalsAndTheAILightsOfTheirJunctionNeverDisagree) {
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        test::GameWorld world;
        ASSERT_FALSE(world.engine.load_scene_table());
        world.engine.instantiate(*world.engine.load_template("Services/Services"));
        ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
        world.settings().set_int(Keys::SelectedLevel, level);
        ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
        world.frames(2, 0.05f);
        struct Linked {
            TrafficSignalsSystem* signal;
            std::vector<ESTrafficLghtCtrl*> along, across;
            int along_go = 0, across_go = 0;
        };
        std::vector<Linked> linked;
        for (TrafficSignalsSystem* s : world.engine.find_components<TrafficSignalsSystem>()) {
            ASSERT_TRUE(s->junction()) << s->object().path() << " found no junction";
            Linked l{s, {}, {}};
            for (const auto& g : s->junction()->managers)
                for (const auto& light : static_cast<TrafficManager*>(g.get())->trafficlights) {
                    const bool along = std::abs(glm::dot(light->object().forward(), s->object().forward())) > 0.9f;
                    (along ? l.along : l.across).push_back(light.get());
                }
            EXPECT_FALSE(l.along.empty());
            linked.push_back(l);
        }
        ASSERT_FALSE(linked.empty()) << "the level has signals";
        for (int frame = 0; frame < 60 * 20; ++frame) {
            world.frames(1, 0.05f);
            for (Linked& l : linked) {
                const bool green = l.signal->greenLight->active_self();
                const bool red = l.signal->redLight->active_self();
                for (ESTrafficLghtCtrl* light : l.along) {
                    ASSERT_EQ(light->red, !green) << l.signal->object().path() << " at frame " << frame;
                    l.along_go += !light->red;
                }
                for (ESTrafficLghtCtrl* light : l.across) {
                    ASSERT_TRUE(light->red || red) << l.signal->object().path() << " at frame " << frame;
                    l.across_go += !light->red;
                }
            }
        }
        for (const Linked& l : linked) {
            EXPECT_GT(l.along_go, 0) << "the signal's street went";
            if (!l.across.empty()) {
                EXPECT_GT(l.across_go, 0) << "the crossing street went";
            }
        }
    }
}

}  // namespace
