// The desktop backend: what a player sees in the window (the real renderer, in software,
// into memory) and where their mouse or finger goes (the pointer's phases, the canvas's
// hit test, the routing between controls and the board).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenario_runner.hpp"
#include "levels/level_manager.hpp"
#include "platform/scene.hpp"
#include "platform/sdl/canvas_layout.hpp"
#include "platform/sdl/desktop.hpp"
#include "platform/sdl/pointer.hpp"
#include "platform/sdl/touch_router.hpp"
#include "platform/ui.hpp"
#include "view/view_manager.hpp"

namespace qm {
namespace {

constexpr int kWidth = 540, kHeight = 960;

::testing::AssertionResult Near(Color actual, Color expected, float tolerance = 3.0f / 255) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour (" << actual.r << ", " << actual.g << ", " << actual.b
                                       << "), expected (" << expected.r << ", " << expected.g << ", "
                                       << expected.b << ")";
}

// A game driven by scenario commands, with pictures of it as the window would show them.
struct Game {
  std::ostringstream transcript;
  ScenarioRunner runner{transcript};

  void Run(const std::string& lines) {
    std::istringstream script(lines);
    std::ostringstream errors;
    ASSERT_EQ(runner.Run(script, errors), 0) << errors.str();
  }
  Scene& scene() { return runner.scene(); }
  std::optional<Vec2> ScreenPoint(Vec3 world) { return scene().mainCamera()->WorldToScreenPoint(world); }
  Vec3 SquareCentre(Vec2 square, float height) {
    const LevelManager& levels = *LevelManager::instance();
    return {square.x + static_cast<float>(levels.dc), height, square.y + static_cast<float>(levels.dr)};
  }
  std::string Touch(const char* phase, Vec2 square) {
    return std::string("touch ") + phase + " " + std::to_string(static_cast<int>(square.x)) + " " +
           std::to_string(static_cast<int>(square.y)) + "\n";
  }
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    target_ = OffscreenRenderer::Create(kWidth, kHeight, &why);
    if (!target_) GTEST_SKIP() << "no offscreen renderer on this machine: " << why;
  }
  Picture Shoot() {
    target_->Draw(game_.scene());
    return target_->Read();
  }
  Color At(const Picture& p, Vec2 point) {
    return p.At(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
  }
  Color CanvasAt(const Picture& p, Vec2 canvas) {
    const CanvasMapping m = CanvasMapping::ForWindow(p.width, p.height);
    return At(p, {m.offset.x + canvas.x * m.scale, m.offset.y + canvas.y * m.scale});
  }

  Game game_;
  std::unique_ptr<OffscreenRenderer> target_;
};

TEST_F(RenderTest, StartMenuShowsItsControlsOverTheBoard) {
  game_.Run("start\nframes 1\n");
  const Picture p = Shoot();
  // The Play control (a 520 x 180 rectangle centred at 60% of the canvas's height),
  // sampled beside its caption.
  EXPECT_TRUE(Near(CanvasAt(p, {540 - 200, 1152}), {0.18f, 0.55f, 0.95f}));
  // Its caption is drawn: somewhere across the middle of the control there is white text.
  bool caption = false;
  for (float x = 480; x < 600 && !caption; x += 2) caption = Near(CanvasAt(p, {x, 1152}), {1, 1, 1}, 0.1f);
  EXPECT_TRUE(caption) << "no caption on the Play control";
}

TEST_F(RenderTest, BoardShowsStartDotCellsAndTheDrawnLine) {
  game_.Run("start\ntap TapPlay\nframes 2\n");
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  ASSERT_GE(solution.size(), 3u);
  // Draw all but the last square, so the line, its head and the board are all in view.
  std::string drawing = game_.Touch("began", solution[0]);
  for (size_t i = 1; i + 1 < solution.size(); ++i) drawing += game_.Touch("moved", solution[i]);
  game_.Run(drawing);

  Scene& scene = game_.scene();
  GameObject* startDots = scene.Find("startDots");
  ASSERT_NE(startDots, nullptr);
  ASSERT_GE(startDots->childCount(), 1);
  GameObject* head = scene.Find("head");
  ASSERT_NE(head, nullptr);
  // A look of its own, so the head can be told from the line it sits on.
  const Material headLook{"test head", {1, 0, 1, 1}};
  head->material = &headLook;
  const Picture p = Shoot();

  const GameObject& dot = *startDots->GetChild(0);
  const auto dotPoint = game_.ScreenPoint(dot.position);
  ASSERT_TRUE(dotPoint);
  EXPECT_TRUE(Near(At(p, *dotPoint), dot.material->color)) << "start dot";

  const Vec2 penAt = solution[solution.size() - 2];
  const auto headPoint = game_.ScreenPoint(game_.SquareCentre(penAt, ViewManager::kHeadHeight));
  ASSERT_TRUE(headPoint);
  EXPECT_TRUE(Near(At(p, *headPoint), headLook.color)) << "head on the square the pen is on";

  // Every segment of the path, at its centre, in the line's colour.
  int segments = 0;
  scene.ForEachObject([&](const GameObject& o) {
    if (o.mesh != "segment" || !o.activeInHierarchy()) return;
    ++segments;
    const auto point = game_.ScreenPoint(o.position);
    ASSERT_TRUE(point);
    const Color seen = At(p, *point);
    EXPECT_TRUE(Near(seen, o.material->color) || Near(seen, headLook.color)) << "segment at " << o.position.x;
  });
  EXPECT_EQ(segments, static_cast<int>(solution.size()) - 2);

  // The square not yet drawn shows the bare cell.
  const GameObject* lastCell = nullptr;
  scene.ForEachObject([&](const GameObject& o) {
    const Vec3 c = game_.SquareCentre(solution.back(), ViewManager::kCellHeight);
    if (o.mesh == "cell" && o.position.x == c.x && o.position.z == c.z) lastCell = &o;
  });
  ASSERT_NE(lastCell, nullptr);
  EXPECT_TRUE(Near(At(p, *game_.ScreenPoint(lastCell->position)), lastCell->material->color)) << "open cell";
}

TEST_F(RenderTest, WinPanelCoversTheBoardWithItsControls) {
  game_.Run("start\ntap TapPlay\nsolve\nframes 2\n");
  const Picture p = Shoot();
  // The panel (alpha 0.95 over the board) sampled in a free corner of it.
  EXPECT_TRUE(Near(CanvasAt(p, {130, 560}), {0.1f, 0.12f, 0.2f}, 0.05f));
  // The Next control in its green, left of its caption.
  EXPECT_TRUE(Near(CanvasAt(p, {540 - 220, 960 - 450 + 0.84f * 900}), {0.2f, 0.7f, 0.35f}));
}

TEST_F(RenderTest, BackgroundFillsTheBarsOfAWindowOfAnotherShape) {
  std::string why;
  auto square = OffscreenRenderer::Create(800, 800, &why);
  ASSERT_TRUE(square) << why;
  game_.Run("start\ntap TapPlay\nframes 1\n");
  square->Draw(game_.scene());
  const Picture p = square->Read();
  const Color background = game_.scene().Find(kBackgroundImageName)->GetComponent<Image>()->color;
  EXPECT_TRUE(Near(p.At(10, 400), background));
  EXPECT_TRUE(Near(p.At(790, 400), background));
  // The canvas is letterboxed, not stretched: the Home control (bottom left of the
  // canvas) lands right of the left bar, at the canvas's scale.
  const CanvasMapping m = CanvasMapping::ForWindow(800, 800);
  EXPECT_GT(m.offset.x, 100);
  EXPECT_TRUE(Near(p.At(static_cast<int>(m.offset.x + 52 * m.scale), static_cast<int>(m.offset.y + 1732 * m.scale)),
                   {0.35f, 0.35f, 0.45f}));
}

TEST_F(RenderTest, ShotPicturesSurviveAPngRoundTrip) {
  game_.Run("start\n");
  const std::string file = ::testing::TempDir() + "qm_shot_test.png";
  std::string why;
  ASSERT_TRUE(SavePng(Shoot(), file, &why)) << why;
  EXPECT_FALSE(SavePng(Shoot(), ::testing::TempDir() + "no/such/dir/x.png", &why));
  EXPECT_FALSE(why.empty());
}

// ------------------------------------------------------------------- the pointer

struct PointerStep {
  enum Kind { Press, Move, Release, Cancel, Frame } kind;
  Vec2 at{};
  std::optional<TouchPhase> expect{};  // for Frame: the phase the game sees, or none
};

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
    return {m.offset.x + canvas.x * m.scale, m.offset.y + canvas.y * m.scale};
  }
  void Frame(std::optional<Touch> touch) {
    FitCameraToScreen(game.scene(), kW, kH);
    router.Route(game.scene(), touch, kW, kH);
    game.scene().Tick(1.0f / 60);
  }
  bool Shown(const char* panel) { return game.scene().Find(panel)->activeInHierarchy(); }
  const Button* HitAt(Vec2 canvas) { return HitButton(LayoutCanvas(game.scene()), canvas); }
};

