// The interstitial cadence and the reports of the advertising client, on the whole game
// as the scenario runner plays it with its scripted client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/ads.hpp"
#include "engine/clock.hpp"
#include "game/clients/local_ads.hpp"
#include "engine/settings.hpp"
#include "game/services/ads_manager.hpp"
#include "tests/support/running_game.hpp"

namespace qm {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Ads : testing_support::RunningGame {
  AdsManager& ads() { return *AdsManager::instance(); }
  LocalDateTime now() { return runner.scene().clock().Now(); }
};

struct CadenceCase {
  int level, withoutAds;
  double secondsSinceLastAd;
  bool shown;
};

TEST_F(Ads, CadenceDecidesByLevelCountAndTimeWithEveryBoundaryIncluded) {
  const CadenceCase cases[] = {
      {9, 50, 3600, false},  // below level 10 never
      {10, 5, 60, true},     // all three at their bounds
      {10, 4, 3600, false},  // one tap short
      {10, 5, 59.999, false},
      {99, 5, 60, true},
      {50, 7, 30, false},
      {150, 1, 119.999, false},  // the level-100 rule needs 120 s ...
      {150, 1, 120, true},       // ... and no count at all
      {100, 0, 120, true},
      {100, 4, 119, false},
      {100, 5, 60, true},        // the lower rule still holds from level 100 on
  };
  for (const CadenceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "L=" << c.level << " N=" << c.withoutAds << " t=" << c.secondsSinceLastAd);
    game().currentLevel = c.level;
    ads().numberOfLevelsWithoutAds = c.withoutAds;
    const LocalDateTime last = AddSeconds(now(), -c.secondsSinceLastAd);
    ads().dateTimeAds = last;
    ads().CheckAds();
    const std::string t = Take();
    EXPECT_THAT(t, HasSubstr("console: ads cl " + std::to_string(c.level) + " lwa " + std::to_string(c.withoutAds) +
                             " " + FormatLocalDateTime(now()) + " " + FormatLocalDateTime(AddSeconds(last, 60))));
    if (c.shown) {
      EXPECT_THAT(t, HasSubstr("ads: Show video\n"));
      EXPECT_EQ(ads().numberOfLevelsWithoutAds, 0);
      EXPECT_EQ(ads().dateTimeAds, now());
    } else {
      EXPECT_THAT(t, Not(HasSubstr("show ads video")));
      EXPECT_EQ(ads().numberOfLevelsWithoutAds, c.withoutAds);
      EXPECT_EQ(ads().dateTimeAds, last);
    }
  }
}

TEST_F(Ads, ADueInterstitialThatIsNotReadyStillRestartsTheCadence) {
  Run("ads ready video no");
  game().currentLevel = 20;
  ads().numberOfLevelsWithoutAds = 6;
  ads().dateTimeAds = AddSeconds(now(), -61);
  ads().CheckAds();
  const std::string t = Take();
  EXPECT_THAT(t, HasSubstr("console: show ads video\nads: IsReady video\nconsole: video_not_ready\n"
                           "event: video_not_ready {}\n"));
  EXPECT_THAT(t, Not(HasSubstr("ads: Show ")));
  EXPECT_EQ(ads().numberOfLevelsWithoutAds, 0);
  EXPECT_EQ(ads().dateTimeAds, now());
}

TEST_F(Ads, OnlyAFinishedRewardedPlacementPaysAndOnlyByExactName) {
  Run("tap TapPlay");
  const int before = game().coins;
  ads().OnAdsDidFinish("video", AdResult::Finished);
  ads().OnAdsDidFinish("RewardedVideo", AdResult::Finished);
  ads().OnAdsDidFinish("rewardedVideo", AdResult::Skipped);
  ads().OnAdsDidFinish("rewardedVideo", AdResult::Failed);
  EXPECT_EQ(game().coins, before);
  ads().OnAdsDidFinish("rewardedVideo", AdResult::Finished);
  EXPECT_EQ(game().coins, before + 40);
  // The scene may name its placements otherwise; the reward follows the field.
  ads().placementRewardedVideoId = "reward2";
  ads().OnAdsDidFinish("rewardedVideo", AdResult::Finished);
  ads().OnAdsDidFinish("reward2", AdResult::Finished);
  EXPECT_EQ(game().coins, before + 80);
  EXPECT_THAT(Take(), HasSubstr("console-warning: The ad did not finish due to an error.\n"
                                "debug: 20/14/05/09: On Vantor Ads Did Finish error\n"));
}

