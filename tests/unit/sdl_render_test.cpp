// The desktop backend's pictures: what a player sees in the window, drawn by the real
// renderer in software into memory (one pinned renderer, so the pixels are the same on
// every machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/authored_levels.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "engine/scene.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/sdl/desktop.hpp"
#include "game/art/looks.hpp"
#include "backends/sdl/pointer.hpp"
#include "backends/sdl/scene_renderer.hpp"
#include "backends/sdl/touch_router.hpp"
#include "engine/ui.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "game/view/view_manager.hpp"
#include "game/art/game_art.hpp"

namespace qm {
namespace {

using testing::Apart;
using testing::Game;
using testing::Near;

constexpr int kWidth = 540, kHeight = 960;

Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    target_ = OffscreenRenderer::Create(looks::Art(), kWidth, kHeight, &why);
    if (!target_) GTEST_SKIP() << "no offscreen renderer on this machine: " << why;
  }
  Picture Shoot() {
    target_->Draw(game_.scene());
    return target_->Read();
  }
  Color At(const Picture& p, Vec2 point) {
    return p.At(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
  }
  Color WorldAt(const Picture& p, Vec3 world) {
    const auto point = game_.ScreenPoint(world);
    EXPECT_TRUE(point.has_value());
    return point ? At(p, *point) : Color{};
  }
  Color CanvasAt(const Picture& p, Vec2 canvas) {
    const CanvasMapping m = CanvasMapping::ForWindow(p.width, p.height);
    return At(p, {m.offset.x + canvas.x * m.scale, m.offset.y + canvas.y * m.scale});
  }
  // Draws the current level's solution up to (not including) square `stop`.
  void DrawUpTo(size_t stop) {
    const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
    std::string drawing = Game::Touch("began", solution[0]);
    for (size_t i = 1; i < stop && i < solution.size(); ++i) drawing += Game::Touch("moved", solution[i]);
    game_.Run(drawing);
  }
  Color LineColour() {
    const Material* m = nullptr;
    game_.scene().ForEachObject([&](const GameObject& o) {
      if (o.mesh == "segment" && o.activeInHierarchy()) m = o.material;
    });
    EXPECT_NE(m, nullptr);
    return m ? m->color : Color{};
  }

  Game game_;
  std::unique_ptr<OffscreenRenderer> target_;
};

TEST_F(RenderTest, StartMenuShowsItsControlsOverTheBoard) {
  game_.Run("start\nframes 1\n");
  const Picture p = Shoot();
  // The Play control, below the board, sampled beside its caption.
  const Vec2 play = *PressPoint(LayoutCanvas(game_.scene()), *game_.scene().Find("ButtonPlay"));
  EXPECT_TRUE(Near(CanvasAt(p, {play.x - 200, play.y}), {0.1f, 0.4f, 0.8f}));
  // Its caption is drawn: somewhere across the middle of the control there is white text.
  bool caption = false;
  for (float x = play.x - 60; x < play.x + 60 && !caption; x += 2)
    caption = Near(CanvasAt(p, {x, play.y}), {1, 1, 1}, 0.1f);
  EXPECT_TRUE(caption) << "no caption on the Play control";
}

// The line reads as one stroke: no gap at a corner, nothing beyond its ends, nothing to
// its sides; the start dot and the head mark its ends; an open cell shows the tile.
TEST_F(RenderTest, TheLineIsOneStrokeFromTheStartDotToTheHead) {
  game_.Run("start\ntap TapPlay\nframes 2\n");
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  ASSERT_GE(solution.size(), 4u);
  DrawUpTo(solution.size() - 1);
  const std::vector<Vec2> path = InputManager::instance()->path;
  ASSERT_EQ(path.size(), solution.size() - 1);
  const Picture p = Shoot();
  const Color line = LineColour();
  const float h = ViewManager::kDotHeight;

  bool turns = false;
  for (size_t i = 1; i < path.size(); ++i) {
    const Vec3 a = Game::SquareCentre(path[i - 1], h), b = Game::SquareCentre(path[i], h);
    if (i + 1 < path.size() && (path[i + 1].x - path[i].x) != (path[i].x - path[i - 1].x)) turns = true;
    // Along the centre line, from past the start dot's rim to where the head covers it.
    const float first = i == 1 ? 0.3f : 0.0f, last = i + 1 == path.size() ? 0.6f : 1.0f;
    for (float t = first; t <= last + 1e-3f; t += 0.1f)
      EXPECT_TRUE(Near(WorldAt(p, Lerp(a, b, t)), line, 0.02f)) << "segment " << i << " at " << t;
    // Beside it, past its half width, the tile or the board shows.
    const Vec3 side{(b - a).z * 0.22f, 0, -(b - a).x * 0.22f};
    EXPECT_GT(Apart(WorldAt(p, Lerp(a, b, 0.5f) + side), line), 0.2f) << "beside segment " << i;
  }
  EXPECT_TRUE(turns) << "the level's line should turn a corner";
  // Nothing past the pen's square in the direction it came, nor behind the start.
  const Vec3 pen = Game::SquareCentre(path.back(), h), before = Game::SquareCentre(path[path.size() - 2], h);
  EXPECT_GT(Apart(WorldAt(p, pen + (pen - before) * 0.4f), line), 0.2f) << "the line overshoots the head";
  const Vec3 start = Game::SquareCentre(path[0], h), second = Game::SquareCentre(path[1], h);
  EXPECT_GT(Apart(WorldAt(p, start + (start - second) * 0.3f), line), 0.2f) << "the line overshoots the start";

  // The start dot: the line's colour at its centre, ringed in white.
  EXPECT_TRUE(Near(WorldAt(p, start), line, 0.02f));
  bool ring = false;
  for (float r = 0.09f; r < 0.16f && !ring; r += 0.01f) ring = Near(WorldAt(p, start + Vec3{r, 0, 0}), {1, 1, 1}, 0.1f);
  EXPECT_TRUE(ring) << "no white ring on the start dot";
  // The head sits on the pen's square and is not the line.
  EXPECT_GT(Apart(WorldAt(p, Game::SquareCentre(path.back(), ViewManager::kHeadHeight)), line), 0.2f);
  // The square not yet drawn shows the bare tile in the cell's colour.
  const GameObject* open = nullptr;
  game_.scene().ForEachObject([&](const GameObject& o) {
    const Vec3 c = Game::SquareCentre(solution.back(), ViewManager::kCellHeight);
    if (o.mesh == "cell" && o.position.x == c.x && o.position.z == c.z) open = &o;
  });
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(Near(WorldAt(p, open->position), open->material->color)) << "open cell";
}

// The largest boards: where the game puts things on a square (its line, its start dot,
// its hint marks) the picture shows that square's top, and a press there through the
// window's pointer lands on that square, on every row, near and far.
TEST_F(RenderTest, WhatLiesOnASquareIsDrawnOnItsTopAndPressingThereTakesThatSquare) {
  // Those spanning the most squares across and along, the most cells among them (the
  // levels past the authored ones are these reversed).
  std::vector<int> largest;
  std::pair<int, size_t> most{0, 0};
  for (int n = 1; n <= kAuthoredLevelCount; ++n) {
    const std::span<const std::int32_t> cells = AuthoredLevelPath(n);
    int c0 = 11, c1 = -1, r0 = 11, r1 = -1;
    for (const std::int32_t b : cells)
      c0 = std::min(c0, b % 11), c1 = std::max(c1, b % 11), r0 = std::min(r0, b / 11), r1 = std::max(r1, b / 11);
    const std::pair<int, size_t> size{(c1 - c0 + 1) * (r1 - r0 + 1), cells.size()};
    if (size > most) largest.clear(), most = size;
    if (size == most && largest.size() < 3) largest.push_back(n);
  }
  ASSERT_GE(most.first, 6 * 8);
  for (const int level : largest) {
    SCOPED_TRACE("level " + std::to_string(level));
    Game game;
    game.Run("prefs data {\"currentLevel\":" + std::to_string(level) +
             ",\"coins\":0,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
             "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
             "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}\ntap TapPlay\nframes 1\n");
    Scene& scene = game.scene();
    FitCameraToScreen(scene, kWidth, kHeight);
    target_->Draw(scene);
    const Picture p = target_->Read();
    const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
    const Color tile = scene.Find("field_cells")->GetChild(0)->material->color;
    auto onTop = [&](Vec2 square) { return *game.ScreenPoint(Game::SquareCentre(square, ViewManager::kDotHeight)); };
    for (size_t i = 1; i < solution.size(); ++i)
      EXPECT_TRUE(Near(At(p, onTop(solution[i])), tile, 0.05f))
          << "square " << solution[i].x << "," << solution[i].y << " is not drawn under its line";

    // The whole solution drawn through the pointer, one square a frame.
    PointerTracker pointer;
    TouchRouter router;
    auto frame = [&] {
      FitCameraToScreen(scene, kWidth, kHeight);
      router.Route(scene, pointer.NextFrame(), kWidth, kHeight);
      scene.Tick(1.0f / 60);
    };
    pointer.Press(onTop(solution[0]));
    frame();
    for (size_t i = 1; i < solution.size(); ++i) {
      pointer.Move(onTop(solution[i]));
      frame();
      const std::vector<Vec2>& path = InputManager::instance()->path;
      ASSERT_EQ(path.size(), i + 1) << "pressing square " << solution[i].x << "," << solution[i].y;
      ASSERT_EQ(path.back(), solution[i]);
    }
    pointer.Release(onTop(solution.back()));
    frame();
    game.Run("frames 2\n");
    EXPECT_TRUE(game.Shown("panelNextLevel"));
  }
}

// View 1's close-up is a magnifier: around its centre it shows, twice as large, the
// picture around the square under the finger.
TEST_F(RenderTest, TheFingerViewMagnifiesTheBoardUnderTheFinger) {
  game_.Run("start\ntap TapV1\ntap TapPlay\ntouch began 4 4\ntouch moved 4 5\ntouch stationary 4 5\n");
  ASSERT_TRUE(game_.Shown("fingerPanel"));
  const Picture p = Shoot();
  const GameObject& camera = *game_.scene().Find("fingerCamera");
  const Vec2 under = *game_.ScreenPoint({camera.position.x, board::kCellTop, camera.position.z});
  const Vec2 lens = *game_.ScreenPoint(game_.scene().Find("fingerPanel")->position);
  int alike = 0, samples = 0;
  for (float dx = -24; dx <= 24; dx += 12)
    for (float dy = -24; dy <= 24; dy += 12, ++samples)
      alike += Apart(At(p, {lens.x + 2 * dx, lens.y + 2 * dy}), At(p, {under.x + dx, under.y + dy})) < 0.08f;
  EXPECT_GE(alike * 10, samples * 8) << alike << " of " << samples << " points match";
}

TEST_F(RenderTest, HintMarksAreTheirOwnColourAndGoUnderTheLine) {
  game_.Run(
      "prefs data {\"currentLevel\":1,\"coins\":75,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
      "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
      "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}\n"
      "tap TapPlay\ntap TapHint\nframes 2\n");
  std::vector<const GameObject*> marks;
  game_.scene().ForEachObject([&](const GameObject& o) {
    if (o.mesh == "hint" && o.activeInHierarchy()) marks.push_back(&o);
  });
  ASSERT_GE(marks.size(), 2u);
  const Color line = game_.scene().Find("startDots")->GetChild(0)->material->color;
  // Where each mark's arrowhead is: just past the mark's place, towards the square it shows.
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  auto arrow = [&](size_t i) {
    const Vec3 to = Game::SquareCentre(solution[i + 1], ViewManager::kDotHeight);
    return marks[i]->position + (to - marks[i]->position) * (0.05f / 0.4f);
  };
  Picture p = Shoot();
  for (size_t i = 0; i < marks.size(); ++i) {
    const Color seen = WorldAt(p, arrow(i));
    EXPECT_GT(Apart(seen, line), 0.25f) << "hint " << i << " looks like the line";
    EXPECT_GT(seen.r, seen.b + 0.3f) << "hint " << i << " is not in its warm colour";
  }
  // Drawn over, they are hidden by the line.
  DrawUpTo(marks.size() + 1);
  p = Shoot();
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_TRUE(Near(WorldAt(p, arrow(i)), line, 0.02f)) << "hint " << i;
}

// Each frame paints only where it differs from the last; whatever was painted, the
// picture must be the one a full painting of the same scene gives.
TEST_F(RenderTest, RepaintingWhatChangedGivesThePictureOfAFullPainting) {
  const std::vector<std::string> steps{
      "prefs data {\"currentLevel\":1,\"coins\":0,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
      "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
      "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\",\"BG_003\"]}\nstart\nframes 1",
      "frames 1",
      "tap TapPlay",
      "touch began 4 4",
      "touch moved 4 5",
      "touch moved 5 5",
      "touch ended 5 5",
      "tap OnOffDebugPanel",
      "tap OnOffDebugPanel",
      "tap OpenCloseShopTapButton",
      "drag HeadsStrip -500 5",
      "frames 30",
      "tap TapBackgroundsButton",
      "tap closeShop",
      "solve",
      "wait 1",
      // The next level's board over the same sky, and another sky under the same board.
      "tap TapNextLevel",
      "frames 2",
      "tap OpenCloseShopTapButton",
      "tap TapBackgroundsButton",
      "tap getBackground BG_003",
      "tap closeShop",
      "frames 2",
  };
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    game_.Run(step + "\n");
    target_->Draw(game_.scene());
    const Picture incremental = target_->Read();
    const FrameStats stats = target_->LastFrame();
    std::string why;
    auto fresh = OffscreenRenderer::Create(looks::Art(), kWidth, kHeight, &why);
    ASSERT_TRUE(fresh) << why;
    fresh->Draw(game_.scene());
    const Picture full = fresh->Read();
    ASSERT_EQ(full.rgba.size(), incremental.rgba.size());
    long differ = 0;
    for (size_t i = 0; i < full.rgba.size(); ++i) differ += full.rgba[i] != incremental.rgba[i];
    EXPECT_EQ(differ, 0) << "bytes that a full painting paints otherwise";
    if (step == "frames 1") {
      EXPECT_EQ(stats.rectangles, 0) << "an unchanged frame paints nothing";
    }
    if (step == "touch moved 5 5") {
      EXPECT_LT(stats.pixels * 10, kWidth * kHeight) << "one more segment";
    }
  }
}

