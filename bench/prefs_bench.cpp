// The cost of one save: what the game pays each time it records progress. The file store
// figure is dominated by the two fsyncs, so it depends on the disk the data directory is on
// (TMPDIR chooses it here).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "engine/prefs.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

// A progress record about the size the game writes after a level: ~300 bytes of JSON.
std::string Record(int64_t n) {
  std::string record = R"({"level":)" + std::to_string(n % 500) +
                       R"(,"best_moves":)" + std::to_string(n % 97) +
                       R"(,"stars":3,"completed_at":"2024-06-11T10:20:30","path":")";
  record.append(300 - record.size() - 2, static_cast<char>('a' + n % 26));
  record += "\"}";
  return record;
}

void BM_FileStoreSetString(benchmark::State& state) {
  const qm::testing_support::ScratchDir dir(std::nothrow, "qm_prefs_bench");
  if (dir.path().empty()) {
    state.SkipWithError(dir.error().c_str());
    return;
  }
  auto store = qm::OpenFilePreferenceStore(dir.path());
  // A few other keys, as a player's store would hold, so each save rewrites more than one.
  for (int i = 0; i < 5; ++i) store->SetString("level." + std::to_string(i), Record(i));
  int64_t n = 0;
  for (auto _ : state) {
    if (!store->SetString("progress", Record(n++))) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileStoreSetString)->Unit(benchmark::kMicrosecond);

void BM_MemoryStoreSetString(benchmark::State& state) {
  qm::MemoryPreferenceStore store;
  for (int i = 0; i < 5; ++i) store.SetString("level." + std::to_string(i), Record(i));
  const std::string records[2] = {Record(1), Record(2)};
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.SetString("progress", records[n++ & 1]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryStoreSetString);

}  // namespace
