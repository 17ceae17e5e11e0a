// The game-services screens in the real window, pressed through its own finger-event path
// as a player would: open from the start menu, show the progress just made, close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/game_services.hpp"
#include "engine/scene.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/sdl/desktop.hpp"
#include "backends/sdl/services_overlay.hpp"
#include "tests/unit/sdl_test_support.hpp"

namespace qm {
namespace {

TEST(ServicesOverlay, OpensFromTheStartMenuShowsTheProgressMadeTakesTouchesAndCloses) {
  const testing::OffscreenWindow offscreen;
  DesktopWindow* window = offscreen.window.get();
  if (!window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
  testing::Game game;
  // A player with coins buys one hint on level 1, wins it, and goes back to the start menu.
  game.Run("prefs data {\"currentLevel\":1,\"coins\":100}\nstart\nframes 4\ntap TapPlay\ntap TapHint\nsolve\n"
           "tap TapNextLevel\ntap TapToHomeMenu\n");
  GameServicesClient& client = *game.scene().gameServices();
  int w = 0, h = 0;
  window->Size(&w, &h);
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(window->Frame(game.scene()));
  };
  auto press = [&](Vec2 pixel) {
    const Vec2 at{pixel.x / static_cast<float>(w), pixel.y / static_cast<float>(h)};
    window->PushFinger(TouchPhase::Began, at);
    frames(1);
    window->PushFinger(TouchPhase::Ended, at);
    frames(2);
  };
  const CanvasMapping m = CanvasMapping::ForWindow(w, h);
  const Rect2 close = m.ToPixels(ServicesOverlayCloseRect());
  const Vec2 closeCentre{close.x + close.w / 2, close.y + close.h / 2};

  for (const char* control : {"ButtonAchievements", "ButtonLeaderboard"}) {
    SCOPED_TRACE(control);
    const auto at = game.ControlPixel(*game.scene().Find(control), w, h);
    ASSERT_TRUE(at);
    press(*at);
    const auto screen = client.Screen();
    ASSERT_TRUE(screen) << "the screen opens from the start menu";
    bool progressShown = false;
    for (const auto& row : screen->rows)
      progressShown = progressShown || row.detail == "1 / 5" || row.title == "#1 Player";
    EXPECT_EQ(screen->kind == ServicesScreen::Kind::Achievements, std::string(control) == "ButtonAchievements");
    EXPECT_TRUE(progressShown) << "one hint bought shows 1 / 5; a won level's score would rank the player";

    // A press on the game behind it goes nowhere: Play stays unpressed.
    const auto play = game.ControlPixel(*game.scene().Find("ButtonPlay"), w, h);
    press(*play);
    EXPECT_TRUE(game.Shown("panelStartMenu"));
    EXPECT_TRUE(client.Screen());

    press(closeCentre);
    EXPECT_FALSE(client.Screen()) << "Close closes it";
  }
  // With it closed, the start menu answers again.
  press(*game.ControlPixel(*game.scene().Find("ButtonPlay"), w, h));
  EXPECT_TRUE(game.Shown("panelInGame"));
}

// A board of 40 accounts is longer than the card: the player ranked 30th still sees their
// own row, in the last place; ranked 2nd, the rows are simply the first ones.
TEST(ServicesOverlay, ALongLeaderboardKeepsThePlayersOwnRankOnTheCard) {
  std::vector<LeaderboardEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({"Account" + std::to_string(i), 1000 - i});
  const auto rows = [&](const std::string& me) {
    const ServicesScreen screen = LeaderboardScreen(entries, me);
    std::vector<std::string> titles;
    for (size_t i : ServicesOverlayRows(screen)) titles.push_back(screen.rows[i].title);
    return titles;
  };
  const auto far = rows("Account29");
  ASSERT_GE(far.size(), 2u);
  ASSERT_LT(far.size(), 40u);
  EXPECT_EQ(far.front(), "#1 Account0");
  EXPECT_EQ(far.back(), "#30 Account29");
  const auto near = rows("Account1");
  EXPECT_EQ(near.size(), far.size());
  EXPECT_EQ(near.back(), "#" + std::to_string(near.size()) + " Account" + std::to_string(near.size() - 1));
}

}  // namespace
}  // namespace qm
