// A still screen is a settled screen: after the player lets go of a shop page, resizes the
// window or closes a game-services card with a quick click, the real window's loop (run as
// the game runs it, resting when it may) ends up showing what a fresh painting of the
// settled game shows, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/canvas_layout.hpp"
#include "engine/game_services.hpp"
#include "engine/scene.hpp"
#include "backends/sdl/desktop.hpp"
#include "backends/sdl/services_overlay.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "game/art/game_art.hpp"

namespace qm {
namespace {

using testing::Game;
using testing::OffscreenWindow;

class SettledScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!offscreen.window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
    window = offscreen.window.get();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(window->Frame(game.scene()));
  }
  Vec2 Fraction(Vec2 pixel) {
    int w = 0, h = 0;
    window->Size(&w, &h);
    return {pixel.x / static_cast<float>(w), pixel.y / static_cast<float>(h)};
  }
  // Frames as the game's loop runs them, paced at 60 a second, until it would rest
  // (or ten seconds have gone).
  void FramesUntilRest() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!window->AtRest() && std::chrono::steady_clock::now() < give_up) {
      ASSERT_TRUE(window->Frame(game.scene()));
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_TRUE(window->AtRest());
  }
  // Lets the game's own loop run (and rest) for a while with no event, then closes it.
  void RunFor(std::chrono::milliseconds time) {
    std::thread closer([this, time] {
      std::this_thread::sleep_for(time);
      window->RequestClose();
    });
    window->Run(game.scene());
    closer.join();
  }
  // The window's picture against a fresh painting, at the same size, of the same game
  // given all the time it wants to settle.
  void ExpectSettled() {
    const Picture shown = window->Read();
    for (int i = 0; i < 600; ++i) game.scene().Tick(1.0f / 60);
    std::string why;
    auto fresh = OffscreenRenderer::Create(looks::Art(), shown.width, shown.height, &why);
    ASSERT_TRUE(fresh) << why;
    fresh->Draw(game.scene());
    const Picture settled = fresh->Read();
    ASSERT_EQ(settled.rgba.size(), shown.rgba.size());
    long differ = 0;
    // A window's pixels carry no meaning in their alpha byte; the colours must agree.
    for (size_t i = 0; i < shown.rgba.size(); ++i) differ += i % 4 != 3 && shown.rgba[i] != settled.rgba[i];
    EXPECT_EQ(differ, 0) << "bytes the window shows otherwise than a settled painting";
  }

  OffscreenWindow offscreen;
  DesktopWindow* window = nullptr;
  Game game;
};

TEST_F(SettledScreen, AShopPageLetGoGlidesAllTheWayOntoItsPlace) {
  game.Run("prefs data {\"currentLevel\":3,\"coins\":1000}\nstart\ntap TapPlay\ntap OpenCloseShopTapButton\n");
  Frames(2);
  int w = 0, h = 0;
  window->Size(&w, &h);
  const auto from = game.ControlPixel(*game.scene().Find("HeadsStripPage0"), w, h);
  ASSERT_TRUE(from);
  const float page = 960 * CanvasMapping::ForWindow(w, h).scale;
  window->PushFinger(TouchPhase::Began, Fraction(*from));
  Frames(1);
  for (int i = 1; i <= 6; ++i) {
    window->PushFinger(TouchPhase::Moved, Fraction({from->x - page * 0.07f * static_cast<float>(i), from->y}));
    Frames(1);
  }
  window->PushFinger(TouchPhase::Ended, Fraction({from->x - page * 0.42f, from->y}));
  Frames(1);
  FramesUntilRest();
  RunFor(std::chrono::milliseconds(500));
  ExpectSettled();
}

TEST_F(SettledScreen, AResizedWindowIsPaintedAgainAtItsNewSize) {
  game.Run("start\n");
  Frames(3);
  window->Resize(1080, 700);
  Frames(20);
  window->Resize(540, 960);
  Frames(2);
  FramesUntilRest();
  RunFor(std::chrono::milliseconds(500));
  int w = 0, h = 0;
  window->Size(&w, &h);
  ASSERT_EQ(w, 540);
  ASSERT_EQ(h, 960);
  ExpectSettled();
}

TEST_F(SettledScreen, ACardClosedWithAQuickClickIsGone) {
  game.Run("start\ntap OpenAchievementsPanel\n");
  ASSERT_TRUE(game.scene().gameServices()->Screen());
  Frames(3);
  int w = 0, h = 0;
  window->Size(&w, &h);
  const Rect2 close = CanvasMapping::ForWindow(w, h).ToPixels(ServicesOverlayCloseRect());
  const Vec2 at = Fraction({close.x + close.w / 2, close.y + close.h / 2});
  // Press and release between two frames, as a quick click arrives.
  window->PushFinger(TouchPhase::Began, at);
  window->PushFinger(TouchPhase::Ended, at);
  Frames(1);
  FramesUntilRest();
  EXPECT_FALSE(game.scene().gameServices()->Screen()) << "the click reached the card's Close";
  ExpectSettled();
}

}  // namespace
}  // namespace qm
