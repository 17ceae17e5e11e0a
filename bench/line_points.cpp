// Where a player's pointer goes to play level 1 in a window of a given size, in window
// pixels, worked out from the same scene the game builds: "play X Y" for the Play
// button, then "square X Y" for each square of the level's solution, in order. Used by
// bench/move_cost.sh to drive the real window with X input.
//
//   qm_line_points WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/scene.hpp"
#include "backends/sdl/touch_router.hpp"
#include "game/view/view_manager.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm_line_points WIDTH HEIGHT\n");
    return 2;
  }
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  if (w < 1 || h < 1) return 2;
  std::ostringstream transcript, errors;
  qm::ScenarioRunner runner(transcript);
  std::istringstream start("start\n");
  if (runner.Run(start, errors) != 0) return 1;
  qm::Scene& scene = runner.scene();
  const qm::CanvasMapping m = qm::CanvasMapping::ForWindow(w, h);
  for (const qm::CanvasNode& node : qm::LayoutCanvas(scene))
    if (node.object->name == "ButtonPlay") {
      const qm::Rect2 r = node.Visible();
      std::printf("play %d %d\n", static_cast<int>(m.offset.x + (r.x + r.w / 2) * m.scale),
                  static_cast<int>(m.offset.y + (r.y + r.h / 2) * m.scale));
    }
  std::istringstream play("tap TapPlay\n");
  if (runner.Run(play, errors) != 0) return 1;
  qm::LevelManager& levels = *qm::LevelManager::instance();
  qm::FitCameraToScreen(scene, w, h);
  for (const qm::Vec2 square : levels.GetPath()) {
    const qm::Vec3 centre{square.x + static_cast<float>(levels.dc),
                          qm::ViewManager::kCellHeight + qm::board::kCellTopAbove,
                          square.y + static_cast<float>(levels.dr)};
    const auto at = scene.mainCamera()->WorldToScreenPoint(centre);
    if (!at) return 1;
    std::printf("square %d %d\n", static_cast<int>(at->x), static_cast<int>(at->y));
  }
  return 0;
}