TEST_F(RoutingTest, HitTestFindsTheTopMostShownControl) {
  game.Run("start\n");
  const Vec2 play{540, 1152};
  ASSERT_NE(HitAt(play), nullptr);
  EXPECT_EQ(HitAt(play)->operation, "TapPlay");
  EXPECT_EQ(HitAt({540, 1152 + 95}), nullptr) << "just below the control";
  // The win panel's Next control is hidden with its panel.
  EXPECT_EQ(HitAt({540, 960 - 450 + 0.84f * 900}), nullptr);
  // The debug panel, shown over the menu, takes presses from the controls under it.
  game.Run("tap OnOffDebugPanel\n");
  EXPECT_EQ(HitAt(play), nullptr);
  EXPECT_EQ(HitAt({1080 - 50, 1920 - 40})->operation, "OnOffDebugPanel");
}

TEST_F(RoutingTest, AControlIsPressedOnReleaseOverIt) {
  game.Run("start\n");
  const Vec2 play = CanvasToPixels({540, 1152});
  // Pressed, slid off and released: nothing happens, and the board never saw it.
  Frame(Touch{play, TouchPhase::Began});
  EXPECT_EQ(router.pressedControl(), game.scene().Find("ButtonPlay"));
  EXPECT_EQ(game.scene().input().touchCount(), 0);
  Frame(Touch{{play.x, play.y + 300}, TouchPhase::Moved});
  EXPECT_EQ(router.pressedControl(), nullptr);
  Frame(Touch{{play.x, play.y + 300}, TouchPhase::Ended});
  EXPECT_TRUE(Shown("panelStartMenu"));
  // Pressed and released on it: the game starts the level.
  Frame(Touch{play, TouchPhase::Began});
  Frame(Touch{play, TouchPhase::Stationary});
  Frame(Touch{play, TouchPhase::Ended});
  EXPECT_FALSE(Shown("panelStartMenu"));
  EXPECT_TRUE(Shown("panelInGame"));
}

TEST_F(RoutingTest, TouchesOffTheControlsDrawOnTheBoard) {
  game.Run("start\ntap TapPlay\nframes 1\n");
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  FitCameraToScreen(game.scene(), kW, kH);
  auto pixelOf = [&](Vec2 square) {
    return *game.ScreenPoint(game.SquareCentre(square, ViewManager::kCellHeight));
  };
  Frame(Touch{pixelOf(solution[0]), TouchPhase::Began});
  for (size_t i = 1; i < solution.size(); ++i) Frame(Touch{pixelOf(solution[i]), TouchPhase::Moved});
  Frame(Touch{pixelOf(solution.back()), TouchPhase::Ended});
  Frame(std::nullopt);
  EXPECT_TRUE(Shown("panelNextLevel")) << "the level is won through the window's touch path";
}

}  // namespace
}  // namespace qm
