// The all-levels sheet: every level's cells in its own slot, rows of 11 slots, nothing
// for type-0 squares; and the view on it that keeps the sheet framed and on screen.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <sstream>
#include <tuple>

#include "app/all_levels_scene.hpp"
#include "engine/canvas_layout.hpp"
#include "app/main_scene.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/clock.hpp"
#include "backends/headless/transcript_console.hpp"
#include "engine/prefs.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

struct Overview : ::testing::Test {
  std::ostringstream out;
  TranscriptConsole console{out};
  MemoryPreferenceStore prefs;
  ManualLocalClock clock{LocalDateTime{2026, 1, 20, 14, 5, 9, 0}};
  MaterialLibrary materials;
  OverviewSettings settings;
  Scene scene{SceneServices{&console, &prefs, &clock, nullptr, {}}};

  const AllLevels& Load(std::int32_t levels) {
    settings.levels = levels;
    RegisterAllLevelsScene(scene, materials, settings);
    scene.LoadSceneNow(kAllLevelsSceneName);
    scene.RunStarts();
    scene.FinishFrame();
    return *scene.Find("AllLevels")->GetComponent<AllLevels>();
  }
  SheetCamera& View() { return *scene.mainCamera()->gameObject().GetComponent<SheetCamera>(); }
};

using Spot = std::tuple<float, float, float>;

TEST_F(Overview, EachLevelFillsItsSlotAndTheLevelNumberedLevelsIsLeftOut) {
  for (const std::int32_t levels : {2, 13, 24}) {
    SCOPED_TRACE(levels);
    const AllLevels& sheet = Load(levels);
    const LevelManager& manager = *LevelManager::instance();
    std::multiset<Spot> got;
    for (const GameObject* cell : sheet.field_cells->children()) {
      got.insert({cell->position.x, cell->position.y, cell->position.z});
      EXPECT_EQ(cell->GetComponent<CellPosition>(), nullptr);  // plain cells, no grid position
      EXPECT_EQ(cell->rotationY, 0);
    }
    std::multiset<Spot> want;
    for (std::int32_t n = 1; n < levels; ++n) {
      const float k = static_cast<float>((n - 1) % 11), m = static_cast<float>((n - 1) / 11);
      for (const std::int32_t b : manager.EntryForLevel(n))
        want.insert({static_cast<float>(b % 11) + sheet.dx * k, 0.0f, static_cast<float>(b / 11) + sheet.dz * m});
    }
    EXPECT_EQ(got, want);
    // The level manager is left on the last level laid out.
    std::vector<Vec2> last;
    for (const std::int32_t b : manager.EntryForLevel(levels - 1))
      last.push_back({static_cast<float>(b % 11), static_cast<float>(b / 11)});
    EXPECT_EQ(LevelManager::instance()->GetPath(), last);
  }
}

TEST_F(Overview, FewerThanTwoLevelsBuildTheCatalogueAndLayNothing) {
  for (const std::int32_t levels : {1, 0, -7}) {
    const AllLevels& sheet = Load(levels);
    EXPECT_EQ(sheet.field_cells->childCount(), 0) << levels;
    EXPECT_EQ(LevelManager::instance()->catalogue().size(), 1102u) << levels;
  }
}

TEST_F(Overview, LevelsPastTheCatalogueAreNotShownAgainUnderNewNumbers) {
  const AllLevels& sheet = Load(AllLevels::kMaxLevels + 50);
  EXPECT_NE(out.str().find("console-error: AllLevels: levels 1152 is past the catalogue"), std::string::npos);
  EXPECT_EQ(scene.Find("field_labels")->childCount(), 1101);
  size_t cells = 0;
  for (std::int32_t n = 1; n <= 1101; ++n) cells += LevelManager::instance()->EntryForLevel(n).size();
  EXPECT_EQ(static_cast<size_t>(sheet.field_cells->childCount()), cells);
}