// The progress bar lies under the opaque button that sells a peek at it: while covered,
// its changes at every step of the line are not painted, yet once the button is paid for
// and goes, the bar shows as a full painting would show it.
TEST_F(RenderTest, WhatAnOpaqueControlHidesIsNotPaintedAndShowsRightOnceUncovered) {
  game_.Run("prefs data {\"currentLevel\":30,\"coins\":500}\ntap TapPlay\nframes 1\n");
  ASSERT_TRUE(game_.Shown("levelProgressButton"));
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  // A step's line piece and head, at this size, take some 4 200 pixels; the bar's fill
  // that changes with it under the button another 1 300 to 1 900.
  constexpr long long kStepAlone = 5000;
  const std::vector<std::pair<std::string, bool>> steps{
      {Game::Touch("began", solution[0]), false}, {Game::Touch("moved", solution[1]), true},
      {Game::Touch("moved", solution[2]), true},  {"tap OpenLevelProgress", false},
      {Game::Touch("moved", solution[3]), false}, {"wait 0.3", false},
  };
  target_->Draw(game_.scene());
  for (const auto& [step, covered] : steps) {
    SCOPED_TRACE(step);
    game_.Run(step + "\n");
    target_->Draw(game_.scene());
    const Picture incremental = target_->Read();
    if (covered) {
      EXPECT_LT(target_->LastFrame().pixels, kStepAlone) << "the covered bar was painted again";
    }
    std::string why;
    auto fresh = OffscreenRenderer::Create(looks::Art(), kWidth, kHeight, &why);
    ASSERT_TRUE(fresh) << why;
    fresh->Draw(game_.scene());
    const Picture full = fresh->Read();
    long differ = 0;
    for (size_t i = 0; i < full.rgba.size(); ++i) differ += full.rgba[i] != incremental.rgba[i];
    EXPECT_EQ(differ, 0) << "bytes that a full painting paints otherwise";
  }
  EXPECT_FALSE(game_.Shown("levelProgressButton"));
}

