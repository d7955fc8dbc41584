/*
 * Plays whole ad placements through the local ad service: loading, showing, closing, paying,
 * banners, the house ad catalogue and the consent that analytics needs. Most ad tests build an
 * AdWorld, let its start-up loads finish with loaded(), show an ad through a controller and then
 * advance time in frames. Which ad appears depends on the fill set for each unit before it loads,
 * and on the key that removes ads. The waits are chosen against the short times set in AdWorld's
 * constructor, so a change there has to be carried through to the tests.
 */
#include "tests/gameplay/fixture.hpp"

#include "ads/AnalyticsSwitch.hpp"
#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/InterstitialAdController.hpp"
#include "ads/NativeBannerAdd.hpp"
#include "ads/RewardedAdController.hpp"
#include "frontend/MainMenu_Manager.hpp"
#include "platform/audio/audio.hpp"
#include "platform/input/input.hpp"
#include "platform/services/ads.hpp"
#include "platform/services/analytics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using platform::AdFormat;

// Both controllers with units of their own names, over the local network with a short load
// time and a short video.
struct AdWorld {
    test::GameWorld world;
    // Goes up once per call of the listener that show_rewarded installs, and adds up over several
    // shows.
    int paid = 0;

    explicit AdWorld(const std::string& extra_objects = "") {
        // At 1 this key takes banners off and stops full-screen ads, so the tests that need ads
        // start from 0.
        world.settings().set_int(platform::Ads::kNoAdsKey, 0);
        auto& c = ads().config();
        // Set before the scene is loaded, so that the controllers' first loads already use them.
        // The waits in the tests lie just past these values: 4.1 s for the 4 s video, 3.1 s for
        // the 3 s countdown, 2.1 s for the 2 s message.
        c.load_delay = 0.5f;
        c.video_seconds = 4;
        c.interstitial_close_after = 3;
        c.message_seconds = 2;
        // extra_objects lands inside the objects list right after the Ads object, so text passed
        // in must begin with a comma.
        world.load(R"({"objects": [{"name": "Ads", "components": [
            {"type": "RewardedAdController", "fields": {"_adUnitId_High": "r-high", "_adUnitId_Medium": "r-medium"}},
            {"type": "InterstitialAdController", "fields": {"_adUnitId_High": "i-high", "_adUnitId_Medium": "i-medium"}}]})" +
                   extra_objects + "]}");
    }

    platform::Ads& ads() { return *world.engine.module<platform::Ads>(); }
    // Dereferences the live instance, so it may be called only after the controller has started
    // and set it.
    RewardedAdController& rewarded() { return *RewardedAdController::instance; }
    InterstitialAdController& interstitial() { return *InterstitialAdController::instance; }
    platform::Input& input() { return *world.engine.module<platform::Input>(); }

    // Rounds up to whole frames at 60 a second, so a wait is not cut short: 0.51 s is 30.6 frames
    // and runs 31.
    void seconds(float s) { world.frames(static_cast<int>(std::ceil(s * 60))); }
    // Past the start-up loads of both units of both controllers (3 s and 3.5 s, each 0.5 s long).
    void loaded() { seconds(4.2f); }

    void show_rewarded() {
        // Without the clear a second call would add a further listener, and one reward could then
        // count twice.
        rewarded().OnRewardedGiven.clear();
        rewarded().OnRewardedGiven.push_back([this] { ++paid; });
        rewarded().ShowAd();
    }
    void press(platform::Key key) {
        // One frame with the key down and one with it up, so that a following press of the same
        // key is seen as a new one.
        input().script_key(key, true);
        world.frames(1);
        input().script_key(key, false);
        world.frames(1);
    }
    std::string showing_unit() {
        // Empty when no ad is on screen, which matches the "" entries in the table of the first
        // test.
        auto s = ads().showing();
        return s ? s->unit : "";
    }
};

