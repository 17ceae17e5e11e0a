// Ads in the game's real window, played by finger events pushed into its event loop, with
// the desktop's own advertising client: what a player sees and is paid.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/clients/local_ads.hpp"
#include "engine/scene.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/sdl/desktop.hpp"
#include "backends/sdl/touch_router.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "engine/ui.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/art/game_art.hpp"

namespace qm {
namespace {

// Short enough for a test, long enough that an early close is early.
LocalAdsConfig QuickAds() {
  // A full load fits in the 0.2 s the tests play before the first tap, and a rewarded video has
  // ended after their 0.7 s wait. A press and its release take about 0.1 s of frames, so a close
  // sent straight after an ad opens comes before both 0.3 and 0.6.
  LocalAdsConfig config;
  config.loadSeconds = 0.05;
  config.videoSeconds = 0.6;
  config.skippableAfter = 0.3;
  return config;
}

struct AdsInWindow : ::testing::Test {
  // The runner is handed the address of this and writes to the transcript, so both are declared
  // before it: members are destroyed in reverse order, and the runner goes first.
  LocalAds ads{QuickAds()};
  std::ostringstream transcript;
  std::optional<ScenarioRunner> runner;
  testing::OffscreenWindow offscreen;
  std::unique_ptr<DesktopWindow>& window = offscreen.window;
  int w = 0, h = 0;