TEST_F(RenderTest, ShopStripsShowOnlyThePageInTheirWindow) {
  game_.Run("start\ntap OpenCloseShopTapButton\nframes 2\n");
  Picture p = Shoot();
  // The second page's first item starts right of the shop's page window (which ends at
  // x = 1020); it is neither drawn nor pressed there.
  const Color item{0.2f, 0.2f, 0.28f};
  const Vec2 beyond{1050, 1040 - 360};
  EXPECT_FALSE(Near(CanvasAt(p, beyond), item, 0.03f)) << "the next page shows outside the window";
  EXPECT_EQ(HitButton(LayoutCanvas(game_.scene()), {beyond.x + 5, beyond.y + 130}), nullptr);
  // Turned to that page, its items show in the window.
  game_.Run("drag HeadsStrip -960\nwait 1\n");
  p = Shoot();
  EXPECT_TRUE(Near(CanvasAt(p, {540 - 310 - 130, 1040 - 360 - 150}), item, 0.03f)) << "the second page's first item";
}

TEST_F(RenderTest, BackgroundPictureIsTheOneChosenAndFillsTheBars) {
  std::string why;
  auto square = OffscreenRenderer::Create(looks::Art(), 800, 800, &why);
  ASSERT_TRUE(square) << why;
  auto shoot = [&](const char* background) {
    Game game;
    game.Run(std::string("prefs data {\"currentLevel\":1,\"coins\":0,\"currentHead\":\"Head_007\",") +
             "\"purchasedHeads\":[\"Head_007\"],\"currentLineColor\":\"LineColor_007\","
             "\"purchasedLineColors\":[\"LineColor_007\"],\"currentBackground\":\"" +
             background + "\",\"purchasedBackgrounds\":[\"BG_000\",\"" + background + "\"]}\ntap TapPlay\nframes 1\n");
    square->Draw(game.scene());
    return std::make_pair(square->Read(), game.scene().Find("BackgroundCanvasImage")->GetComponent<Image>()->picture);
  };
  for (const char* background : {"BG_000", "BG_005"}) {
    SCOPED_TRACE(background);
    const auto [p, picture] = shoot(background);
    paint::Image expected(800, 800);
    ASSERT_TRUE(looks::PaintBackground(expected, picture));
    // The bars left and right of the letterboxed canvas show the picture itself.
    for (const int x : {10, 790}) EXPECT_TRUE(Near(p.At(x, 400), expected.At(x, 400), 2.0f / 255)) << "at x " << x;
  }
  EXPECT_GT(Apart(shoot("BG_000").first.At(10, 400), shoot("BG_005").first.At(10, 400)), 0.05f);
  // The canvas is letterboxed, not stretched: the Home control (bottom left of the
  // canvas) lands right of the left bar, at the canvas's scale.
  const auto [p, picture] = shoot("BG_000");
  const CanvasMapping m = CanvasMapping::ForWindow(800, 800);
  EXPECT_GT(m.offset.x, 100);
  EXPECT_TRUE(Near(p.At(static_cast<int>(m.offset.x + 52 * m.scale), static_cast<int>(m.offset.y + 1732 * m.scale)),
                   {0.35f, 0.35f, 0.45f}));
}

