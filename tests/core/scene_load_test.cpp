// Background loading: the progress of a preload or an asynchronous load moves forward with the
// bytes parsed and reaches 1 when the scene is live; the parsed files are the ones built.
#include "tests/core/probe.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <set>

namespace {

// A content folder with a scene of `objects` copies of a template and a scene table.
struct Content {
    test::TempDir dir;
    Content(int objects, const std::string& scene_name = "big") {
        std::filesystem::create_directories(dir / "scenes");
        std::filesystem::create_directories(dir / "templates" / "kit");
        std::ofstream(dir / "templates" / "kit" / "crate.json")
            << R"({ "name": "Crate", "children": [ { "name": "Lid", "position": [0, 1, 0] } ] })";
        std::ofstream scene(dir / "scenes" / (scene_name + ".json"));
        scene << R"({ "objects": [ { "name": "First" })";
        for (int i = 0; i < objects; ++i)
            scene << fmt::format(R"(, {{ "template": "kit/crate", "name": "Crate{}", "position": [{}, 0, 0] }})", i, i);
        scene << "] }";
        scene.close();
        std::ofstream(dir / "scenes" / "small.json") << R"({ "objects": [ { "name": "Start" } ] })";
        std::ofstream(dir / "scenes" / "broken.json") << R"({ "objects": [ { "name": "Half" )";
        std::ofstream(dir / "scenes.json") << R"({ "scenes": [ {"index": 0, "name": "small", "file": "scenes/small.json"},
            {"index": 1, "name": "big", "file": "scenes/big.json"}, {"index": 2, "name": "broken", "file": "scenes/broken.json"} ] })";
    }
};

struct SceneLoadTest : ::testing::Test {
    SceneLoadTest() : content(30000) {
        platform::log_set_echo(false);
        engine.set_content_dir(content.dir.path());
        EXPECT_FALSE(engine.load_scene_table());
        EXPECT_FALSE(engine.load_scene_now(*engine.scene_entry("small")));
    }
    // Steps frames (a millisecond apart, for at most 20 s) until `until` holds, noting the
    // progress at each frame's end.
    template <class F>
    std::vector<float> run(const platform::AsyncLoad& load, F until) {
        std::vector<float> seen;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!until() && std::chrono::steady_clock::now() < end) {
            engine.step_frame(1.0f / 60);
            seen.push_back(load.progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }
    Content content;
    platform::Engine engine;
};

TEST_F(SceneLoadTest, AsyncProgressMovesForwardWithTheParseAndEndsAtOneWithTheSceneLive) {
    auto load = engine.load_scene_async(1);
    std::vector<float> seen = run(*load, [&] { return load->done; });
    ASSERT_TRUE(load->done);
    EXPECT_FALSE(load->error);
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << "frame " << i;
    std::set<float> partial;
    for (float p : seen)
        if (p > 0 && p < 0.9f) partial.insert(p);
    EXPECT_GE(partial.size(), 2u) << "the bar moves while the file is parsed, not in one jump";
    EXPECT_EQ(engine.active_scene().name(), "big");
    EXPECT_TRUE(engine.find("Crate29999/Lid"));
}

TEST_F(SceneLoadTest, APlainLoadAfterAPreloadBuildsWhatTheWorkerParsed) {
    auto load = engine.preload_scene(1);
    run(*load, [&] { return load->progress >= 0.9f; });
    EXPECT_EQ(engine.active_scene().name(), "small") << "a preload does not switch scenes";
    EXPECT_FALSE(load->done);
    // The files are parsed: the load no longer reads them.
    std::filesystem::remove(content.dir / "templates" / "kit" / "crate.json");
    std::filesystem::remove(content.dir / "scenes" / "big.json");
    engine.load_scene(1);
    EXPECT_TRUE(load->done);
    EXPECT_FLOAT_EQ(load->progress, 1.0f);
    EXPECT_FALSE(load->error);
    EXPECT_EQ(engine.active_scene().name(), "big");
    EXPECT_TRUE(engine.find("Crate0/Lid"));
}

TEST_F(SceneLoadTest, APlainLoadDuringAFrameWaitsForItsPreloadAndABrokenFileKeepsTheScene) {
    // Loaded in the same frame as the preload starts: the load waits for the worker.
    auto load = engine.preload_scene(1);
    engine.load_scene(1);
    EXPECT_TRUE(load->done);
    EXPECT_EQ(engine.active_scene().name(), "big");

    auto broken = engine.preload_scene(2);
    engine.load_scene(2);
    ASSERT_TRUE(broken->done);
    ASSERT_TRUE(broken->error);
    EXPECT_EQ(broken->error->file, "broken.json");
    EXPECT_EQ(engine.active_scene().name(), "big") << "a file that does not parse leaves the scene running";
}

}  // namespace