TEST(AdPlacements, ShowAdTakesTheHighUnitThenTheMediumThenTheMediationPackage) {
    struct Case {
        bool high, medium, mediation;
        const char* rewarded;      // the unit shown, "" for nothing
        const char* interstitial;
    };
    // Row two leaves the other sources empty to show that the high unit is enough alone. Row three
    // takes high away and lands on medium, row four leaves just the mediation package, and row
    // five has nothing to show.
    for (auto c : {Case{true, true, true, "r-high", "i-high"}, Case{true, false, false, "r-high", "i-high"},
                   Case{false, true, true, "r-medium", "i-medium"}, Case{false, false, true, "mediation", "mediation"},
                   Case{false, false, false, "", ""}}) {
        for (AdFormat format : {AdFormat::Rewarded, AdFormat::Interstitial}) {
            bool is_rewarded = format == AdFormat::Rewarded;
            SCOPED_TRACE(testing::Message() << (is_rewarded ? "rewarded" : "interstitial") << " high " << c.high
                                            << " medium " << c.medium << " mediation " << c.mediation);
            // A new world for each combination, so that no loaded or shown ad carries over from
            // the one before.
            AdWorld w;
            // Set before loaded() runs, since the start-up loads are answered according to it.
            // Changing the fill later would not undo a load already answered.
            w.ads().set_unit_fill(is_rewarded ? "r-high" : "i-high", c.high);
            w.ads().set_unit_fill(is_rewarded ? "r-medium" : "i-medium", c.medium);
            w.ads().config().mediation_fill = c.mediation;
            w.loaded();
            if (is_rewarded) w.show_rewarded();
            else w.interstitial().ShowAd();
            std::string expected = is_rewarded ? c.rewarded : c.interstitial;
            EXPECT_EQ(w.showing_unit(), expected);
            EXPECT_EQ(w.paid, 0) << "nothing is paid on showing";
            if (!expected.empty()) continue;

            // Nothing anywhere: a rewarded button says so for a while, and the game carries on.
            EXPECT_EQ(w.ads().message(), is_rewarded ? "No video available right now" : "");
            EXPECT_FLOAT_EQ(w.world.engine.time_scale(), 1);
            // Both units are asked again, one real-time second apart, and fill this time.
            w.ads().set_unit_fill(is_rewarded ? "r-high" : "i-high", true);
            w.ads().set_unit_fill(is_rewarded ? "r-medium" : "i-medium", true);
            w.seconds(2.1f);
            EXPECT_EQ(w.ads().message(), "") << "the message goes by itself";
            // Makes 2.6 s since the failed show: room for two requests a second apart plus the 0.5
            // s that a load takes.
            w.seconds(0.5f);
            auto ready = [&] {
                return is_rewarded ? std::pair{w.rewarded().high_ready(), w.rewarded().medium_ready()}
                                   : std::pair{w.interstitial().high_ready(), w.interstitial().medium_ready()};
            };
            EXPECT_EQ(ready(), (std::pair{true, true})) << "the reloads of the failed show have been answered";
        }
    }
}

TEST(AdPlacements, AVideoPaysOnceWhenWatchedToTheEndAndNothingWhenClosedEarly) {
    AdWorld w;
    w.loaded();
    // Taken after the loads, so the count at the end covers the shows of this test.
    auto cursor = platform::log_cursor_now();

    w.show_rewarded();
    ASSERT_EQ(w.showing_unit(), "r-high");
    // One second into a four-second video, so the reward is not earned yet when the keys are
    // pressed.
    w.seconds(1);
    w.press(platform::Key::Return);
    EXPECT_TRUE(w.ads().ad_on_screen()) << "Enter does not throw a reward away";
    w.press(platform::Key::Escape);
    EXPECT_FALSE(w.ads().ad_on_screen()) << "Escape closes a video at any time";
    // Gives a late payment a few frames to turn up before the count is checked.
    w.seconds(0.1f);
    EXPECT_EQ(w.paid, 0) << "closed early: nothing";

    // The high unit is loading again after its close, so the next request falls to medium.
    w.show_rewarded();
    ASSERT_EQ(w.showing_unit(), "r-medium");
    // Just past the 4 s video, which marks it as earned while it is still on screen.
    w.seconds(4.1f);
    ASSERT_TRUE(w.ads().showing()->earned);
    EXPECT_EQ(w.paid, 0) << "paid when the player leaves the finished video";
    w.press(platform::Key::Return);
    EXPECT_FALSE(w.ads().ad_on_screen());
    EXPECT_EQ(w.paid, 1);
    // With no ad left there is nothing to close, and the answer is false; the reward must not be
    // paid again through this call either.
    EXPECT_FALSE(w.ads().close());
    w.seconds(2);
    EXPECT_EQ(w.paid, 1) << "once";

    // The mediation package's own video pays the same way, through its completion.
    w.ads().set_unit_fill("r-high", false);
    w.ads().set_unit_fill("r-medium", false);
    w.seconds(1);
    // Throws away what the units may still hold. The high one has had time to reload during the
    // medium video, and would otherwise be shown ahead of the mediation package.
    w.rewarded().DestroyAd_High();
    w.rewarded().DestroyAd_Medium();
    w.show_rewarded();
    ASSERT_EQ(w.showing_unit(), "mediation");
    w.seconds(4.1f);
    EXPECT_TRUE(w.ads().close());
    // One from the medium video and one from this one; paid is not reset between shows.
    EXPECT_EQ(w.paid, 2);

    int paid_lines = 0;
    // Each comparison adds 0 or 1. The lines belong to the high video, though it was closed early,
    // and to the medium one. The mediation video has none, so this 2 is not the same 2 as the
    // payments.
    for (auto& line : platform::log_lines_since(cursor)) paid_lines += line.text == "Rewarded ad paid 0 USD.";
    EXPECT_EQ(paid_lines, 2) << "one per ad shown from a unit";
}