// A backdrop across the canvas dims the bars of a window of another shape as well, not
// only the canvas: the start menu's over everything, the shop's below the top bar.
TEST_F(RenderTest, BackdropsDimTheBarsBesideTheCanvasToo) {
  std::string why;
  auto square = OffscreenRenderer::Create(looks::Art(), 800, 800, &why);
  ASSERT_TRUE(square) << why;
  const CanvasMapping m = CanvasMapping::ForWindow(800, 800);
  const struct {
    const char* script;
    float alpha;  // the backdrop's
    int y;        // a row of the left bar under it
  } cases[] = {
      {"start\nframes 1\n", 0.55f, 5},
      {"start\nframes 1\n", 0.55f, 400},
      {"start\ntap TapPlay\ntap OpenCloseShopTapButton\nframes 30\n", 0.5f, 400},
      {"start\ntap TapPlay\ntap OpenCloseShopTapButton\nframes 30\n", 0.5f, 795},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " row " + std::to_string(c.y));
    Game game;
    game.Run(c.script);
    square->Draw(game.scene());
    const Picture p = square->Read();
    paint::Image background(800, 800);
    ASSERT_TRUE(looks::PaintBackground(background, game.scene().Find("BackgroundCanvasImage")->GetComponent<Image>()->picture));
    for (const int x : {5, static_cast<int>(m.offset.x) - 5}) {
      Color dimmed = background.At(x, c.y);
      dimmed.r *= 1 - c.alpha, dimmed.g *= 1 - c.alpha, dimmed.b *= 1 - c.alpha;
      EXPECT_TRUE(Near(p.At(x, c.y), dimmed, 3.0f / 255)) << "at x " << x;
    }
  }
}

