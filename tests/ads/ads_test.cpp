#include "tests/gameplay/fixture.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/InterstitialAdController.hpp"
#include "ads/RewardedAdController.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/services/analytics.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<platform::LogLine> lines_since(platform::LogCursor& cursor, platform::LogLevel level) {
    std::vector<platform::LogLine> out;
    for (auto& line : platform::log_lines_since(cursor))
        if (line.level == level) out.push_back(line);
    return out;
}

TEST(FirebaseAnalyticsManager, ReportsTheDependencyCheckAndSendsEventsWithoutWaitingForIt) {
    struct Case {
        platform::AnalyticsStatus status;
        const char* line;
        platform::LogLevel level;
    };
    for (auto c : {Case{platform::AnalyticsStatus::available, "Enabling data collection.", platform::LogLevel::info},
                   Case{platform::AnalyticsStatus::missing, "Could not resolve all Firebase dependencies: missing",
                        platform::LogLevel::error}}) {
        SCOPED_TRACE(c.line);
        platform::log_set_echo(false);
        app::register_all_types();
        platform::Engine engine;
        auto& analytics = engine.add_module<platform::Analytics>(engine, platform::AnalyticsConfig{c.status});
        ASSERT_FALSE(engine.add_scene_text(R"({"objects": [{"name": "Analytics", "components": [
                                               {"type": "FirebaseAnalyticsManager"}]}]})", "test.json"));
        auto cursor = platform::log_cursor_now();
        engine.step_frame(1.0f / 60);
        auto& manager = *engine.find("Analytics")->get_component<FirebaseAnalyticsManager>();
        EXPECT_EQ(manager.dependency_status(), 7) << "unspecified until the answer";
        FirebaseAnalyticsManager::Event("main_menu", "main_menu_started", "main_menu_started");
        engine.step_frame(1.0f / 60);
        EXPECT_EQ(manager.dependency_status(), static_cast<int>(c.status));
        EXPECT_EQ(manager.firebase_initialized(), c.status == platform::AnalyticsStatus::available);
        auto lines = lines_since(cursor, c.level);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.line);
        FirebaseAnalyticsManager::Event("gameplay", "city_mode_gameplay_levelnumber", 37.8f);
        std::vector<platform::AnalyticsEvent> expected{
            {"main_menu", "main_menu_started", "main_menu_started"},
            {"gameplay", "city_mode_gameplay_levelnumber", static_cast<double>(37.8f)}};
        EXPECT_EQ(analytics.sent(), expected) << "sent before and after the answer alike";
        EXPECT_TRUE(engine.find("Analytics")->scene() == &engine.persistent_scene()) << "it survives scene loads";
    }
}

// An interstitial that only counts the requests.
struct CountingInterstitial : InterstitialAdController {
    int shown = 0;
    void ShowAd() override { ++shown; }
};

TEST(AdControllers, WithNothingLoadedAVideoShowsNothingAndPaysNothing) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "Ads", "components": [{"type": "RewardedAdController"}]}]})");
    world.frames(1);
    RewardedAdController& ads = *RewardedAdController::instance;
    int paid = 0;
    ads.OnRewardedGiven = {[&] { ++paid; }};
    auto cursor = platform::log_cursor_now();
    ads.ShowAd();
    EXPECT_EQ(paid, 0);
    EXPECT_EQ(lines_since(cursor, platform::LogLevel::info).size(), 1u);
    ads.give_reward();
    EXPECT_EQ(paid, 1);
}

TEST(AdControllers, ResumingGameplayAsksForAnInterstitial) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "GameController", "components": [{"type": "GameplayScript_Handler"}]}]})");
    auto& ads = world.find("GameController").add_component<CountingInterstitial>();
    world.frames(1);
    ASSERT_EQ(InterstitialAdController::instance.get(), &ads);
    GameplayScript_Handler::gsh->pauseGameDialoug();
    EXPECT_EQ(ads.shown, 0);
    GameplayScript_Handler::gsh->resumeGameplay();
    EXPECT_EQ(ads.shown, 1);
}

}  // namespace
