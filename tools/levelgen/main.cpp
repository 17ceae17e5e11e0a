// levelgen: finds the authored levels, proves each has one solution, and writes the
// compiled-in level data and the report on it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tools/levelgen/generator.hpp"
#include "tools/levelgen/output.hpp"
#include "tools/levelgen/plan.hpp"
#include "tools/levelgen/solver.hpp"

namespace qm::levelgen {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs work(i) for i in [0, count) on `threads` threads. Results must go to slots owned
// by i, so that nothing depends on which thread took which item.
void ParallelFor(std::size_t count, int threads, const std::string& label, Clock::time_point start,
                 const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex printing;
  auto lastPrint = Clock::now();
  const auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      work(i);
      const std::size_t finished = ++done;
      std::unique_lock lock(printing, std::try_to_lock);
      if (lock && (finished == count || Clock::now() - lastPrint > std::chrono::milliseconds(250))) {
        lastPrint = Clock::now();
        std::fprintf(stderr, "\rlevelgen: %s %zu/%zu  (%.1f s)   ", label.c_str(), finished, count,
                     SecondsSince(start));
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& thread : pool) thread.join();
  std::fprintf(stderr, "\rlevelgen: %s %zu/%zu  (%.1f s)   \n", label.c_str(), count, count, SecondsSince(start));
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

Catalogue Generate(std::uint64_t seed, int threads, Clock::time_point start) {
  const std::vector<LevelClass> classes = PlanClasses();
  std::vector<std::vector<Candidate>> pools(classes.size());
  std::vector<std::vector<Candidate>> chosen(classes.size());
  std::vector<int> slotsDrawn(classes.size(), 0);
  std::vector<SearchTask> tasks;
  for (size_t c = 0; c < classes.size(); ++c) {
    const auto more = TasksFor(classes, static_cast<int>(c), 0, classes[c].poolSize);
    tasks.insert(tasks.end(), more.begin(), more.end());
    slotsDrawn[c] = classes[c].poolSize;
  }

  for (int round = 1; !tasks.empty(); ++round) {
    // The costliest work first, so no long search is left to run alone at the end.
    std::stable_sort(tasks.begin(), tasks.end(), [&](const SearchTask& a, const SearchTask& b) {
      return classes[static_cast<size_t>(a.classIndex)].length > classes[static_cast<size_t>(b.classIndex)].length;
    });
    std::vector<std::vector<Candidate>> found(tasks.size());
    ParallelFor(tasks.size(), threads, round == 1 ? "searching boards" : "searching more boards", start,
                [&](std::size_t i) {
                  found[i] = RunTask(classes[static_cast<size_t>(tasks[i].classIndex)], tasks[i], seed);
                });
    // Pools are filled in task order, which is fixed, whatever order the tasks ran in.
    std::vector<size_t> order(tasks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::make_tuple(tasks[a].classIndex, tasks[a].firstRank, tasks[a].slot) <
             std::make_tuple(tasks[b].classIndex, tasks[b].firstRank, tasks[b].slot);
    });
    for (const size_t i : order) {
      auto& pool = pools[static_cast<size_t>(tasks[i].classIndex)];
      pool.insert(pool.end(), found[i].begin(), found[i].end());
    }
    tasks.clear();

    // Choose afresh, class after class in level order, as later classes must avoid the
    // shapes earlier ones took.
    std::map<std::tuple<int, int, int, int, int>, ShapeBook> books;
    const auto bookFor = [&books](const Box& box, int length) -> ShapeBook& {
      return books[{box.minColumn, box.maxColumn, box.minRow, box.maxRow, length}];
    };
    for (const FixedLevel& f : FixedLevels()) {
      const LevelRange& range = RangeOf(f.level);
      bookFor(range.box, range.length).Add(f.path, range.box);
    }
    for (size_t c = 0; c < classes.size(); ++c) {
      const LevelClass& levelClass = classes[c];
      chosen[c] = Choose(levelClass, pools[c], seed, bookFor(levelClass.box, levelClass.length));
      const size_t missing = levelClass.levels.size() - chosen[c].size();
      if (missing == 0) continue;
      if (levelClass.exhaustive || round >= 8) {
        throw std::runtime_error("too few boards for the " + std::to_string(levelClass.length) +
                                 "-cell levels from " + std::to_string(levelClass.levels.front()));
      }
      const int extra = static_cast<int>(2 * missing + 4);
      const auto more = TasksFor(classes, static_cast<int>(c), slotsDrawn[c], extra);
      slotsDrawn[c] += extra;
      tasks.insert(tasks.end(), more.begin(), more.end());
    }
  }

  Catalogue levels(static_cast<size_t>(kLevelCount + 1));
  for (const FixedLevel& f : FixedLevels()) levels[static_cast<size_t>(f.level)].assign(f.path.begin(), f.path.end());
  for (size_t c = 0; c < classes.size(); ++c) {
    for (size_t i = 0; i < classes[c].levels.size(); ++i) {
      levels[static_cast<size_t>(classes[c].levels[i])] = chosen[c][i].path;
    }
  }
  for (const IdenticalPair& pair : kIdenticalPairs) {
    levels[static_cast<size_t>(pair.copy)] = levels[static_cast<size_t>(pair.original)];
  }
  return levels;
}

PlayStats Measure(const Board& board, std::int32_t start, std::int64_t limit) {
  PlayStats stats;
  stats.solutions = board.Count(start, limit).count;
  stats.solutionsCapped = stats.solutions >= limit;
  const SearchEffort effort = board.Effort(start, kEffortCap);
  stats.effort = effort.deadEnds;
  stats.effortCapped = effort.capped;
  return stats;
}

int Run(int argc, char** argv) {
  CLI::App app{"Finds Quillmarch's authored levels and writes them as C++ data."};
  std::string outPath;
  std::string reportPath;
  std::uint64_t seed = kDefaultSeed;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  app.add_option("--out", outPath, "where to write the level data (levels/authored_levels.cpp)");
  app.add_option("--report", reportPath, "where to write the report (docs/levels.md)");
  app.add_option("--seed", seed, "seed of the whole run; the same seed gives the same files");
  app.add_option("--threads", threads, "threads to search with (does not change the result)")
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);

  const auto start = Clock::now();
  std::fprintf(stderr, "levelgen: seed %#llx, %d threads\n", static_cast<unsigned long long>(seed), threads);
  const Catalogue levels = Generate(seed, threads, start);

  const std::vector<std::string> problems = CheckCatalogue(levels);
  for (const auto& p : problems) std::fprintf(stderr, "levelgen: %s\n", p.c_str());
  if (!problems.empty()) {
    std::fprintf(stderr, "levelgen: the catalogue breaks its rules; nothing written\n");
    return 1;
  }

  std::vector<LevelStats> stats(static_cast<size_t>(kLevelCount + 1));
  ParallelFor(kLevelCount, threads, "measuring levels", start, [&](std::size_t i) {
    const auto& path = levels[i + 1];
    const Board board(path);
    stats[i + 1].forward = Measure(board, path.front(), 2);
    stats[i + 1].reversed = Measure(board, path.back(), kReverseSolutionCap);
  });

  if (!outPath.empty()) WriteFile(outPath, AuthoredLevelsSource(levels, seed));
  if (!reportPath.empty()) WriteFile(reportPath, Report(levels, stats, seed));
  std::fprintf(stderr, "levelgen: done in %.1f s on %d threads\n", SecondsSince(start), threads);
  return 0;
}

}  // namespace
}  // namespace qm::levelgen

int main(int argc, char** argv) {
  try {
    return qm::levelgen::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "levelgen: %s\n", e.what());
    return 1;
  }
}