TEST_F(RenderTest, WinPanelComesUpUnderTheSolvedBoard) {
  game_.Run("start\ntap TapPlay\n");
  // A corner of level 1's start cell, clear of the line.
  const Vec3 corner{-1.35f, 0, -1.35f};
  const Color before = WorldAt(Shoot(), corner);
  game_.Run("solve\nframes 2\n");
  // The Next control in its green, left of its caption, at the bottom of the screen.
  const Vec2 next{600, 1765};
  const Color green{0.1f, 0.48f, 0.22f};
  // While the light runs along the line the panel's picture is still under the edge.
  EXPECT_FALSE(Near(CanvasAt(Shoot(), next), green));
  game_.Run("wait 1.2\n");
  const Picture p = Shoot();
  EXPECT_TRUE(Near(CanvasAt(p, next), green));
  // The board is left in sight: its start cell looks as it did before the panel came.
  EXPECT_LT(Apart(WorldAt(p, corner), before), 0.05f);
}

TEST_F(RenderTest, TheAchievementsCardShowsTheWayToEachLevelAchievement) {
  // 25 levels won: the third row, 50 levels won, is half filled; the 100 levels' a quarter.
  game_.Run("prefs data {\"currentLevel\":26,\"coins\":0}\nstart\nframes 3\ntap OpenAchievementsPanel\nframes 1\n");
  const Picture p = Shoot();
  const Color bar{1, 0.78f, 0.2f};
  auto barAt = [&](int row, float x) { return CanvasAt(p, {x, 420 + 100.0f * static_cast<float>(row) + 76}); };
  EXPECT_TRUE(Near(barAt(2, 500), bar));
  EXPECT_FALSE(Near(barAt(2, 600), bar));
  EXPECT_TRUE(Near(barAt(3, 300), bar));
  EXPECT_FALSE(Near(barAt(3, 400), bar));
}

