// The controls as a player meets them on every screen, read from `dump controls` (the
// window's own hit test): what each panel covers, that no level's cells lie under the
// game-services buttons, and that every control is big enough for a thumb.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenario_runner.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/scene.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;

struct Game : testing::Game {
  // The shown controls now, by operation (and item).
  Json Controls() {
    transcript.str("");
    Run("dump controls\n");
    const std::string text = transcript.str();
    const size_t at = text.rfind("state ");
    EXPECT_NE(at, std::string::npos);
    return Json::parse(text.substr(at + 6, text.find('\n', at) - at - 6))["controls"];
  }
};

// Every screen a player can reach, as the script that shows it.
const std::vector<std::pair<std::string, std::string>>& Screens() {
  static const std::vector<std::pair<std::string, std::string>> screens{
      {"start menu", ""},
      {"reset question", "tap OpenResetConfirm\n"},
      {"playing level 12", "tap TapPlay\n"},
      {"shop, heads", "tap TapPlay\ntap OpenCloseShopTapButton\n"},
      {"shop, lines", "tap TapPlay\ntap OpenCloseShopTapButton\ntap TapLinesButton\n"},
      {"shop, backgrounds", "tap TapPlay\ntap OpenCloseShopTapButton\ntap TapBackgroundsButton\n"},
      {"win panel", "tap TapPlay\nsolve\n"},
      {"debug log", "tap OnOffDebugPanel\n"},
      {"debug log in a level", "tap TapPlay\ntap OnOffDebugPanel\n"},
      {"achievements", "tap OpenAchievementsPanel\nframes 2\n"},
  };
  return screens;
}

constexpr const char* kStart = "prefs data {\"currentLevel\":12,\"coins\":1000}\nstart\nframes 2\n";