TEST(AdPlacements, AnAdStopsTheGameAndItsSoundsAndGivesThemBackAsTheyWere) {
    for (AdFormat format : {AdFormat::Interstitial, AdFormat::Rewarded}) {
        bool is_rewarded = format == AdFormat::Rewarded;
        SCOPED_TRACE(is_rewarded ? "rewarded" : "interstitial");
        // Two looping sources: Music keeps playing until the ad stops it, while Held is paused
        // beforehand. Closing the ad has to tell the two apart.
        AdWorld w(R"(, {"name": "Music", "components": [{"type": "AudioSource",
                         "fields": {"clip": "synth/music_menu", "loop": true}}]},
                     {"name": "Held", "components": [{"type": "AudioSource",
                         "fields": {"clip": "synth/music_drive", "loop": true}}]})");
        w.loaded();
        auto& music = *w.world.find("Music").get_component<platform::AudioSource>();
        auto& held = *w.world.find("Held").get_component<platform::AudioSource>();
        held.pause();  // paused by the game itself: the ad must not start it
        // Neither 0 nor 1, so the check after closing shows that the earlier scale came back and
        // was not simply reset to normal speed.
        w.world.engine.set_time_scale(0.2f);
        ASSERT_TRUE(music.is_playing());

        // Stored before the show, because the ad's sound is expected to start at this volume.
        w.world.settings().set_float(Keys::SFXVol, 0.4f);
        if (is_rewarded) w.show_rewarded();
        else w.interstitial().ShowAd();
        ASSERT_TRUE(w.ads().ad_on_screen());
        auto* jingle = w.world.engine.find("AdOverlay/Screen")->get_component<platform::AudioSource>();
        EXPECT_TRUE(jingle->is_playing()) << "the ad's own sound is not paused with the game's";
        EXPECT_FLOAT_EQ(jingle->volume, 0.4f) << "at the effects volume";
        // Read once the ad is up. Frames go on running during the wait below, yet this clock must
        // stand still.
        double game_time = w.world.engine.time().time;
        EXPECT_FLOAT_EQ(w.world.engine.time_scale(), 0);
        EXPECT_TRUE(music.is_paused());
        w.seconds(1);
        EXPECT_DOUBLE_EQ(w.world.engine.time().time, game_time) << "no game time passes under an ad";
        if (!is_rewarded) {
            EXPECT_FALSE(w.ads().close()) << "an interstitial counts down before it can be closed";
            w.press(platform::Key::Escape);
            EXPECT_TRUE(w.ads().ad_on_screen());
            // With the second already waited, this passes the 3 s countdown, so the close below is
            // accepted.
            w.seconds(2.1f);
        }
        // The rewarded video is closed here after about 1 s of its 4, which is why paid stays 0
        // for both formats.
        EXPECT_TRUE(w.ads().close());
        EXPECT_FLOAT_EQ(w.world.engine.time_scale(), 0.2f);
        EXPECT_TRUE(music.is_playing() && !music.is_paused());
        EXPECT_TRUE(held.is_paused());
        EXPECT_EQ(w.paid, 0);
    }
}