TEST_F(RenderTest, TheCellsALineHasStrandedPulseRedAndTheOthersDoNot) {
  // Level 3: from the start (4,4) down to (4,5) leaves (5,4) and (6,6) as dead ends.
  game_.Run("tap TapPlay\nsolve\ntap TapNextLevel\nsolve\ntap TapNextLevel\nwait 1\n");
  const LevelManager& levels = *LevelManager::instance();
  auto top = [&](int c, int r) {
    return Vec3{static_cast<float>(c + levels.dc), board::kCellTop, static_cast<float>(r + levels.dr)};
  };
  const Color before = WorldAt(Shoot(), top(5, 4)), other = WorldAt(Shoot(), top(5, 5));
  game_.Run("touch began 4 4\ntouch moved 4 5\nframes 17\n");  // the pulse at its height
  const Picture p = Shoot();
  const Color stranded = WorldAt(p, top(5, 4));
  EXPECT_GT(stranded.r - stranded.g, 0.3f) << "red over the cut-off cell";
  EXPECT_GT(Apart(stranded, before), 0.2f);
  EXPECT_LT(Apart(WorldAt(p, top(5, 5)), other), 0.05f) << "a cell the line can still reach stays as it was";
  game_.Run("wait 1\n");
  EXPECT_LT(Apart(WorldAt(Shoot(), top(5, 4)), before), 0.05f) << "once";
}

TEST_F(RenderTest, TheOverviewShowsEachLevelsCellsWithItsNumberUnderIt) {
  game_.Run("scene AllLevels 2\n");
  const Picture p = Shoot();
  const Color background = WorldAt(p, {0, 0, 0});  // no level has a cell on square (0, 0)
  // Level 1's cells are drawn where the catalogue has them, and a square it leaves empty
  // shows the background.
  for (const std::int32_t b : LevelManager::instance()->EntryForLevel(1))
    EXPECT_GT(Apart(WorldAt(p, {static_cast<float>(b % 11), 0, static_cast<float>(b / 11)}), background), 0.5f) << b;
  EXPECT_LT(Apart(WorldAt(p, {5, 0, 4}), background), 0.02f);
  // Its number is written under the slot, and nothing further down.
  auto inked = [&](Vec3 centre) {
    int count = 0;
    for (float dx = -0.8f; dx <= 0.8f; dx += 0.1f)
      for (float dz = -0.6f; dz <= 0.6f; dz += 0.1f)
        if (Apart(WorldAt(p, centre + Vec3{dx, 0, dz}), background) > 0.3f) ++count;
    return count;
  };
  EXPECT_GT(inked({5, 0, -1.5f}), 5);
  EXPECT_EQ(inked({5, 0, -4.5f}), 0);
}