TEST(Controls, EachPanelTakesThePressesOfWhatItIsDrawnOver) {
  // For each panel: the controls it must cover, and the ones that stay in reach over it.
  const struct {
    const char* panel;
    std::string script;
    std::vector<std::string> covered, reachable;
  } cases[] = {
      {"panelResetConfirm", "tap OpenResetConfirm\n",
       {"TapPlay", "LoadScene", "TapV1", "TapV2", "OpenResetConfirm", "AudioOnOff", "OpenCloseShopTapButton",
        "OpenAchievementsPanel", "OpenLeaderboard"},
       {"Reset", "CloseResetConfirm", "OnOffDebugPanel"}},
      {"panelShop", "tap TapPlay\ntap OpenCloseShopTapButton\n",
       {"TapToHomeMenu", "TapHint", "TapRewardedAds", "OpenLevelProgress", "OpenAchievementsPanel", "OpenLeaderboard"},
       {"AudioOnOff", "OpenCloseShopTapButton", "closeShop", "TapHeadsButton", "TapLinesButton",
        "TapBackgroundsButton", "OnOffDebugPanel"}},
      {"DebugPanel", "tap TapPlay\ntap OnOffDebugPanel\n",
       {"OpenAchievementsPanel", "OpenLeaderboard", "OpenLevelProgress"},
       {"ShowVideoDebug", "InitAdsDebug", "OnOffDebugPanel", "AudioOnOff", "OpenCloseShopTapButton", "TapHint"}},
      {"panelNextLevel", "tap TapPlay\nsolve\n", {}, {"GetX3", "TapNextLevel", "AudioOnOff", "OnOffDebugPanel"}},
      {"servicesScreen", "tap OpenAchievementsPanel\n",
       {"TapPlay", "OpenAchievementsPanel", "OpenLeaderboard", "AudioOnOff", "OpenCloseShopTapButton",
        "OnOffDebugPanel", "TapV1"},
       {"CloseScreen"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    Game game;
    game.Run(std::string(kStart) + c.script);
    const Json controls = game.Controls();
    std::set<std::string> listed;
    for (const std::string& name : c.covered) {
      listed.insert(name);
      ASSERT_TRUE(controls.contains(name)) << name << " is not shown";
      EXPECT_EQ(controls[name]["covered"], c.panel) << name << " is not under the panel";
    }
    for (const std::string& name : c.reachable) {
      listed.insert(name);
      ASSERT_TRUE(controls.contains(name)) << name << " is not shown";
      EXPECT_TRUE(controls[name]["covered"].is_null()) << name << " is covered by " << controls[name]["covered"];
    }
    // Nothing else is covered by anything but this panel.
    for (const auto& [name, control] : controls.items())
      if (!listed.count(name) && !control["covered"].is_null()) {
        EXPECT_EQ(control["covered"], c.panel) << name;
      }
  }
  // And a tap goes the same way.
  Game game;
  game.Run(std::string(kStart) + "tap OpenResetConfirm\ntap OpenAchievementsPanel\n");
  EXPECT_NE(game.transcript.str().find("tap: OpenAchievementsPanel is covered by panelResetConfirm"), std::string::npos);
  EXPECT_EQ(game.transcript.str().find("services: ShowAchievementsUI"), std::string::npos);
}

// At a 360 dp wide phone a canvas unit is 1/3 dp: 44 dp is 132 units.
TEST(Controls, EveryControlOfEveryScreenIsAThumbWideAndHigh) {
  for (const auto& [screen, script] : Screens()) {
    SCOPED_TRACE(screen);
    Game game;
    game.Run(std::string(kStart) + script);
    const Json controls = game.Controls();
    EXPECT_FALSE(controls.empty());
    for (const auto& [name, control] : controls.items()) {
      const Json& r = control["rect"];
      // A shop item that its strip's window shows only in part is not the one to press.
      if (r[2].get<float>() < 20) continue;
      EXPECT_GE(r[2].get<float>(), 132) << name << " is too narrow";
      EXPECT_GE(r[3].get<float>(), 132) << name << " is too low";
    }
  }
}

// Every cell of every level, as the camera shows it at the canvas's own size, lies clear of
// the game-services buttons, which are there on the start menu and while playing.
TEST(Controls, NoLevelsCellsLieUnderTheGameServicesButtons) {
  Game game;
  game.Run(std::string(kStart));
  const Json controls = game.Controls();
  std::vector<std::pair<std::string, Rect2>> buttons;
  for (const char* name : {"OpenAchievementsPanel", "OpenLeaderboard"}) {
    ASSERT_TRUE(controls.contains(name));
    const Json& r = controls[name]["rect"];
    buttons.push_back({name, {r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()}});
  }
  Scene& scene = game.runner.scene();
  const Scene::Driving driving(scene);
  Camera& camera = *scene.mainCamera();
  camera.pixelWidth = static_cast<int>(kCanvasWidth);
  camera.pixelHeight = static_cast<int>(kCanvasHeight);
  LevelManager& levels = *LevelManager::instance();
  ViewManager& view = *ViewManager::instance();
  int checked = 0, under = 0;
  for (std::int32_t level = 1; level <= 1101; ++level) {
    GameManager::instance()->currentLevel = level;
    levels.GetLevel();
    view.GeneratedViewField();
    view.CameraMoveCentre();
    scene.FinishFrame();  // the last level's cells are freed
    for (const GameObject* cell : view.field_cells->children()) {
      // The block's eight corners: its top and the sides the camera sees below it.
      Rect2 box{1e9f, 1e9f, 0, 0};
      float right = -1e9f, bottom = -1e9f;
      for (int k = 0; k < 8; ++k) {
        const Vec3 half = board::kCellBlockSize * 0.5f;
        const Vec3 corner = cell->position + Vec3{k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y,
                                                  k & 4 ? half.z : -half.z};
        const auto p = camera.WorldToScreenPoint(corner);
        ASSERT_TRUE(p);
        box.x = std::min(box.x, p->x), box.y = std::min(box.y, p->y);
        right = std::max(right, p->x), bottom = std::max(bottom, p->y);
      }
      box.w = right - box.x, box.h = bottom - box.y;
      for (const auto& [name, rect] : buttons)
        if (!rect.Intersect(box).Empty() && ++under <= 5) {
          ADD_FAILURE() << "level " << level << ": a cell at (" << cell->position.x << ", " << cell->position.z
                        << ") lies under " << name;
        }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1101 * 4);
  EXPECT_EQ(under, 0) << "cells under the buttons, over all levels";
}

}  // namespace
}  // namespace qm