TEST_F(Ads, BannerRoutineWaitsForItsPlacementWithoutEnd) {
  Run("ads ready banner no");
  Take();
  runner.scene().StartRoutine(ads(), ads().ShowBannerWhenReady());
  Run("wait 30");
  EXPECT_THAT(Take(), Not(HasSubstr("ShowBanner")));
  Run("ads ready banner yes");
  Run("wait 0.5");
  EXPECT_THAT(Take(), HasSubstr("debug: 20/14/05/39: ShowBannerWhenReady\nads: ShowBanner banner\n"));
  EXPECT_EQ(runner.scene().ads()->banner(), "banner");
}

TEST(AdOverlay, CountdownCloseAndResult) {
  AdOverlay interstitial = HouseAd(0, "video", false, 15, 5, false);
  EXPECT_EQ(interstitial.secondsLeft(), 15);
  EXPECT_FALSE(interstitial.closable());
  interstitial.elapsed = 4.99;
  EXPECT_EQ(interstitial.secondsLeft(), 11);
  EXPECT_FALSE(interstitial.closable());
  interstitial.elapsed = 5;
  EXPECT_TRUE(interstitial.closable());
  EXPECT_EQ(interstitial.resultIfClosed(), AdResult::Skipped);
  interstitial.elapsed = 15;
  EXPECT_EQ(interstitial.secondsLeft(), 0);
  EXPECT_EQ(interstitial.resultIfClosed(), AdResult::Finished);
  // A rewarded video can always be closed, but only its end pays.
  AdOverlay rewarded = HouseAd(1, "rewardedVideo", true, 15, 5, false);
  EXPECT_TRUE(rewarded.closable());
  rewarded.elapsed = 14.9;
  EXPECT_EQ(rewarded.resultIfClosed(), AdResult::Skipped);
}

// What the desktop client reports, one line per report, as the listener hears it.
struct HeardReports : AdsListener {
  std::vector<std::string> heard;
  void OnAdsReady(std::string_view p) override { heard.push_back("ready " + std::string(p)); }
  void OnAdsDidError(std::string_view m) override { heard.push_back("error " + std::string(m)); }
  void OnAdsDidStart(std::string_view p) override { heard.push_back("start " + std::string(p)); }
  void OnAdsDidFinish(std::string_view p, AdResult r) override {
    heard.push_back("finish " + std::string(p) + " " + std::string(AdResultName(r)));
  }
  std::vector<std::string> Take() { return std::exchange(heard, {}); }
};

// A local client that fills its placements in 1 s and plays 3 s ads, heard by a listener.
struct QuickClient {
  static LocalAdsConfig Config() {
    LocalAdsConfig config;
    config.loadSeconds = 1;
    config.videoSeconds = 3;
    return config;
  }
  LocalAds ads{Config()};
  HeardReports listener;
  QuickClient() { ads.AddListener(&listener); }
};

