// The desktop renderer's share of a frame, at a phone's full 1080 x 1920 and at the
// window's 540 x 960, with SDL's software renderer (what the window uses): a level of 44
// cells in play, its line drawn over half of them. Three kinds of frame:
//  - Repaint: the whole picture painted (the first frame, a resize, a panel over it all);
//  - LineStep: the line one cell longer than in the frame before, as while drawing;
//  - Unchanged: nothing moved since the frame before;
//  - WinMoment: a frame of the win's moment (its first 1.5 s, frame by frame: the light
//    along the whole line, the panel coming up, the coins flying, the counter rolling);
//  - NewBoard: the frame that first shows a level (its cells painted and composed).
// See docs/performance.md for the figures and how they were taken.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/levels/level_manager.hpp"
#include "backends/sdl/desktop.hpp"
#include "tests/support/null_stream.hpp"
#include "game/art/game_art.hpp"

namespace {

void Must(qm::ScenarioRunner& runner, const std::string& line) {
  std::string error;
  if (!runner.Execute(line, &error)) throw std::runtime_error(line + ": " + error);
}

// A level of 44 cells (the catalogue's largest kind), its line drawn over `cells` of them.
struct Level {
  qm::testing_support::NullStream out;
  qm::ScenarioRunner runner{out};
  size_t size = 0;

  explicit Level(size_t cells, int number = 900) {
    Must(runner,
         "prefs data {\"currentLevel\":" + std::to_string(number) + ",\"coins\":0,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
         "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
         "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}");
    Must(runner, "tap TapPlay");
    const auto solution = qm::LevelManager::instance()->GetPath();
    size = solution.size();
    for (size_t i = 0; i < cells && i < solution.size(); ++i)
      Must(runner, std::string("touch ") + (i == 0 ? "began " : "moved ") +
                       std::to_string(static_cast<int>(solution[i].x)) + " " +
                       std::to_string(static_cast<int>(solution[i].y)));
  }
};

std::unique_ptr<qm::OffscreenRenderer> Target(benchmark::State& state) {
  std::string why;
  auto target = qm::OffscreenRenderer::Create(qm::looks::Art(), static_cast<int>(state.range(0)),
                                              static_cast<int>(state.range(1)), &why);
  if (!target) state.SkipWithError(why.c_str());
  return target;
}

void Report(benchmark::State& state, const qm::OffscreenRenderer& target, size_t cells) {
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["painted_px"] = static_cast<double>(target.LastFrame().pixels);
}

void BM_Repaint(benchmark::State& state) {
  auto target = Target(state);
  if (!target) return;
  Level level(22);
  target->Draw(level.runner.scene());  // pictures and texts made once, as in a running game
  for (auto _ : state) {
    target->Invalidate();
    target->Draw(level.runner.scene());
  }
  Report(state, *target, level.size);
}

void BM_LineStep(benchmark::State& state) {
  auto target = Target(state);
  if (!target) return;
  // The pen goes one cell on and back again, so every frame shows the line a cell longer
  // or shorter than the one before, with the head, the progress bar and the rest that go
  // with it. Only the drawing is timed; the game's own frame is in game_bench.
  Level level(22);
  const auto solution = qm::LevelManager::instance()->GetPath();
  auto square = [&](size_t i) {
    return std::to_string(static_cast<int>(solution[i].x)) + " " + std::to_string(static_cast<int>(solution[i].y));
  };
  const std::string on = "touch moved " + square(22), back = "touch moved " + square(21);
  target->Draw(level.runner.scene());
  bool longer = false;
  for (auto _ : state) {
    state.PauseTiming();
    longer = !longer;
    Must(level.runner, longer ? on : back);
    state.ResumeTiming();
    target->Draw(level.runner.scene());
  }
  Report(state, *target, level.size);
}

void BM_Unchanged(benchmark::State& state) {
  auto target = Target(state);
  if (!target) return;
  Level level(22);
  target->Draw(level.runner.scene());
  for (auto _ : state) target->Draw(level.runner.scene());
  Report(state, *target, level.size);
}

void BM_WinMoment(benchmark::State& state) {
  auto target = Target(state);
  if (!target) return;
  constexpr int kFrames = 90;
  std::unique_ptr<Level> level;
  int frame = kFrames;
  for (auto _ : state) {
    state.PauseTiming();
    if (frame == kFrames) {
      // The level drawn again up to its last cell, which wins it, as a player would.
      level.reset();  // one scene at a time, so the managers are found
      level = std::make_unique<Level>(44);
      target->Draw(level->runner.scene());
      frame = 0;
    }
    Must(level->runner, "frames 1");
    ++frame;
    state.ResumeTiming();
    target->Draw(level->runner.scene());
  }
  Report(state, *target, level ? level->size : 0);
}

// The frame that first shows a level's board (a level not shown before, from 601 on,
// each in a new scene, drawn by one renderer): its cells painted and composed with the sky.
void BM_NewBoard(benchmark::State& state) {
  auto target = Target(state);
  if (!target) return;
  std::unique_ptr<Level> level;
  int number = 600;
  for (auto _ : state) {
    state.PauseTiming();
    level.reset();
    number = number < 1000 ? number + 1 : 601;
    level = std::make_unique<Level>(0, number);
    state.ResumeTiming();
    target->Draw(level->runner.scene());
  }
  Report(state, *target, level ? level->size : 0);
}

// The same frame after a session of 5,000 levels in one scene: the debug log then holds
// some 15,000 lines (15,600 objects in the scene), hidden, which a frame must not pay for.
void BM_UnchangedLateInASession(benchmark::State& state) {
  auto target = Target(state);
  if (!target) return;
  qm::testing_support::NullStream out;
  qm::ScenarioRunner runner{out};
  Must(runner, "tap TapPlay");
  for (int i = 0; i < 5000; ++i) {
    Must(runner, "solve");
    Must(runner, "tap TapNextLevel");
  }
  target->Draw(runner.scene());
  for (auto _ : state) target->Draw(runner.scene());
  // The same counters as the other cases: the CSV the table reads wants one set of columns.
  Report(state, *target, qm::LevelManager::instance()->GetPath().size());
}

BENCHMARK(BM_Repaint)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineStep)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unchanged)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinMoment)->Args({1080, 1920})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewBoard)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedLateInASession)->Args({1080, 1920})->Unit(benchmark::kMillisecond);

}  // namespace