  void SetUp() override {
    if (!window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
    window->Size(&w, &h);
  }
  void StartAt(int level) {
    ScenarioOptions options;
    options.ads = &ads;
    runner.emplace(transcript, options);
    // The saved data goes in before "start". Its 100 coins are the base of the sums the tests
    // expect, 140 and 190.
    Run("prefs data {\"currentLevel\":" + std::to_string(level) +
        ",\"coins\":100,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],\"currentLineColor\":"
        "\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],\"currentBackground\":\"BG_000\","
        "\"purchasedBackgrounds\":[\"BG_000\"]}\nstart\n");
  }
  void Run(const std::string& lines) {
    std::istringstream script(lines);
    std::ostringstream errors;
    // A failed ASSERT leaves only this function; the calling test goes on with its next line.
    ASSERT_EQ(runner->Run(script, errors), 0) << errors.str();
  }
  Scene& scene() { return runner->scene(); }
  GameManager& game() { return *GameManager::instance(); }
  // Frames at about the window's own pace, so real time passes as in play.
  void Play(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      // Ads run on real time here, so frames are paced by the clock and not counted: 0.05 s gives
      // at most seven frames with the 8 ms sleep. The do loop draws one frame even for a wait of
      // zero.
      ASSERT_TRUE(window->Frame(scene()));
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    } while (std::chrono::steady_clock::now() < until);
  }
  Vec2 Fraction(Vec2 pixel) const { return {pixel.x / static_cast<float>(w), pixel.y / static_cast<float>(h)}; }
  void PressAt(Vec2 pixel) {
    // Frames run between the two events so that the game sees the finger down before it is lifted,
    // and again afterwards so that the effect is there when the caller checks it.
    window->PushFinger(TouchPhase::Began, Fraction(pixel));
    Play(0.05);
    window->PushFinger(TouchPhase::Ended, Fraction(pixel));
    Play(0.05);
  }
  // A press where a player sees the control; fails when it is not on screen.
  void Press(const char* control) {
    std::optional<Vec2> at;
    const GameObject* object = scene().Find(control);
    ASSERT_NE(object, nullptr) << control;
    const CanvasMapping m = CanvasMapping::ForWindow(w, h);
    for (const CanvasNode& node : LayoutCanvas(scene()))
      if (node.object == object) {
        const Rect2 r = node.Visible();
        // Canvas units to window pixels: with a scale of 0.5 and no offset, a control at x 400 and
        // 280 wide is pressed at (400 + 140) * 0.5 = 270. The point comes from the layout and not
        // from a hit test, so a press can be aimed at a control that an ad covers.
        at = Vec2{m.offset.x + (r.x + r.w / 2) * m.scale, m.offset.y + (r.y + r.h / 2) * m.scale};
      }
    ASSERT_TRUE(at) << control << " is not on screen";
    PressAt(*at);
  }
  void PressClose() {
    const AdCloseBox box = AdCloseBoxFor(w, h);
    PressAt({box.x + box.size / 2, box.y + box.size / 2});
  }
  void Solve() {
    // The camera must fit this window before squares are projected, or the pixels would belong to
    // another view.
    FitCameraToScreen(scene(), w, h);
    const std::vector<Vec2> path = LevelManager::instance()->GetPath();
    auto pixel = [&](Vec2 square) {
      // Path squares count from the level's own corner; dc and dr shift them to world x and z on
      // the plane y = 0.
      const LevelManager& levels = *LevelManager::instance();
      return *scene().mainCamera()->WorldToScreenPoint({square.x + static_cast<float>(levels.dc), 0,
                                                        square.y + static_cast<float>(levels.dr)});
    };
    window->PushFinger(TouchPhase::Began, Fraction(pixel(path[0])));
    Play(0.02);
    for (size_t i = 1; i < path.size(); ++i) {
      window->PushFinger(TouchPhase::Moved, Fraction(pixel(path[i])));
      Play(0.02);
    }
    window->PushFinger(TouchPhase::Ended, Fraction(pixel(path.back())));
    Play(0.05);
  }
  bool Shown(const char* name) { return scene().Find(name)->activeInHierarchy(); }
};

TEST_F(AdsInWindow, RewardedVideoInALevelPaysFortyOnlyWhenWatchedToTheEnd) {
  StartAt(1);
  Play(0.2);  // the placements fill
  Press("ButtonPlay");
  ASSERT_TRUE(Shown("panelInGame"));
  Press("ButtonRewardedAds");
  ASSERT_NE(ads.overlay(), nullptr) << "the +40 control plays an ad";
  // Presses on the game underneath do nothing while the ad plays.
  Press("ButtonHome");
  EXPECT_TRUE(Shown("panelInGame"));
  Play(0.7);
  ASSERT_TRUE(ads.overlay() && ads.overlay()->ended());
  // The video has ended but is still open: the coins come with the close, not with the last
  // second.
  EXPECT_EQ(game().coins, 100);
  PressClose();
  EXPECT_EQ(ads.overlay(), nullptr);
  EXPECT_EQ(game().coins, 140);

  // Closed early: no coins, and the placement fills again for the next one.
  Play(0.2);
  Press("ButtonRewardedAds");
  ASSERT_NE(ads.overlay(), nullptr);
  // A rewarded video can be closed at once, unlike the interstitial below, but then the reward is
  // lost.
  PressClose();
  EXPECT_EQ(ads.overlay(), nullptr);
  Play(0.1);
  EXPECT_EQ(game().coins, 140);
  EXPECT_NE(transcript.str().find("console-warning: rewardedVideo Skipped"), std::string::npos);
}

TEST_F(AdsInWindow, WatchedOnTheWinPanelTheRewardIsTripled) {
  StartAt(1);
  Play(0.2);
  Press("ButtonPlay");
  Solve();
  ASSERT_TRUE(Shown("panelNextLevel"));
  Press("addCoinsX3Button");
  ASSERT_NE(ads.overlay(), nullptr);
  Play(0.7);
  PressClose();
  EXPECT_FALSE(Shown("addCoinsX3Button"));
  EXPECT_EQ(UIManager::instance()->addCoinsText->text, "+90");
  Press("ButtonNext");
  // 100 + 90: the +90 shown is the whole win reward, with no single share paid on top.
  EXPECT_EQ(game().coins, 190);
}

TEST_F(AdsInWindow, AnInterstitialComesAtTheFifthNextTapAfterAMinuteAndClosesOnlyAfterItsWait) {
  StartAt(11);
  Play(0.2);
  Press("ButtonPlay");
  for (int tap = 1; tap <= 5; ++tap) {
    Solve();
    ASSERT_TRUE(Shown("panelNextLevel")) << "level " << game().currentLevel;
    // Set just before the last tap, so the four taps before it are made without the minute having
    // passed.
    if (tap == 5) Run("clock 2026-01-20T14:06:30\n");  // a minute after the start
    Press("ButtonNext");
    if (tap < 5) {
      ASSERT_EQ(ads.overlay(), nullptr) << "tap " << tap;
    }
  }
  ASSERT_NE(ads.overlay(), nullptr) << "the fifth next-level tap past level 10 shows an interstitial";
  EXPECT_FALSE(ads.overlay()->rewarded);
  PressClose();  // too early: it stays
  EXPECT_NE(ads.overlay(), nullptr);
  Play(0.3);
  const int coins = game().coins;
  PressClose();
  EXPECT_EQ(ads.overlay(), nullptr);
  Play(0.05);
  EXPECT_EQ(game().coins, coins) << "an interstitial pays nothing";
  EXPECT_TRUE(Shown("panelInGame"));
}

TEST(AdOverlayPicture, IsPaintedOverTheGameAndGoneWhenTheAdEnds) {
  auto target = OffscreenRenderer::Create(looks::Art(), 540, 960, nullptr);
  if (!target) GTEST_SKIP() << "no font";
  testing::Game game;
  // "hold" keeps the ad open until the "ads finish" below, so the picture can be taken while it
  // plays.
  game.Run("tap TapPlay\nads next hold\ntap TapRewardedAds\nwait 1\n");
  target->Draw(game.scene());
  // The yellow "Ad" badge in the top left corner.
  EXPECT_TRUE(testing::Near(target->Read().At(20, 20), {1.0f, 0.8f, 0.0f, 1})) << "the ad is on screen";
  game.Run("ads finish finished\n");
  target->Draw(game.scene());
  EXPECT_GT(testing::Apart(target->Read().At(20, 20), {1.0f, 0.8f, 0.0f, 1}), 0.2f) << "the game is back";
}

}  // namespace
}  // namespace qm