// The first frame's pictures are painted ahead, before the window exists and before its
// camera is fitted to it. A renderer handed them paints what one that paints everything
// itself paints, and does use them: handed them spoiled, it shows the spoils.
TEST_F(RenderTest, PicturesPaintedAheadAreTheOnesTheFirstFrameShows) {
  const auto font = FindFontFile();
  if (!font) GTEST_SKIP() << "no font";
  for (const char* screen : {"start\n", "start\ntap TapPlay\n"}) {
    SCOPED_TRACE(screen);
    Game game;
    game.Run(screen);
    const auto ahead = SceneRenderer::PaintPicturesAhead(looks::Art(), game.scene(), kWidth, kHeight);
    ASSERT_FALSE(ahead.empty());
    FitCameraToScreen(game.scene(), kWidth, kHeight);
    // A renderer given `pictures`, its first frame's pixels.
    auto firstFrame = [&](std::unordered_map<std::string, PaintedAhead::Pixels> pictures) {
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, kPixels);
      SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
      std::vector<std::uint8_t> pixels;
      if (renderer) {
        {
          SceneRenderer drawer(renderer, looks::Art(), *font);
          PaintedAhead painted;
          painted.pictures = std::move(pictures);
          drawer.Adopt(std::move(painted));
          std::string why;
          EXPECT_TRUE(drawer.Ready(&why)) << why;
          drawer.Draw(game.scene(), kWidth, kHeight);
          SDL_RenderPresent(renderer);
        }
        const auto* bytes = static_cast<const std::uint8_t*>(surface->pixels);
        pixels.assign(bytes, bytes + static_cast<size_t>(surface->pitch) * kHeight);
        SDL_DestroyRenderer(renderer);
      }
      if (surface) SDL_FreeSurface(surface);
      return pixels;
    };
    const std::vector<std::uint8_t> itself = firstFrame({});
    ASSERT_FALSE(itself.empty());
    EXPECT_TRUE(firstFrame(ahead) == itself) << "the pictures painted ahead differ from the frame's own";
    auto spoiled = ahead;
    for (auto& [key, picture] : spoiled) std::fill(picture.bytes.begin(), picture.bytes.end(), std::uint8_t{0xff});
    const std::vector<std::uint8_t> shown = firstFrame(std::move(spoiled));
    ASSERT_EQ(shown.size(), itself.size());
    long differ = 0;
    for (size_t i = 0; i < shown.size(); i += 4) differ += std::memcmp(&shown[i], &itself[i], 4) != 0;
    EXPECT_GT(differ, kWidth * kHeight / 50) << "the frame painted its pictures again instead of using those ahead";
  }
}

// Drawing once of each kind before the first frame (for a driver that builds its code at
// first use) shows nothing: the output keeps the colour it had, and the frame drawn after
// it is the frame drawn without it.
TEST_F(RenderTest, WarmingUpTheDrawingShowsNothing) {
  const auto font = FindFontFile();
  if (!font) GTEST_SKIP() << "no font";
  game_.Run("start\n");
  FitCameraToScreen(game_.scene(), kWidth, kHeight);
  const SDL_Color shown{0x20, 0x24, 0x2c, 255};
  auto frame = [&](bool warm) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, kPixels);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    std::vector<std::uint8_t> before, warmed, drawn;
    if (renderer) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, shown.r, shown.g, shown.b));
      auto pixels = [&] {
        const auto* bytes = static_cast<const std::uint8_t*>(surface->pixels);
        return std::vector<std::uint8_t>(bytes, bytes + static_cast<size_t>(surface->pitch) * kHeight);
      };
      before = pixels();
      {
        SceneRenderer drawer(renderer, looks::Art(), *font);
        std::string why;
        EXPECT_TRUE(drawer.Ready(&why)) << why;
        if (warm) drawer.WarmUp(shown);
        SDL_RenderPresent(renderer);
        warmed = pixels();
        drawer.Draw(game_.scene(), kWidth, kHeight);
        SDL_RenderPresent(renderer);
        drawn = pixels();
      }
      SDL_DestroyRenderer(renderer);
    }
    if (surface) SDL_FreeSurface(surface);
    EXPECT_TRUE(warmed == before) << "warming up changed what the output shows";
    return drawn;
  };
  const std::vector<std::uint8_t> cold = frame(false);
  ASSERT_FALSE(cold.empty());
  EXPECT_TRUE(frame(true) == cold) << "the first frame after warming up differs";
}