TEST(AdPlacements, TheFullScreenAdShowsItsCountdownAndTakesEveryPress) {
    AdWorld w;
    w.loaded();
    w.interstitial().ShowAd();
    // 1.1 s of the 3 s are gone, so 1.9 s remain, and the label rounds that up to 2.
    w.seconds(1.1f);
    auto* countdown = w.world.engine.find("AdOverlay/Screen/Countdown");
    ASSERT_TRUE(countdown);
    EXPECT_EQ(countdown->get_component<platform::Text>()->text, "Close in 2");
    auto* close = w.world.engine.find("AdOverlay/Screen/Close")->get_component<platform::Button>();
    EXPECT_FALSE(close->click()) << "not yet";
    // 3.1 s in all: the countdown is over, its text is empty and the same button now works.
    w.seconds(2);
    EXPECT_EQ(countdown->get_component<platform::Text>()->text, "");
    EXPECT_TRUE(close->click());
    EXPECT_FALSE(w.ads().ad_on_screen());
    EXPECT_EQ(w.world.engine.find("AdOverlay")->scene(), &w.world.engine.persistent_scene())
        << "the overlay stays over every scene";
}

TEST(AdPlacements, TheEscapeThatClosesAnAdIsNotAlsoAStepBackInTheMenu) {
    test::GameWorld world;
    world.settings().set_int(platform::Ads::kNoAdsKey, 0);
    ASSERT_FALSE(world.engine.load_scene_table());
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("mainmenu")));
    world.frames(2);
    // Opens a dialog that Escape would normally close, so a key press leaking past the ad would be
    // visible.
    world.engine.find_component<MainMenu_Manager>()->settingsDialougStatus(true);
    auto* dialog = world.find_any("SettingsDialog");
    ASSERT_TRUE(dialog && dialog->active_in_hierarchy());
    InterstitialAdController::instance->ShowAd();  // nothing loaded yet: the mediation package's own
    auto& ads = *world.engine.module<platform::Ads>();
    ASSERT_TRUE(ads.ad_on_screen());
    // About 3.3 s at 60 frames a second, long enough for the countdown to run out and let Escape
    // close the ad.
    world.frames(200);
    auto& input = *world.engine.module<platform::Input>();
    auto escape = [&] {
        input.script_key(platform::Key::Escape, true);
        world.frames(1);
        input.script_key(platform::Key::Escape, false);
        world.frames(1);
    };
    escape();
    EXPECT_FALSE(ads.ad_on_screen());
    EXPECT_TRUE(dialog->active_in_hierarchy()) << "the dialog under the ad stays";
    // The second press shows that the dialog does react to Escape. Without it, the check above
    // would also pass for a dialog that ignores the key.
    escape();
    EXPECT_FALSE(dialog->active_in_hierarchy());
}

TEST(AdPlacements, BannersAreOfTheirSizeAtTheirPositionWhileTheirObjectIsOn) {
    struct Case {
        const char* fields;
        platform::AdSize size;
        platform::Vec2 anchor;
    };
    // An anchor y of 0 is the bottom edge and 1 the top. With no fields set the banner is a medium
    // rectangle at bottom centre, (0.5, 0); the last row gives its own size and sits in the bottom
    // right corner, (1, 0).
    for (auto c : {Case{"{}", platform::AdSize::medium_rectangle(), {0.5f, 0}},
                   Case{R"({"IsSimpleBanner": true, "bannerPos": "top"})", platform::AdSize::banner(), {0.5f, 1}},
                   Case{R"({"BannerSize": [728, 90], "bannerPos": "bottom_right"})", {728, 90}, {1, 0}}}) {
        SCOPED_TRACE(c.fields);
        AdWorld w(std::string(R"(, {"name": "Banner", "components": [{"type": "NativeBannerAdd", "fields": )") + c.fields +
                  "}]}");
        // Slightly longer than the 0.5 s load, so the banner has arrived.
        w.seconds(0.6f);
        auto banners = w.ads().banners_on_screen();
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_EQ(banners[0]->size(), c.size);
        auto* view = w.world.engine.find("AdOverlay/Banners/Banner");
        ASSERT_TRUE(view);
        auto* r = view->get_component<platform::UiRect>();
        EXPECT_EQ(r->anchor_min, c.anchor);
        // The view is as many layout units wide and high as the ad size says, so [728, 90] gives
        // 728 by 90.
        EXPECT_EQ(r->size_delta, (platform::Vec2{static_cast<float>(c.size.width), static_cast<float>(c.size.height)}));

        auto& object = w.world.find("Banner");
        object.set_active(false);
        w.world.frames(1);
        EXPECT_TRUE(w.ads().banners_on_screen().empty());
        object.set_active(true);
        // Switching the object back on starts a load from the beginning, so the same wait is
        // needed again.
        w.seconds(0.6f);
        EXPECT_EQ(w.ads().banners_on_screen().size(), 1u) << "a newly requested banner";
        EXPECT_EQ(object.scene(), &w.world.engine.persistent_scene());
    }

    // The policy screen's top banner comes from the mediation package; no ads means no banner.
    {
        // The braces end this world before the next one below is built.
        AdWorld w;
        w.ads().mediation_show_banner(platform::AdPosition::Top);
        w.seconds(0.6f);
        ASSERT_EQ(w.ads().banners_on_screen().size(), 1u);
        EXPECT_EQ(w.ads().banners_on_screen()[0]->position(), platform::AdPosition::Top);
        w.world.settings().set_int(platform::Ads::kNoAdsKey, 1);
        w.world.frames(1);
        EXPECT_TRUE(w.ads().banners_on_screen().empty()) << "removing ads takes the banner off at once";
    }
    AdWorld none;
    none.loaded();
    // Proves that an ad was there to show, so the refusal further down comes from the key and not
    // from an empty unit.
    ASSERT_TRUE(none.interstitial().high_ready());
    none.world.settings().set_int(platform::Ads::kNoAdsKey, 1);
    none.ads().mediation_show_banner(platform::AdPosition::Top);
    none.interstitial().ShowAd();
    none.seconds(0.6f);
    EXPECT_TRUE(none.ads().banners_on_screen().empty());
    EXPECT_FALSE(none.ads().ad_on_screen()) << "not even one loaded before ads were removed";
}

