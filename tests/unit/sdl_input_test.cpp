// The desktop backend's input: the pointer's phases, the canvas's hit test, the routing
// between controls, the board and the shop's scrolled strips, and the mouse wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/scene.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/sdl/pointer.hpp"
#include "backends/sdl/touch_router.hpp"
#include "engine/ui.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "game/ui/snap_scrolling.hpp"

namespace qm {
namespace {

using testing::Game;

// ------------------------------------------------------------------- the pointer

struct PointerStep {
  enum Kind { Press, Move, Release, Cancel, Frame } kind;
  // For Press, Move and Release this is where the pointer is; for Frame it is the position the
  // game should be given. Cancel has no use for it.
  Vec2 at{};
  std::optional<TouchPhase> expect{};  // for Frame: the phase the game sees, or none
};

// Each case feeds pointer events between frames and checks what the next frame reports. Events
// that arrive faster than frames must be spread out, not merged: a press and release before one
// frame still take two frames, Began and then Ended, and a second press waits until the first
// touch has ended.
TEST(PointerTracker, GivesTheGameOneTouchPerFrameWithItsPhase) {
  using S = PointerStep;
  const Vec2 a{10, 20}, b{30, 40};
  const struct {
    const char* name;
    std::vector<PointerStep> steps;
  } cases[] = {
      {"drag",
       {{S::Press, a}, {S::Frame, a, TouchPhase::Began}, {S::Move, b}, {S::Frame, b, TouchPhase::Moved},
        {S::Frame, b, TouchPhase::Stationary}, {S::Release, b}, {S::Frame, b, TouchPhase::Ended},
        {S::Frame, {}, std::nullopt}}},
      {"click between two frames",
       {{S::Press, a}, {S::Release, a}, {S::Frame, a, TouchPhase::Began}, {S::Frame, a, TouchPhase::Ended},
        {S::Frame, {}, std::nullopt}}},
      {"moved before the first frame: began where pressed, then moved",
       {{S::Press, a}, {S::Move, b}, {S::Frame, a, TouchPhase::Began}, {S::Frame, b, TouchPhase::Moved}}},
      {"focus lost while held",
       {{S::Press, a}, {S::Frame, a, TouchPhase::Began}, {S::Cancel}, {S::Frame, a, TouchPhase::Canceled},
        {S::Frame, {}, std::nullopt}}},
      {"second press before the game saw the first release",
       {{S::Press, a}, {S::Frame, a, TouchPhase::Began}, {S::Release, a}, {S::Press, b},
        {S::Frame, a, TouchPhase::Ended}, {S::Frame, b, TouchPhase::Began}, {S::Frame, b, TouchPhase::Stationary}}},
      {"moves and releases with nothing pressed are ignored",
       {{S::Move, a}, {S::Release, a}, {S::Cancel}, {S::Frame, {}, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tracker for each case, so a touch left down at the end of one, as in the second-press
    // case, can't leak into the next.
    PointerTracker pointer;
    int frame = 0;
    for (const PointerStep& step : c.steps) {
      switch (step.kind) {
        case S::Press: pointer.Press(step.at); break;
        case S::Move: pointer.Move(step.at); break;
        case S::Release: pointer.Release(step.at); break;
        case S::Cancel: pointer.Cancel(); break;
        case S::Frame: {
          ++frame;
          const auto touch = pointer.NextFrame();
          // Fatal, because the lines below read both optionals. A frame that rightly has no touch
          // then leaves the switch, and the steps go on.
          ASSERT_EQ(touch.has_value(), step.expect.has_value()) << "frame " << frame;
          if (!touch) break;
          EXPECT_EQ(touch->phase, *step.expect) << "frame " << frame;
          EXPECT_EQ(touch->position, step.at) << "frame " << frame;
          break;
        }
      }
    }
  }
}

// --------------------------------------------------------- controls and the board

struct RoutingTest : ::testing::Test {
  Game game;
  TouchRouter router;
  static constexpr int kW = 720, kH = 1280;

  Vec2 CanvasToPixels(Vec2 canvas) const {
    const CanvasMapping m = CanvasMapping::ForWindow(kW, kH);
    // With a scale of 2/3 and no offset, the canvas point (540, 1470) becomes the pixel (360,
    // 980).
    return {m.offset.x + canvas.x * m.scale, m.offset.y + canvas.y * m.scale};
  }
  void Frame(std::optional<Touch> touch) {
    // The order matters: the camera is fitted first so that pixels match the board, then the touch
    // is routed to a control, a strip or the board, and only then does the scene tick, so the game
    // reacts to a touch in the frame that brought it.
    FitCameraToScreen(game.scene(), kW, kH);
    router.Route(game.scene(), touch, kW, kH);
    game.scene().Tick(1.0f / 60);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(std::nullopt);
  }
  // The layout is built anew for each query, so a panel opened or closed since the last one
  // counts.
  const Button* HitAt(Vec2 canvas) { return HitButton(LayoutCanvas(game.scene()), canvas); }
};

TEST_F(RoutingTest, HitTestFindsTheTopMostShownControl) {
  game.Run("start\n");
  const Vec2 play{540, 1470};
  ASSERT_NE(HitAt(play), nullptr);
  EXPECT_EQ(HitAt(play)->operation, "TapPlay");
  EXPECT_EQ(HitAt({540, 1470 + 95}), nullptr) << "just below the control";
  // The win panel's Next control is hidden with its panel.
  EXPECT_EQ(HitAt({540, 960 - 450 + 0.84f * 900}), nullptr);
  // The debug panel, shown over the menu, takes presses from the controls under it.
  game.Run("tap OnOffDebugPanel\n");
  // The play control is still there and was hit above; only the panel over it has changed the
  // answer.
  EXPECT_EQ(HitAt(play), nullptr);
  const auto debugSwitch = PressPoint(LayoutCanvas(game.scene()), *game.scene().Find("ButtonDebug"));
  ASSERT_TRUE(debugSwitch);
  EXPECT_EQ(HitAt(*debugSwitch)->operation, "OnOffDebugPanel");
}

TEST_F(RoutingTest, AControlIsPressedOnReleaseOverIt) {
  game.Run("start\n");
  const Vec2 play = CanvasToPixels({540, 1470});
  // Pressed, slid off and released: nothing happens, and the board never saw it.
  Frame(Touch{play, TouchPhase::Began});
  EXPECT_EQ(router.pressedControl(), game.scene().Find("ButtonPlay"));
  // A press that a control has taken is kept from the scene's input, so it can't also start a line
  // on the board.
  EXPECT_EQ(game.scene().input().touchCount(), 0);
  Frame(Touch{{play.x, play.y - 300}, TouchPhase::Moved});
  // Sliding off gives the press up for good: the release that follows has no control left to fire.
  EXPECT_EQ(router.pressedControl(), nullptr);
  Frame(Touch{{play.x, play.y - 300}, TouchPhase::Ended});
  EXPECT_TRUE(game.Shown("panelStartMenu"));
  // Pressed and released on it: the game starts the level.
  Frame(Touch{play, TouchPhase::Began});
  Frame(Touch{play, TouchPhase::Stationary});
  Frame(Touch{play, TouchPhase::Ended});
  EXPECT_FALSE(game.Shown("panelStartMenu"));
  EXPECT_TRUE(game.Shown("panelInGame"));
}

TEST_F(RoutingTest, TouchesOffTheControlsDrawOnTheBoard) {
  game.Run("start\ntap TapPlay\nframes 1\n");
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  Frame(Touch{game.SquarePixel(solution[0], kW, kH), TouchPhase::Began});
  // One frame for each square, so the board gets the path step by step in the order of the
  // solution.
  for (size_t i = 1; i < solution.size(); ++i) Frame(Touch{game.SquarePixel(solution[i], kW, kH), TouchPhase::Moved});
  Frame(Touch{game.SquarePixel(solution.back(), kW, kH), TouchPhase::Ended});
  Frame(std::nullopt);
  EXPECT_TRUE(game.Shown("panelNextLevel")) << "the level is won through the window's touch path";
}

// The window's pointer obeys the same layout as the runner's taps: with the shop open,
// a click on Home or Hint under its backdrop presses nothing, and a press on the shop
// never reaches the board under it.
TEST_F(RoutingTest, AnOpenPanelTakesThePressesOfWhatLiesUnderIt) {
  game.Run("start\ntap TapPlay\ntap OpenCloseShopTapButton\nframes 1\n");
  const std::int32_t coins = GameManager::instance()->coins;
  auto click = [&](Vec2 at) {
    Frame(Touch{at, TouchPhase::Began});
    // Checked between press and release, while a touch that had leaked through would still be
    // counted.
    EXPECT_EQ(game.scene().input().touchCount(), 0) << "the board saw a press on the shop";
    Frame(Touch{at, TouchPhase::Ended});
  };
  for (const char* control : {"ButtonHome", "ButtonHint"}) {
    SCOPED_TRACE(control);
    const GameObject& under = *game.scene().Find(control);
    const Vec2 at = CanvasToPixels(*PressPoint(LayoutCanvas(game.scene()), under));
    // PressPoint still gives a place for a covered control, while the hit test finds nothing
    // there; that difference is what the click then tries out.
    EXPECT_EQ(HitAt(*PressPoint(LayoutCanvas(game.scene()), under)), nullptr);
    click(at);
  }
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  // The third press is aimed at the square where the solution starts, which would begin a line if
  // the shop let it through.
  click(game.SquarePixel(solution[0], kW, kH));
  EXPECT_TRUE(game.Shown("panelShop"));
  EXPECT_FALSE(game.Shown("panelStartMenu"));
  // Each check rules out one leak: a working Home would bring up the start menu, and a working
  // Hint would cost coins.
  EXPECT_EQ(GameManager::instance()->coins, coins) << "a hint was bought under the shop";
  // The shop button over the backdrop still closes it.
  click(CanvasToPixels(*PressPoint(LayoutCanvas(game.scene()), *game.scene().Find("buttonShop"))));
  EXPECT_FALSE(game.Shown("panelShop"));
}

// On every screen, no two controls a player can press overlap: each press has one
// obvious owner (the debug switch once lay over +40).
TEST_F(RoutingTest, NoTwoPressableControlsOverlap) {
  // The steps add up in one running game: menu, level, shop open, shop closed again and the level
  // won, then the debug panel over that.
  const char* screens[] = {"start", "tap TapPlay", "tap OpenCloseShopTapButton", "tap OpenCloseShopTapButton\nsolve",
                           "tap OnOffDebugPanel"};
  for (const char* step : screens) {
    SCOPED_TRACE(step);
    game.Run(std::string(step) + "\nframes 1\n");
    const std::vector<CanvasNode> nodes = LayoutCanvas(game.scene());
    std::vector<const CanvasNode*> pressable;
    for (const CanvasNode& n : nodes) {
      const Rect2 r = n.Visible();
      // Only a control that its own centre hits counts as pressable, so one lying under an open
      // panel is left out and may overlap what covers it.
      if (n.button && !r.Empty() && HitButton(nodes, {r.x + r.w / 2, r.y + r.h / 2}) == n.button)
        pressable.push_back(&n);
    }
    // With fewer than two controls the pair loop below would check nothing and pass.
    ASSERT_GE(pressable.size(), 2u);
    for (size_t i = 0; i < pressable.size(); ++i)
      for (size_t j = i + 1; j < pressable.size(); ++j)
        EXPECT_TRUE(pressable[i]->Visible().Intersect(pressable[j]->Visible()).Empty())
            << pressable[i]->object->name << " and " << pressable[j]->object->name;
  }
}

// ------------------------------------------------------------ the shop's strips

struct StripTest : RoutingTest {
  SnapScrolling* pager = nullptr;
  RectTransform* content = nullptr;

  void SetUp() override {
    // 1000 coins leave room to buy a head, and Head_007 is the only one owned, so a purchase shows
    // up both in the list and in the coins.
    game.Run(
        "prefs data {\"currentLevel\":1,\"coins\":1000,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
        "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
        "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}\n"
        "tap OpenCloseShopTapButton\nframes 1\n");
    GameObject* strip = game.scene().Find("HeadsStrip");
    ASSERT_NE(strip, nullptr);
    pager = strip->GetComponent<SnapScrolling>();
    content = strip->GetComponent<RectTransform>();
  }
  // A page is 960 canvas units wide, so page 1 rests at content x -960 and page 2 at -1920.
  // Fingers move in window pixels, hence the scale.
  float PagePixels() const { return 960 * CanvasMapping::ForWindow(kW, kH).scale; }
  // A finger from `from` moved by dx pixels over a few frames, then lifted.
  void Swipe(Vec2 from, float dx, bool* scrollingMidway = nullptr) {
    Frame(Touch{from, TouchPhase::Began});
    // The travel is split into equal moves: -0.4 of a page is -384 canvas units, or -64 a step.
    // The flag is read after the third move, since the release clears it.
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i) {
      Frame(Touch{{from.x + dx * static_cast<float>(i) / kSteps, from.y}, TouchPhase::Moved});
      if (i == kSteps / 2 && scrollingMidway) *scrollingMidway = pager->isScrolling;
    }
    Frame(Touch{{from.x + dx, from.y}, TouchPhase::Ended});
    Frames(180);  // the pager's glide comes within a fraction of a pixel
  }
  bool Owns(const char* head) {
    for (const std::string& h : GameManager::instance()->purchasedHeads)
      if (h == head) return true;
    return false;
  }
};

TEST_F(StripTest, ASwipeThatStartsOnAnItemTurnsThePageAndPressesNothing) {
  const auto price = game.ControlPixel(*game.ShopItemPart("Head_002", "Price"), kW, kH);
  ASSERT_TRUE(price);
  bool scrolling = false;
  // The swipe starts on a price, so the router first has a pressed control and must give it up
  // once the finger has gone far enough to be dragging.
  Swipe(*price, -0.4f * PagePixels(), &scrolling);
  EXPECT_TRUE(scrolling) << "the pager is told the strip is being dragged";
  EXPECT_FALSE(pager->isScrolling) << "and that it no longer is";
  EXPECT_EQ(pager->selectedPanID, 1);
  EXPECT_NEAR(content->position.x, -960, 0.5f);
  EXPECT_FALSE(Owns("Head_002")) << "the item the swipe began on was bought";
  EXPECT_EQ(GameManager::instance()->coins, 1000);
}

TEST_F(StripTest, AnItemPressedWithAShakyFingerIsStillPressed) {
  const auto price = game.ControlPixel(*game.ShopItemPart("Head_002", "Price"), kW, kH);
  ASSERT_TRUE(price);
  Frame(Touch{*price, TouchPhase::Began});
  // A few pixels of travel stay a press: the strip must not move at all, which is why its position
  // is compared with exactly 0 below.
  Frame(Touch{{price->x + 3, price->y + 2}, TouchPhase::Moved});
  Frame(Touch{{price->x + 3, price->y + 2}, TouchPhase::Ended});
  EXPECT_TRUE(Owns("Head_002"));
  EXPECT_FALSE(pager->isScrolling);
  EXPECT_EQ(content->position.x, 0);
}

// The item in use says so, not "Use" like any other owned item, and the dots under the
// strip follow the page it rests on.
TEST_F(StripTest, TheItemInUseSaysSoAndTheDotsFollowThePage) {
  auto ownedCaption = [&](const char* item) {
    return game.ShopItemPart(item, "Owned")->GetChild(0)->GetChild(0)->GetComponent<Text>()->text;
  };
  auto dotAlpha = [&](int page) {
    return game.scene().Find("HeadsStripDot" + std::to_string(page))->GetComponent<Image>()->color.a;
  };
  // Buying a head also puts it in use, so the caption moves to it without a further tap.
  game.Run("tap buyHead Head_002\nframes 1\n");
  EXPECT_EQ(ownedCaption("Head_002"), "In use");
  EXPECT_EQ(ownedCaption("Head_007"), "Use");
  game.Run("tap getHead Head_007\nframes 1\n");
  EXPECT_EQ(ownedCaption("Head_002"), "Use");
  EXPECT_EQ(ownedCaption("Head_007"), "In use");
  EXPECT_GT(dotAlpha(0), dotAlpha(1));
  Swipe(*game.ControlPixel(*game.ShopItemPart("Head_002", "Preview"), kW, kH), -0.4f * PagePixels());
  EXPECT_GT(dotAlpha(1), dotAlpha(0));
}

TEST_F(StripTest, WhereTheStripSettlesAfterASwipe) {
  const struct {
    const char* name;
    // The content follows the finger, so a negative travel leads to a higher page. In canvas units
    // -0.25 is 240 to the left and turns the page, while -0.1 is 96 and does not.
    float pages;  // the finger's travel, in pages, positive to the right
    int startPage, endPage;
  } cases[] = {
      {"a long swipe left turns to the next page", -0.6f, 0, 1},
      {"a short decided swipe does too", -0.25f, 0, 1},
      {"a nudge falls back", -0.1f, 0, 0},
      {"a swipe right turns back", 0.3f, 1, 0},
      {"nothing lies before the first page", 0.5f, 0, 0},
  };
  const auto gap = game.ControlPixel(*game.scene().Find("HeadsStripPage0"), kW, kH);
  ASSERT_TRUE(gap);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the strip on its starting page directly; the two frames let the pager take up the new
    // position before the finger comes down.
    content->position.x = -960.0f * static_cast<float>(c.startPage);
    Frames(2);
    // From the middle of the page, between items, so no control is under the finger.
    Swipe({gap->x + 155 * CanvasMapping::ForWindow(kW, kH).scale, gap->y}, c.pages * PagePixels());
    EXPECT_EQ(pager->selectedPanID, c.endPage);
    EXPECT_NEAR(content->position.x, -960.0f * static_cast<float>(c.endPage), 0.5f);
  }
}

TEST_F(StripTest, TheWheelTurnsThePagesOfTheStripUnderThePointer) {
  const auto over = game.ControlPixel(*game.ShopItemPart("Head_005", "Preview"), kW, kH);
  ASSERT_TRUE(over);
  router.Wheel(game.scene(), *over, 1, kW, kH);
  Frames(60);
  EXPECT_EQ(pager->selectedPanID, 1);
  router.Wheel(game.scene(), *over, 1, kW, kH);
  router.Wheel(game.scene(), *over, 1, kW, kH);
  // One page was left and two notches came, so the second must be dropped. The wait is longer than
  // the others because the resting position is checked too, to half a unit.
  Frames(180);
  EXPECT_EQ(pager->selectedPanID, 2) << "no page past the last";
  EXPECT_NEAR(content->position.x, -1920, 0.5f);
  router.Wheel(game.scene(), *over, -1, kW, kH);
  Frames(60);
  EXPECT_EQ(pager->selectedPanID, 1);
  // Over the shop's title, outside every strip, the wheel does nothing.
  router.Wheel(game.scene(), CanvasToPixels({540, 250}), 1, kW, kH);
  Frames(60);
  EXPECT_EQ(pager->selectedPanID, 1);
}

TEST_F(StripTest, AStripThatGoesAwayMidDragLetsGo) {
  const auto gap = game.ControlPixel(*game.scene().Find("HeadsStripPage0"), kW, kH);
  ASSERT_TRUE(gap);
  Frame(Touch{*gap, TouchPhase::Began});
  Frame(Touch{{gap->x - 100, gap->y}, TouchPhase::Moved});
  // Fatal, since without a drag under way the checks at the end would pass for nothing.
  ASSERT_TRUE(pager->isScrolling);
  game.Run("tap closeShop\n");
  // The finger is still down and moving after the shop has closed. This frame must end the drag
  // and clear the pager's flag, without waiting for a release.
  Frame(Touch{{gap->x - 200, gap->y}, TouchPhase::Moved});
  EXPECT_FALSE(pager->isScrolling);
  EXPECT_FALSE(router.dragging());
}

}  // namespace
}  // namespace qm
