/*
 * Checks how the analytics, ad, store and sound services start, survive scene changes and hand out
 * rewards. The tests build a small scene from JSON text or load the startup scene, step frames so
 * that components start, then look at the live instances, the events sent and the log. Log checks
 * take a cursor first and read what was added after it. The services are reached through static
 * instance references, so several tests compare those with pointers taken earlier.
 */
#include "tests/gameplay/fixture.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/InterstitialAdController.hpp"
#include "ads/RewardedAdController.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/services/analytics.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Lines = std::vector<std::string>;

// The text of every line of `level` logged since the cursor, oldest first.
Lines lines_since(platform::LogCursor& cursor, platform::LogLevel level) {
    // Lines of other levels are dropped, so comparing the result says nothing about them.
    Lines out;
    for (auto& line : platform::log_lines_since(cursor))
        if (line.level == level) out.push_back(line.text);
    return out;
}

TEST(FirebaseAnalyticsManager, ReportsTheDependencyCheckAndSendsEventsWithoutWaitingForIt) {
    struct Case {
        platform::AnalyticsStatus status;
        const char* line;
        platform::LogLevel level;
    };
    // The two answers of the check: one is logged as info, the other as an error. The events must
    // come out the same in both.
    for (auto c : {Case{platform::AnalyticsStatus::available, "Enabling data collection.", platform::LogLevel::info},
                   Case{platform::AnalyticsStatus::missing, "Could not resolve all Firebase dependencies: missing",
                        platform::LogLevel::error}}) {
        SCOPED_TRACE(c.line);
        platform::log_set_echo(false);
        app::register_all_types();
        platform::Engine engine;
        auto& analytics = engine.add_module<platform::Analytics>(engine, platform::AnalyticsConfig{c.status});
        engine.add_module<platform::Settings>().open_in_memory();
        // Events are stored only once the privacy policy is accepted; without this the sent list
        // would stay empty.
        Prefs::SetInt(Keys::PrivacyPolicy, 1);
        ASSERT_FALSE(engine.add_scene_text(R"({"objects": [{"name": "Analytics", "components": [
                                               {"type": "FirebaseAnalyticsManager"}]}]})", "test.json"));
        auto cursor = platform::log_cursor_now();
        // The first frame starts the component and the answer comes with the next, so the event
        // sent between the two really is sent before the answer.
        engine.step_frame(1.0f / 60);
        auto& manager = *engine.find("Analytics")->get_component<FirebaseAnalyticsManager>();
        EXPECT_EQ(manager.dependency_status(), 7) << "unspecified until the answer";
        FirebaseAnalyticsManager::Event("main_menu", "main_menu_started", "main_menu_started");
        engine.step_frame(1.0f / 60);
        EXPECT_EQ(manager.dependency_status(), static_cast<int>(c.status));
        EXPECT_EQ(manager.firebase_initialized(), c.status == platform::AnalyticsStatus::available);
        EXPECT_EQ(lines_since(cursor, c.level), Lines{c.line});
        FirebaseAnalyticsManager::Event("gameplay", "city_mode_gameplay_levelnumber", 37.8f);
        // The float is widened to double on its way. 37.8f is about 37.7999992 as a double, which
        // is not equal to 37.8, so the expected value is cast from the float as well.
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
    // Takes the place of the real request, so the ad service is not involved and no ad covers the
    // game.
    void ShowAd() override { ++shown; }
};

TEST(AdControllers, ResumingGameplayAsksForAnInterstitial) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "GameController", "components": [{"type": "GameplayScript_Handler"}]}]})");
    auto& ads = world.find("GameController").add_component<CountingInterstitial>();
    world.frames(1);
    // Guards the counts below: with another controller as the live instance, shown would stay 0
    // and the failure would point at the wrong place.
    ASSERT_EQ(InterstitialAdController::instance.get(), &ads);
    GameplayScript_Handler::gsh->pauseGameDialoug();
    // Pausing by itself must not ask for an ad; the request belongs to resuming.
    EXPECT_EQ(ads.shown, 0);
    GameplayScript_Handler::gsh->resumeGameplay();
    EXPECT_EQ(ads.shown, 1);
}