TEST(AdPlacements, AMalformedHouseAdIsLeftOutWithOneLineAndAMissingCatalogueServesNothing) {
    test::TempDir content;
    std::filesystem::create_directories(content / "ads");
    auto file = content / "ads" / "house_ads.json";
    // Entries are counted from 0 in the error lines, so the good one is ads[0] and the three
    // faulty ones are ads[1] to ads[3].
    std::ofstream(file) << R"({"ads": [
        {"id": "good", "headline": "Drive"},
        {"id": "no-headline"},
        {"id": "bad-colour", "headline": "X", "color": [1, "red", 0]},
        {"id": "bad-format", "headline": "Y", "formats": ["video"]}]})";
    struct Case {
        const char* what;
        std::filesystem::path dir;
        // How many entries remain in the catalogue after the faulty ones are left out.
        std::size_t usable;
        std::vector<std::string> lines;
    };
    for (const auto& c :
         {Case{"three bad entries", content.path(), 1,
               {file.string() + ": ads[1] has no \"headline\" text; that ad is left out",
                file.string() + ": ads[2] \"color\" is not a list of 3 or 4 numbers; that ad is left out",
                file.string() + ": ads[3] \"formats\" holds \"video\"; use \"rewarded\", \"interstitial\" or \"banner\"; "
                                "that ad is left out"}},
          Case{"no file", content / "missing", 0,
               {(content / "missing" / "ads" / "house_ads.json").string() + ": cannot be read; no house ads will be served"}}}) {
        SCOPED_TRACE(c.what);
        test::GameWorld world;
        world.settings().set_int(platform::Ads::kNoAdsKey, 0);
        world.engine.set_content_dir(c.dir);
        // Taken before the catalogue is asked for, so the complaints about its content fall after
        // the cursor.
        auto cursor = platform::log_cursor_now();
        auto& ads = *world.engine.module<platform::Ads>();
        EXPECT_EQ(ads.catalogue().size(), c.usable);
        std::vector<std::string> errors;
        for (auto& line : platform::log_lines_since(cursor))
            if (line.level == platform::LogLevel::error) errors.push_back(line.text);
        // Compares the full list, so an extra line, a missing one or another order fails too.
        EXPECT_EQ(errors, c.lines);
        std::optional<platform::AdError> error;
        // No delay, so that the single frame below is enough for the answer to arrive.
        ads.config().load_delay = 0;
        // The callback ignores the ad and keeps just the error, which stays empty when the load
        // succeeds.
        ads.load_interstitial("unit", {}, [&](auto, std::optional<platform::AdError> e) { error = e; });
        world.frames(1);
        EXPECT_EQ(error.has_value(), c.usable == 0) << "with no usable ad, loads take the no-fill path";
    }
}