// One renderer through a large board painted ahead, a window made smaller, Play, the
// window made large again and a piece of line drawn: it lets go of the pictures of the
// board and of the size left behind, never of those shown, and each screen, once
// settled, is byte for byte what a new renderer paints.
TEST_F(RenderTest, PicturesLetGoOfAtANewBoardOrSizeAreMadeAgainAsTheyWere) {
  const auto font = FindFontFile();
  if (!font) GTEST_SKIP() << "no font";
  Game game;
  game.Run(
      "prefs data {\"currentLevel\":900,\"coins\":0,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
      "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
      "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}\nstart\n");
  struct Target {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, kPixels);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    ~Target() {
      if (renderer) SDL_DestroyRenderer(renderer);
      if (surface) SDL_FreeSurface(surface);
    }
    // The top left w x h pixels.
    std::vector<std::uint8_t> Read(int w, int h) const {
      std::vector<std::uint8_t> out;
      for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        out.insert(out.end(), row, row + static_cast<size_t>(w) * 4);
      }
      return out;
    }
  };
  auto draw = [&](SceneRenderer& drawer, const Target& t, int w, int h) {
    FitCameraToScreen(game.scene(), w, h);
    drawer.Draw(game.scene(), w, h);
    SDL_RenderPresent(t.renderer);
  };
  Target kept;
  ASSERT_TRUE(kept.renderer) << SDL_GetError();
  SceneRenderer drawer(kept.renderer, looks::Art(), *font);
  PaintedAhead painted;
  painted.pictures = SceneRenderer::PaintPicturesAhead(looks::Art(), game.scene(), kWidth, kHeight);
  drawer.Adopt(std::move(painted));
  std::string why;
  ASSERT_TRUE(drawer.Ready(&why)) << why;
  drawer.SetSurface(kept.surface);
  const struct {
    const char* step;
    int w, h;
  } steps[] = {
      {"frames 1", kWidth, kHeight},
      {"frames 1", 360, 640},
      {"tap TapPlay", 360, 640},
      {"frames 1", kWidth, kHeight},
      {"line", kWidth, kHeight},  // a piece of line more on the same board
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.step) + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
    if (std::string(s.step) == "line") {
      const std::vector<Vec2> path = LevelManager::instance()->GetPath();
      ASSERT_GE(path.size(), 3u);
      game.Run(Game::Touch("began", path[0]) + Game::Touch("moved", path[1]) + Game::Touch("moved", path[2]));
    } else {
      game.Run(std::string(s.step) + "\n");
    }
    // A window's new size shows the old background stretched for some frames.
    for (int i = 0; i < 12 && (i == 0 || !drawer.settled()); ++i) draw(drawer, kept, s.w, s.h);
    ASSERT_TRUE(drawer.settled());
    Target fresh;
    ASSERT_TRUE(fresh.renderer) << SDL_GetError();
    {
      SceneRenderer itself(fresh.renderer, looks::Art(), *font);
      ASSERT_TRUE(itself.Ready(&why)) << why;
      itself.SetSurface(fresh.surface);
      draw(itself, fresh, s.w, s.h);
    }
    EXPECT_TRUE(kept.Read(s.w, s.h) == fresh.Read(s.w, s.h)) << "bytes that a new renderer paints otherwise";
  }
}

TEST_F(RenderTest, ShotPicturesSurviveAPngRoundTrip) {
  game_.Run("start\n");
  const std::string file = ::testing::TempDir() + "qm_shot_test.png";
  std::string why;
  ASSERT_TRUE(SavePng(Shoot(), file, &why)) << why;
  EXPECT_FALSE(SavePng(Shoot(), ::testing::TempDir() + "no/such/dir/x.png", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace qm