// The startup scene carries the shared services; a later scene brings a second copy of them,
// as when a start-up scene and the gameplay scene both hold the services template, alone or
// beside controllers placed on an object of their own.
TEST(SharedServices, TheFirstLiveInstancesKeepRunningWhenASecondCopyArrives) {
    struct Case {
        const char* what;
        // A comma-separated run of scene objects, pasted between the brackets of the second
        // scene's list.
        const char* objects;
    };
    for (const Case& c : {Case{"the services template", R"({"template": "Services/Services"})"},
                          Case{"the template and controllers of their own",
                               R"({"template": "Services/Services"},
                                  {"name": "Ads", "components": [{"type": "RewardedAdController"},
                                                                 {"type": "InterstitialAdController"},
                                                                 {"type": "FirebaseAnalyticsManager"}]})"}}) {
        SCOPED_TRACE(c.what);
        test::GameWorld world;
        ASSERT_FALSE(world.engine.load_scene_table());
        ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("startup")));
        world.frames(2);
        // Plain pointers, kept to compare identity after the second scene has loaded. A newcomer
        // that took over would have another address.
        RewardedAdController* rewarded = RewardedAdController::instance.get();
        InterstitialAdController* interstitial = InterstitialAdController::instance.get();
        StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
        SoundManager* sound = SoundManager::_SoundManager.get();
        ASSERT_TRUE(rewarded && interstitial && store && sound);
        auto* analytics = world.engine.find_component<FirebaseAnalyticsManager>();
        ASSERT_TRUE(analytics && analytics->firebase_initialized());

        test::TempDir folder;
        auto second = folder / "second.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the engine reads it.
        std::ofstream(second) << R"({"name": "second", "objects": [)" << c.objects << "]}";
        auto cursor = platform::log_cursor_now();
        ASSERT_FALSE(world.engine.load_scene_file_now(second, "second"));
        world.frames(3);
        // Asserted, not just expected, because the end of the loop body calls through this
        // pointer.
        ASSERT_EQ(RewardedAdController::instance.get(), rewarded);
        ASSERT_EQ(InterstitialAdController::instance.get(), interstitial);
        EXPECT_EQ(StoreScriptHandler::storeScript.get(), store);
        EXPECT_EQ(SoundManager::_SoundManager.get(), sound);
        // The instance reference alone would not reveal a copy that stayed in the scene beside it;
        // listing the components does.
        EXPECT_EQ(world.engine.find_components<RewardedAdController>(), std::vector{rewarded}) << "the copies went";
        EXPECT_EQ(world.engine.find_components<InterstitialAdController>(), std::vector{interstitial});
        EXPECT_EQ(world.engine.find_components<FirebaseAnalyticsManager>(), std::vector{analytics});
        // A second analytics component that got as far as its own check would log "Enabling data
        // collection." again.
        EXPECT_EQ(lines_since(cursor, platform::LogLevel::info), Lines{}) << "the dependency check ran once";

        // A rewarded button still reaches the live controller, and its listener is paid.
        int paid = 0;
        // Drops listeners that other objects may have added, so paid counts just the one below.
        rewarded->OnRewardedGiven.clear();
        rewarded->OnRewardedGiven.push_back([&] { ++paid; });
        // Called directly, with no ad shown, to test the payment path from controller to listener
        // by itself.
        rewarded->give_reward();
        EXPECT_EQ(paid, 1);
    }
}

TEST(SharedServices, AReceivedRewardShowsACopyOfTheRewardPanel) {
    // The panel is configured switched off inside the services object, so it shows only as copies.
    test::GameWorld world;
    // The field names the panel by its id, which ties it to the inactive child in the same text.
    world.load(R"({"objects": [{"name": "Services", "components": [
                      {"type": "SoundManager", "fields": {"RewardedPanel": {"id": "panel"}}}],
                    "children": [{"id": "panel", "name": "RewardedPanel", "active": false,
                                  "components": [{"type": "Canvas"}]}]}]})");
    world.frames(1);
    SoundManager* sound = SoundManager::_SoundManager.get();
    ASSERT_TRUE(sound && sound->RewardedPanel.get());
    platform::SceneObject* shown = sound->spawn_rewarded_panel();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->active_in_hierarchy());
    EXPECT_EQ(shown->scene(), &world.engine.active_scene()) << "it goes with the scene it was shown in";
    // The copy keeps the template's name, and the lookup gives the copy, not the inactive
    // template.
    EXPECT_EQ(world.engine.find("RewardedPanel"), shown);
    EXPECT_FALSE(sound->RewardedPanel->active_self()) << "the template stays as configured";

    // With no panel configured the call must give null and spawn nothing.
    sound->RewardedPanel = nullptr;
    EXPECT_EQ(sound->spawn_rewarded_panel(), nullptr);
}

}  // namespace
