// What recording progress costs the game: one local save as the game makes it (record
// text, then the file store's atomic replace with its fsyncs), and the NewLevel that
// every Play and Next runs, on the largest kind of level. The file store figure depends on
// the disk the temporary folder is on (TMPDIR chooses it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <new>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "engine/scene.hpp"
#include "game/services/debug_manager.hpp"
#include "tests/support/null_stream.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using qm::testing_support::NullStream;
using qm::testing_support::ScratchDir;

bool Start(qm::ScenarioRunner& runner, benchmark::State& state) {
  std::string error;
  if (runner.Execute("start", &error)) return true;
  state.SkipWithError(("start: " + error).c_str());
  return false;
}

// Every save and every NewLevel adds a debug-log line that stays for the scene's life;
// the game makes a few per level, a benchmark makes millions. Clearing them now and then,
// outside the timing, keeps each iteration as costly as one in a real session.
void TrimDebugLog(benchmark::State& state, qm::Scene& scene) {
  if ((state.iterations() & 1023) != 1023) return;
  state.PauseTiming();
  scene.DestroyChildren(*qm::DebugManager::instance()->log);
  scene.FinishFrame();
  state.ResumeTiming();
}

// A player's record after some shopping, so the text is about as long as it gets in play.
void Shop(qm::GameManager& game) {
  game.currentLevel = 326;
  game.purchasedHeads = {"Head_007", "Head_101", "Head_102", "Head_103", "Head_104"};
  game.purchasedLineColors = {"LineColor_007", "LineColor_001", "LineColor_002"};
  game.purchasedBackgrounds = {"BG_000", "BG_001", "BG_002"};
}

// Saves of a shopped record, one more coin each, as the game makes them, into the store
// the runner was given.
void SaveOverAndOver(benchmark::State& state, qm::ScenarioRunner& runner) {
  if (!Start(runner, state)) return;
  qm::GameManager& game = *qm::GameManager::instance();
  qm::SaveLoadManager& saves = *qm::SaveLoadManager::instance();
  Shop(game);
  for (auto _ : state) {
    ++game.coins;
    saves.Save("new level");
    if (saves.lastSaveData.coins != game.coins) {
      state.SkipWithError("the store refused a save");
      break;
    }
    TrimDebugLog(state, runner.scene());
  }
  state.counters["bytes"] = static_cast<double>(saves.GetDataString().size());
}

void BM_LocalSave(benchmark::State& state) {
  const ScratchDir dir(std::nothrow, "qm_save_bench");
  if (dir.path().empty()) {
    state.SkipWithError(dir.error().c_str());
    return;
  }
  NullStream out;
  qm::ScenarioRunner runner(out, qm::ScenarioOptions{dir.path()});
  SaveOverAndOver(state, runner);
}
BENCHMARK(BM_LocalSave)->Unit(benchmark::kMicrosecond);

// The same save into the in-memory store: the game's own share of a save.
void BM_LocalSaveInMemory(benchmark::State& state) {
  NullStream out;
  qm::ScenarioRunner runner(out);
  SaveOverAndOver(state, runner);
}
BENCHMARK(BM_LocalSaveInMemory)->Unit(benchmark::kMicrosecond);

// NewLevel on a 44-cell level with nothing to save: the save check, the field grid,
// the path and board rebuild and the camera, then the end of the frame that frees the
// board it replaced.
void BM_NewLevel44Cells(benchmark::State& state) {
  NullStream out;
  qm::ScenarioRunner runner(out);
  if (!Start(runner, state)) return;
  qm::GameManager& game = *qm::GameManager::instance();
  game.currentLevel = 326;
  game.NewLevel();  // saves the new level number once, before the timing
  const auto& levels = *qm::LevelManager::instance();
  if (levels.cellsForFilling != 44) {
    state.SkipWithError("level 326 is not a 44-cell level (the authored level data is not in yet)");
    return;
  }
  qm::Scene& scene = runner.scene();
  for (auto _ : state) {
    game.NewLevel();
    scene.FinishFrame();
    TrimDebugLog(state, scene);
  }
  state.counters["cells"] = static_cast<double>(levels.cellsForFilling);
}
BENCHMARK(BM_NewLevel44Cells)->Unit(benchmark::kMicrosecond);

}  // namespace
