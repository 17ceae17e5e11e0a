#pragma once
// What the desktop backend's tests share: a game driven by scenario commands, and where
// its squares and controls lie on a screen of a given size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenario_runner.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "engine/scene.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/sdl/desktop.hpp"
#include "backends/sdl/touch_router.hpp"
#include "tests/support/scoped_env.hpp"
#include "game/view/view_manager.hpp"
#include "game/art/game_art.hpp"

namespace qm::testing {

// A real window and event queue on SDL's offscreen video driver, with nothing on a screen
// and no sound device; the environment is put back when it goes. window is null, with
// the reason in why, where the driver is missing.
struct OffscreenWindow {
  testing_support::ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
  testing_support::ScopedEnv quiet{"SDL_AUDIODRIVER", "dummy"};
  std::string why;
  std::unique_ptr<DesktopWindow> window = DesktopWindow::Open(looks::Art(), {}, &why);
};

inline ::testing::AssertionResult Near(Color actual, Color expected, float tolerance = 3.0f / 255) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour (" << actual.r << ", " << actual.g << ", " << actual.b
                                       << "), expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                       << ") within " << tolerance;
}

// How far apart two colours look, roughly: the largest difference of a channel.
inline float Apart(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// A game driven by scenario commands.
struct Game {
  std::ostringstream transcript;
  ScenarioRunner runner{transcript};

  void Run(const std::string& lines) {
    std::istringstream script(lines);
    std::ostringstream errors;
    ASSERT_EQ(runner.Run(script, errors), 0) << errors.str();
  }
  Scene& scene() { return runner.scene(); }
  bool Shown(const char* name) { return scene().Find(name)->activeInHierarchy(); }
  std::optional<Vec2> ScreenPoint(Vec3 world) { return scene().mainCamera()->WorldToScreenPoint(world); }
  // The centre of grid square (column, row) at a height, in world units.
  static Vec3 SquareCentre(Vec2 square, float height) {
    const LevelManager& levels = *LevelManager::instance();
    return {square.x + static_cast<float>(levels.dc), height, square.y + static_cast<float>(levels.dr)};
  }
  // Where a square's centre lies on a screen of that size.
  Vec2 SquarePixel(Vec2 square, int width, int height) {
    FitCameraToScreen(scene(), width, height);
    return *ScreenPoint(SquareCentre(square, ViewManager::kCellHeight + board::kCellTopAbove));
  }
  static std::string Touch(const char* phase, Vec2 square) {
    return std::string("touch ") + phase + " " + std::to_string(static_cast<int>(square.x)) + " " +
           std::to_string(static_cast<int>(square.y)) + "\n";
  }
  // The centre of a shown canvas object on a screen of that size, in pixels.
  std::optional<Vec2> ControlPixel(const GameObject& object, int width, int height) {
    const CanvasMapping m = CanvasMapping::ForWindow(width, height);
    for (const CanvasNode& node : LayoutCanvas(scene()))
      if (node.object == &object) {
        const Rect2 r = node.Visible();
        return Vec2{m.offset.x + (r.x + r.w / 2) * m.scale, m.offset.y + (r.y + r.h / 2) * m.scale};
      }
    return std::nullopt;
  }
  const GameObject* ShopItemPart(const char* item, const char* part) {
    const GameObject* button = scene().Find(item);
    if (!button) return nullptr;
    for (const GameObject* child : button->children())
      if (child->name == part) return child;
    return nullptr;
  }
};

}  // namespace qm::testing
