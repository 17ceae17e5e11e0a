// The game's own hot paths: the start-up sequence up to the first built level, one frame
// of touch handling with its redraw on a 44-cell level, and playing every level of the
// catalogue through the scenario runner.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "app/scenario_runner.hpp"
#include "core/game_manager.hpp"
#include "input/input_manager.hpp"
#include "levels/level_manager.hpp"
#include "platform/scene.hpp"
#include "tests/support/null_stream.hpp"

namespace {

using qm::testing_support::NullStream;

void Must(qm::ScenarioRunner& runner, const std::string& line) {
  std::string error;
  if (!runner.Execute(line, &error)) throw std::runtime_error(line + ": " + error);
}

void BM_StartUp(benchmark::State& state) {
  NullStream out;
  for (auto _ : state) {
    qm::ScenarioRunner runner(out);
    Must(runner, "start");
    benchmark::DoNotOptimize(qm::LevelManager::instance()->cellsForFilling);
  }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMicrosecond);

// Alternates a frame that extends the line onto the next cell of the solution with one
// that drags it back, on the first 44-cell level, with the line already 30 cells long.
void BM_TouchFrame44Cells(benchmark::State& state) {
  NullStream out;
  qm::ScenarioRunner runner(out);
  Must(runner, "start");
  qm::GameManager::instance()->currentLevel = 326;
  Must(runner, "tap TapPlay");
  auto& levels = *qm::LevelManager::instance();
  if (levels.cellsForFilling != 44) state.SkipWithError("level 326 is not a 44-cell level");
  const auto solution = levels.GetPath();
  auto& path = qm::InputManager::instance()->path;
  path.assign(solution.begin(), solution.begin() + 30);
  qm::Scene& scene = runner.scene();
  const qm::Camera& camera = *scene.mainCamera();
  auto point = [&](qm::Vec2 cell) {
    return *camera.WorldToScreenPoint({cell.x - 5, -0.2f, cell.y - 5});
  };
  const qm::Vec2 ahead = point(solution[30]), back = point(solution[28]);
  bool forward = true;
  for (auto _ : state) {
    scene.input().SetTouches({qm::Touch{forward ? ahead : back, qm::TouchPhase::Moved}});
    scene.Tick(1 / 60.0f);
    forward = !forward;
  }
  state.counters["cells"] = static_cast<double>(levels.cellsForFilling);
}
BENCHMARK(BM_TouchFrame44Cells)->Unit(benchmark::kMicrosecond);

void BM_SolveAllLevels(benchmark::State& state) {
  NullStream out;
  for (auto _ : state) {
    qm::ScenarioRunner runner(out);
    Must(runner, "tap TapPlay");
    for (int level = 1; level <= 1101; ++level) {
      Must(runner, "solve");
      Must(runner, "tap TapNextLevel");
    }
    if (qm::GameManager::instance()->currentLevel != 1102) state.SkipWithError("did not reach level 1102");
  }
}
BENCHMARK(BM_SolveAllLevels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