TEST_F(Overview, ThePictureViewShowsTheWholeSheetAndTheWindowViewStaysOnIt) {
  settings.forPicture = true;
  const AllLevels& sheet = Load(122);
  Camera& camera = *scene.mainCamera();
  const SheetBounds b = BoundsOf(sheet);
  auto onScreen = [&](Vec3 p) {
    const auto s = camera.WorldToScreenPoint(p);
    // Framed to fit exactly, an edge may land a rounding off the last pixel.
    return s && s->x >= -0.5f && s->y >= -0.5f && s->x <= static_cast<float>(camera.pixelWidth) + 0.5f &&
           s->y <= static_cast<float>(camera.pixelHeight) + 0.5f;
  };
  for (const auto& [w, h] : {std::pair{1080, 1920}, {1596, 1738}, {3000, 400}}) {
    camera.pixelWidth = w, camera.pixelHeight = h;
    View().Frame();
    EXPECT_TRUE(onScreen({b.minX, 0, b.minZ}) && onScreen({b.maxX, 0, b.maxZ})) << w << "x" << h;
    // Level 1 reads at the top left, level 121 at the bottom right.
    const auto first = camera.WorldToScreenPoint({4, 0, 4}), last = camera.WorldToScreenPoint({124, 0, 4 - 130});
    ASSERT_TRUE(first && last);
    EXPECT_LT(first->x, last->x);
    EXPECT_LT(first->y, last->y);
  }
  // However far it is dragged, the middle of the view stays over the sheet.
  View().wholeSheet = false;
  scene.input().SetTouches({Touch{{500, 500}, TouchPhase::Began}});
  scene.Tick(1 / 60.0f);
  scene.input().SetTouches({Touch{{-90000, 90000}, TouchPhase::Moved}});
  scene.Tick(1 / 60.0f);
  const Vec3 eye = camera.gameObject().position;
  EXPECT_LE(eye.x, b.maxX);
  EXPECT_GE(eye.z, b.minZ);
}

TEST_F(Overview, TheWheelPansDownTheSheetAndWithCtrlZoomsInPlace) {
  Load(1102);
  Camera& camera = *scene.mainCamera();
  auto turn = [&](Vec2 notches, bool zooms) {
    scene.input().SetScroll(notches, zooms);
    scene.Tick(1 / 60.0f);
    scene.input().SetScroll({0, 0}, false);
    scene.Tick(1 / 60.0f);
  };
  const Vec3 top = camera.gameObject().position;
  const float scale = View().pixelsPerUnit();
  turn({0, -3}, false);  // towards the player: further down the sheet, to later levels
  const Vec3 lower = camera.gameObject().position;
  EXPECT_LT(lower.z, top.z);
  EXPECT_EQ(lower.x, top.x);
  EXPECT_EQ(View().pixelsPerUnit(), scale);
  turn({0, 2}, true);
  EXPECT_GT(View().pixelsPerUnit(), scale);
  EXPECT_EQ(camera.gameObject().position.x, lower.x);
  EXPECT_EQ(camera.gameObject().position.z, lower.z);
}

TEST_F(Overview, ZoomedAllTheWayOutTheSheetSitsInTheMiddle) {
  Load(1102);
  Camera& camera = *scene.mainCamera();
  const SheetBounds b = BoundsOf(*scene.Find("AllLevels")->GetComponent<AllLevels>());
  // Panned to a corner first: the way out must not leave the sheet off to one side.
  scene.input().SetScroll({30, -400}, false);
  scene.Tick(1 / 60.0f);
  scene.input().SetScroll({0, 0}, false);
  for (int i = 0; i < 40; ++i) View().Zoom(0.5f);
  scene.Tick(1 / 60.0f);
  EXPECT_FLOAT_EQ(camera.gameObject().position.x, (b.minX + b.maxX) / 2);
  EXPECT_FLOAT_EQ(camera.gameObject().position.z, (b.minZ + b.maxZ) / 2);
}

TEST_F(Overview, InALandscapeWindowTheZoomControlsCoverNoLevelNumber) {
  Load(1102);
  Camera& camera = *scene.mainCamera();
  for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{2400, 1000}, std::pair{540, 960}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    camera.pixelWidth = w, camera.pixelHeight = h;
    scene.Tick(1 / 60.0f);
    const CanvasMapping mapping = CanvasMapping::ForWindow(w, h);
    std::vector<Rect2> controls;
    for (const CanvasNode& node : LayoutCanvas(scene))
      if (node.button && node.object->name.starts_with("ButtonZoom")) controls.push_back(mapping.ToPixels(node.rect));
    ASSERT_EQ(controls.size(), 2u);
    for (const Rect2& r : controls) {  // on the screen, to be pressed
      EXPECT_GE(r.x, 0);
      EXPECT_LE(r.x + r.w, static_cast<float>(w) + 0.5f);
    }
    if (w < h) continue;  // a portrait window keeps them over the sheet's corner
    int seen = 0;
    for (const GameObject* label : scene.Find("field_labels")->children()) {
      if (!label->activeInHierarchy()) continue;
      const auto at = camera.WorldToScreenPoint(label->position);
      if (!at || at->y < 0 || at->y > static_cast<float>(h)) continue;
      ++seen;
      // A number is some 3 cells wide and its letters 1.6 tall, about its point.
      const float half = 1.6f * View().pixelsPerUnit();
      for (const Rect2& r : controls)
        EXPECT_FALSE(at->x + 2 * half > r.x && at->x - 2 * half < r.x + r.w && at->y + half > r.y &&
                     at->y - half < r.y + r.h)
            << label->name << " under a zoom control";
    }
    EXPECT_GT(seen, 11);
  }
}

}  // namespace
}  // namespace qm