TEST(LocalAdsClient, PlacementsFillAfterTheLoadAndAgainAfterEachAdWithReportsOnlyInUpdate) {
  QuickClient client;
  LocalAds& ads = client.ads;
  HeardReports& listener = client.listener;
  using S = AdPlacementState;
  EXPECT_EQ(ads.GetPlacementState("rewardedVideo"), S::NotAvailable);
  ads.Initialize("", true);  // the network knows no app without an identifier
  ads.Update(0);
  EXPECT_FALSE(ads.IsInitialized());
  EXPECT_EQ(listener.Take(), std::vector<std::string>{"error no game identifier: set ads.gameId"});

  ads.Initialize("g", true);
  EXPECT_EQ(ads.GetPlacementState("rewardedVideo"), S::Waiting);
  EXPECT_EQ(ads.GetPlacementState("nowhere"), S::NotAvailable);
  ads.Update(0.75);
  EXPECT_FALSE(ads.IsReady("rewardedVideo"));
  ads.Update(0.25);
  EXPECT_TRUE(ads.IsReady("rewardedVideo"));
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"ready video", "ready rewardedVideo", "ready banner"}));

  ads.Show("rewardedVideo");
  EXPECT_TRUE(listener.Take().empty()) << "reports wait for the frame loop";
  ads.Show("video");  // one ad at a time
  ads.Update(5);      // the placement on screen does not load meanwhile
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"start rewardedVideo", "error placement video has no ad to show",
                                                       "finish video failed"}));
  EXPECT_EQ(ads.GetPlacementState("rewardedVideo"), S::Waiting);
  ads.PressClose();
  ads.Update(0);
  EXPECT_EQ(listener.Take(), std::vector<std::string>{"finish rewardedVideo finished"});
  ads.Update(1);
  EXPECT_EQ(listener.Take(), std::vector<std::string>{"ready rewardedVideo"});
}

// A window whose screen is still sleeps until the client next needs a frame: the end of a
// placement's load, at once while an ad plays or a report waits, never while idle.
TEST(LocalAdsClient, SaysWhenItNextNeedsAFrame) {
  QuickClient client;  // heard, so that its reports wait to be handed out
  LocalAds& ads = client.ads;
  EXPECT_TRUE(std::isinf(ads.SecondsUntilDue())) << "nothing asked of it yet";
  ads.Initialize("g", true);
  ads.Update(0.75);
  EXPECT_NEAR(ads.SecondsUntilDue(), 0.25, 1e-9);
  ads.Update(0.25);
  EXPECT_TRUE(std::isinf(ads.SecondsUntilDue())) << "every placement filled, every report out";
  ads.Show("rewardedVideo");
  EXPECT_EQ(ads.SecondsUntilDue(), 0) << "a report waits";
  ads.Update(0);
  EXPECT_EQ(ads.SecondsUntilDue(), 0) << "an ad on screen counts down";
  ads.PressClose();
  ads.Update(0);
  EXPECT_NEAR(ads.SecondsUntilDue(), 1, 1e-9) << "the placement loads its next ad";
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The timing settings take plain decimal seconds from 0 to 600; anything else keeps the
// default and says so.
TEST(LocalAdsConfigTest, TimingSettingsTakeOnlyPlainSecondsInRange) {
  const double fallback = LocalAdsConfig{}.loadSeconds;
  struct Case {
    const char* text;
    std::optional<double> seconds;  // nullopt: refused
  };
  for (const Case& c : {Case{"5", 5.0}, Case{"0.25", 0.25}, Case{"1e1", 10.0}, Case{"0", 0.0}, Case{"600", 600.0},
                        Case{"", {}}, Case{" 5", {}}, Case{"+5", {}}, Case{"5s", {}}, Case{"0x10", {}},
                        Case{"nan", {}}, Case{"inf", {}}, Case{"-1", {}}, Case{"600.5", {}}, Case{"1e", {}}}) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    Settings settings;
    settings.Set("ads.loadSeconds", c.text);
    std::string warnings;
    const LocalAdsConfig config = LocalAdsConfig::FromSettings(settings, &warnings);
    EXPECT_DOUBLE_EQ(config.loadSeconds, c.seconds.value_or(fallback));
    EXPECT_EQ(warnings.empty(), c.seconds.has_value()) << warnings;
  }
}

}  // namespace
}  // namespace qm