TEST(AdPlacements, AnInterstitialCallerOnAPanelAsksEachTimeThePanelOpens) {
    // The panel starts switched off, so its caller asks for nothing while the units load.
    AdWorld w(R"(, {"name": "Panel", "active": false, "components": [{"type": "IntersialAddCalling"}]})");
    w.loaded();
    auto& panel = w.world.find("Panel");
    // The second opening shows that the request is tied to the panel being switched on, not to a
    // component's one-time start.
    for (int opening = 1; opening <= 2; ++opening) {
        panel.set_active(true);
        w.seconds(0.1f);
        EXPECT_FALSE(w.ads().ad_on_screen()) << "not before 0.2 s";
        // 0.25 s since the opening, past the 0.2 s delay.
        w.seconds(0.15f);
        ASSERT_TRUE(w.ads().ad_on_screen()) << "opening " << opening;
        // Outlasts the 3 s countdown, without which close() would refuse.
        w.seconds(3.1f);
        EXPECT_TRUE(w.ads().close());
        panel.set_active(false);
        w.seconds(1.2f);  // the shown unit reloads
    }
}

TEST(AnalyticsConsent, NothingIsStoredBeforeThePolicyIsAcceptedNorWithTheSwitchOff) {
    struct Case {
        bool accepted;
        int analytics_switch;  // -1: never set
        bool stored;
    };
    // A missing consent outweighs a switch set to 1. Once the policy is accepted, a switch that
    // was never set counts as on, and only a stored 0 stops the events.
    for (auto c : {Case{false, -1, false}, Case{false, 1, false}, Case{true, 0, false}, Case{true, -1, true},
                   Case{true, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "accepted " << c.accepted << " switch " << c.analytics_switch);
        test::GameWorld world;
        if (c.accepted) world.settings().set_int(Keys::PrivacyPolicy, 1);
        // At -1 the key is left unwritten, which is a different state from a stored 0.
        if (c.analytics_switch >= 0) world.settings().set_int(FirebaseAnalyticsManager::kAnalyticsKey, c.analytics_switch);
        auto& analytics = *world.engine.module<platform::Analytics>();
        FirebaseAnalyticsManager::Event("main_menu", "main_menu_started", "main_menu_started");
        FirebaseAnalyticsManager::Event("gameplay", "city_mode_gameplay_levelnumber", 2.0f);
        // Two events go out, one with a text value and one with a number, and either both are kept
        // or neither is.
        EXPECT_EQ(analytics.sent().size(), c.stored ? 2u : 0u);
        EXPECT_EQ(analytics.queued_count(), c.stored ? 2u : 0u);
        EXPECT_EQ(analytics.collection_allowed(), c.stored) << "the uploader asks the same";
    }
}

TEST(AnalyticsConsent, TheSettingsSwitchShowsAndFlipsTheStoredChoice) {
    test::GameWorld world;
    // Needed for the queue counts below; without consent the queue would stay empty whatever the
    // switch says.
    world.settings().set_int(Keys::PrivacyPolicy, 1);
    world.load(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Switch", "components": [{"type": "AnalyticsSwitch", "fields": {"stateText": {"id": "state"}}}],
         "children": [{"id": "state", "name": "State", "components": [{"type": "Text"}]}]}]}]})");
    world.frames(1);
    auto& sw = world.component<AnalyticsSwitch>("Switch");
    // A reference to the label's own text, so the later checks see each change without a new
    // lookup.
    auto& text = world.component<platform::Text>("State").text;
    EXPECT_EQ(text, "ON") << "on until the player turns it off";
    sw.Toggle();
    EXPECT_EQ(text, "OFF");
    // The fallback is 1, so reading 0 proves that the choice was written and is not just a
    // default.
    EXPECT_EQ(world.settings().get_int(FirebaseAnalyticsManager::kAnalyticsKey, 1), 0);
    FirebaseAnalyticsManager::Event("main_menu", "main_menu_started", "main_menu_started");
    EXPECT_EQ(world.engine.module<platform::Analytics>()->queued_count(), 0u);
    sw.Toggle();
    EXPECT_EQ(text, "ON");
    FirebaseAnalyticsManager::Event("main_menu", "main_menu_started", "main_menu_started");
    // 1 and not 2: the event sent while the switch was off was dropped, not held back for later.
    EXPECT_EQ(world.engine.module<platform::Analytics>()->queued_count(), 1u);
}

}  // namespace
