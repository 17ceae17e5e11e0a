// The desktop renderer's share of a frame: drawing a level in play, with its line half
// drawn, at a phone's full 1080 x 1920, with SDL's software renderer (the slowest target
// the window can fall back to; a GPU renderer only does less of this work on the CPU).
#include <benchmark/benchmark.h>

#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "app/scenario_runner.hpp"
#include "levels/level_manager.hpp"
#include "platform/sdl/desktop.hpp"

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void Must(qm::ScenarioRunner& runner, const std::string& line) {
  std::string error;
  if (!runner.Execute(line, &error)) throw std::runtime_error(line + ": " + error);
}

void BM_DrawLevelFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::string why;
  auto target = qm::OffscreenRenderer::Create(width, height, &why);
  if (!target) {
    state.SkipWithError(why.c_str());
    return;
  }
  NullBuffer buffer;
  std::ostream out(&buffer);
  qm::ScenarioRunner runner(out);
  // A level of 44 cells (the catalogue's largest kind), its line drawn over half of them.
  Must(runner,
       "prefs data {\"currentLevel\":900,\"coins\":0,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
       "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
       "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}");
  Must(runner, "tap TapPlay");
  const auto solution = qm::LevelManager::instance()->GetPath();
  for (size_t i = 0; i < solution.size() / 2; ++i)
    Must(runner, std::string("touch ") + (i == 0 ? "began " : "moved ") +
                     std::to_string(static_cast<int>(solution[i].x)) + " " +
                     std::to_string(static_cast<int>(solution[i].y)));
  for (auto _ : state) target->Draw(runner.scene());
  state.counters["cells"] = static_cast<double>(solution.size());
}
BENCHMARK(BM_DrawLevelFrame)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);

}  // namespace
