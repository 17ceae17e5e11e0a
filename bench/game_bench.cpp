// The game's own hot paths: the start-up sequence up to the first built level, one frame
// of touch handling with its redraw on a 44-cell level, and playing every level of the
// catalogue through the scenario runner.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/scene.hpp"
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
    for (int level = 1; level <= qm::kLastLevel; ++level) {
      Must(runner, "solve");
      Must(runner, "tap TapNextLevel");
    }
    if (qm::GameManager::instance()->currentLevel != qm::kLastLevel + 1)
      state.SkipWithError("did not reach the level after the last");
  }
}
BENCHMARK(BM_SolveAllLevels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A long session: 5,000 levels won one after another in one scene, never reloaded. The
// counters compare the session's last 500 levels with the same 500 levels played in a
// scene that starts at them: what a level costs more late in a session is what the
// session left behind, not the levels being larger. Heap per level is the heap in use
// (mallinfo2) after the session over the levels played; the debug log keeps a line or
// more of each level for the life of the scene, which is most of it.
double PlayLevels(qm::ScenarioRunner& runner, int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    Must(runner, "solve");
    Must(runner, "tap TapNextLevel");
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_LongSession(benchmark::State& state) {
  constexpr int kLevels = 5000, kTail = 500;
  NullStream out;
  for (auto _ : state) {
    const size_t heapBefore = mallinfo2().uordblks;
    double first = 0, last = 0, fresh = 0, heapPerLevel = 0;
    {
      qm::ScenarioRunner runner(out);
      Must(runner, "tap TapPlay");
      first = PlayLevels(runner, kTail);
      PlayLevels(runner, kLevels - 2 * kTail);
      last = PlayLevels(runner, kTail);
      if (qm::GameManager::instance()->currentLevel != kLevels + 1) state.SkipWithError("did not reach the last level");
      heapPerLevel = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore)) / kLevels;
    }
    {
      qm::ScenarioRunner runner(out);
      Must(runner, "prefs data {\"currentLevel\":" + std::to_string(kLevels - kTail + 1) +
                       ",\"coins\":100,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
                       "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
                       "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}");
      Must(runner, "tap TapPlay");
      fresh = PlayLevels(runner, kTail);
    }
    state.counters["ms_per_level_first_500"] = first;
    state.counters["ms_per_level_last_500"] = last;
    state.counters["ms_per_level_same_500_fresh"] = fresh;
    state.counters["heap_bytes_per_level"] = heapPerLevel;
  }
}
BENCHMARK(BM_LongSession)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
