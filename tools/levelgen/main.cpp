// levelgen: finds the authored levels, proves each has one solution, and writes the
// compiled-in level data and the report on it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <span>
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

// Measures on the steady clock, so a change of the system time during a long run cannot distort
// the seconds shown.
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
    // Each increment hands an index to one thread only, so no item is run twice or skipped, and a
    // thread that finishes early takes the next item. `work` must not throw: an exception that
    // leaves a thread ends the process before main can catch it.
    for (std::size_t i = next++; i < count; i = next++) {
      work(i);
      const std::size_t finished = ++done;
      // The lock is only tried, so a thread that finds another one printing goes on with its work
      // instead of waiting. Holding it also guards `lastPrint`.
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
  // The last item's own progress line is lost if another thread held the lock just then, so the
  // full count is printed once more after the join.
  std::fprintf(stderr, "\rlevelgen: %s %zu/%zu  (%.1f s)   \n", label.c_str(), count, count, SecondsSince(start));
}

// Binary mode writes line ends as they stand in `text`, so one seed gives the same bytes on each
// platform.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  // A stream that failed to open ignores the write and still tests false here, so a bad path is
  // reported too.
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Works in rounds: run the open tasks, add their boards to the pools, then choose levels for all
// classes again from the start. A class that falls short queues more draws for the next round, and
// the loop ends when none does. The result depends on the seed but not on `threads`.
Catalogue Generate(std::uint64_t seed, int threads, Clock::time_point start) {
  const std::vector<LevelClass> classes = PlanClasses();
  std::vector<std::vector<Candidate>> pools(classes.size());
  std::vector<std::vector<Candidate>> chosen(classes.size());
  // The next unused slot of each class. Later rounds go on from here, since drawing a slot again
  // would only give the same boards again.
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
    // One entry per task, written only by the thread that runs it, so no lock is needed.
    std::vector<std::vector<Candidate>> found(tasks.size());
    ParallelFor(tasks.size(), threads, round == 1 ? "searching boards" : "searching more boards", start,
                [&](std::size_t i) {
                  found[i] = RunTask(classes[static_cast<size_t>(tasks[i].classIndex)], tasks[i], seed);
                });
    // Pools are filled in task order, which is fixed, whatever order the tasks ran in.
    std::vector<size_t> order(tasks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // `tasks` was sorted by length to spread the work. This puts the results back by class, then
    // by rank or slot.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::make_tuple(tasks[a].classIndex, tasks[a].firstRank, tasks[a].slot) <
             std::make_tuple(tasks[b].classIndex, tasks[b].firstRank, tasks[b].slot);
    });
    for (const size_t i : order) {
      auto& pool = pools[static_cast<size_t>(tasks[i].classIndex)];
      pool.insert(pool.end(), found[i].begin(), found[i].end());
    }
    // The tasks have been used up; only classes that fall short below refill the list, and an
    // empty list ends the rounds.
    tasks.clear();
    // Choose afresh, class after class, as later classes must avoid the shapes earlier
    // ones took. Classes of long ranges go first in level order, each bounded below by the
    // median choices of the range before it; the ranges of a single level then fit
    // between their neighbours, so the median by range never falls.
    std::map<std::tuple<int, int, int, int, int>, ShapeBook> books;
    // Classes with the same box and length share one book and so avoid each other's shapes. A
    // missing book is created empty, and references to books stay valid while others are added, as
    // std::map does not move its elements.
    const auto bookFor = [&books](const Box& box, int length) -> ShapeBook& {
      return books[{box.minColumn, box.maxColumn, box.minRow, box.maxRow, length}];
    };
    // The hand-drawn shapes go in before any choice, so that a generated level does not take one
    // of them while new shapes last.
    for (const FixedLevel& f : FixedLevels()) {
      const LevelRange& range = RangeOf(f.level);
      bookFor(range.box, range.length).Add(f.path, range.box);
    }
    // True when each level of the class is a range of its own, such as 384, which stands between
    // 326 to 383 and 385 to 450.
    const auto ofSingleLevels = [](const LevelClass& c) {
      return std::all_of(c.levels.begin(), c.levels.end(), [](int n) {
        const LevelRange& r = RangeOf(n);
        return r.first == r.last;
      });
    };
    std::vector<size_t> classOrder;
    for (const bool single : {false, true}) {
      for (size_t c = 0; c < classes.size(); ++c) {
        if (ofSingleLevels(classes[c]) == single) classOrder.push_back(c);
      }
    }
    ChoiceCurve curve;
    for (const size_t c : classOrder) {
      const LevelClass& levelClass = classes[c];
      ShapeBook& book = bookFor(levelClass.box, levelClass.length);
      bool floorMet = true;
      chosen[c].clear();
      if (!ofSingleLevels(levelClass)) {
        const int first = levelClass.levels.front();
        const LevelRange& range = RangeOf(first);
        // Counts the whole range, hand-drawn levels and copies included. For 452 to 550 that is
        // 99, so 99 - 98 / 2 = 50 picks must reach the floor. At most 49 levels can then lie below
        // it, and the median, the 50th in ascending order, does not.
        const int inRange = range.last - range.first + 1;
        ChoiceRule rule;
        rule.least = first > kLastFreeLevel ? 1 : 0;
        rule.floor = curve.FloorBefore(first);
        // A target can only raise the floor: the range from 452 gets at least 8, or more if the
        // range before it already has a higher median.
        for (const ChoiceTarget& target : kChoiceTargets) {
          if (target.firstLevel == range.first) rule.floor = std::max(rule.floor, target.median);
        }
        // Enough picks at the floor hold the median there whatever the range's other
        // levels (hand-drawn ones, repeats) turn out to be.
        rule.atFloor = inRange - (inRange - 1) / 2;
        Chosen pick = Choose(levelClass, pools[c], seed, book, rule);
        floorMet = pick.floorMet;
        chosen[c] = std::move(pick.picks);
      } else {
        // Each level is chosen alone because its bounds come from its own neighbours. All draw on
        // the same pool, and the shared book keeps them apart.
        for (const int level : levelClass.levels) {
          LevelClass one = levelClass;
          one.levels = {level};
          const int least = level > kLastFreeLevel ? 1 : 0;
          const int low = std::max(least, curve.FloorBefore(level));
          const int high = curve.CeilingAfter(level).value_or(std::numeric_limits<int>::max());
          // Between the neighbours if the pool allows, else at least not below the
          // range before.
          Chosen pick;
          for (const ChoiceRule rule : {ChoiceRule{low, high, 0, 0}, ChoiceRule{low, std::numeric_limits<int>::max(), 0, 0},
                                        ChoiceRule{least, std::numeric_limits<int>::max(), 0, 0}}) {
            pick = Choose(one, pools[c], seed, book, rule);
            if (!pick.picks.empty()) break;
            // Set as soon as one rule finds nothing, even if a looser one then succeeds, so that a
            // sampled class still draws more boards in the hope of a pick within the bounds.
            floorMet = false;
          }
          // Picks are matched to levels by index, so a level without a pick must end the loop;
          // skipping it would shift the later picks onto the wrong levels.
          if (pick.picks.empty()) break;
          chosen[c].push_back(pick.picks.front());
          curve.Place(level, pick.picks.front().choices);
        }
      }
      // Later classes read their bounds from the curve, so picks are placed before the next class
      // is handled. The count is that of the picks, which may be fewer than the levels.
      for (size_t i = 0; i < chosen[c].size(); ++i) curve.Place(levelClass.levels[i], chosen[c][i].choices);
      const size_t missing = levelClass.levels.size() - chosen[c].size();
      if (missing == 0 && floorMet) continue;
      // More drawing cannot help an exhaustive class, whose pool already holds all its boards, and
      // sampled classes stop after eight rounds. An unmet floor is then accepted, but a level
      // without a board is an error.
      if (levelClass.exhaustive || round >= 8) {
        if (missing == 0) continue;  // the closing check tells whether the curve still holds
        throw std::runtime_error("too few boards for the " + std::to_string(levelClass.length) +
                                 "-cell levels from " + std::to_string(levelClass.levels.front()));
      }
      // Three missing boards with the floor met ask for 2 * 3 + 4 = 10 more slots. An unmet floor
      // adds one per level of the class, so the request is never zero.
      const int extra = static_cast<int>(2 * missing + 4 + (floorMet ? 0 : levelClass.levels.size()));
      const auto more = TasksFor(classes, static_cast<int>(c), slotsDrawn[c], extra);
      slotsDrawn[c] += extra;
      tasks.insert(tasks.end(), more.begin(), more.end());
    }
  }

  // One entry more than there are levels, so that a level's number is its index.
  Catalogue levels(static_cast<size_t>(kLevelCount + 1));
  for (const FixedLevel& f : FixedLevels()) levels[static_cast<size_t>(f.level)].assign(f.path.begin(), f.path.end());
  for (size_t c = 0; c < classes.size(); ++c) {
    for (size_t i = 0; i < classes[c].levels.size(); ++i) {
      // The index is in range because the rounds end only once each class has a pick for each of
      // its levels.
      levels[static_cast<size_t>(classes[c].levels[i])] = chosen[c][i].path;
    }
  }
  // Copies come last, when their originals are filled in. No copy is the original of another pair,
  // so the order of the pairs does not matter.
  for (const IdenticalPair& pair : kIdenticalPairs) {
    levels[static_cast<size_t>(pair.copy)] = levels[static_cast<size_t>(pair.original)];
  }
  return levels;
}

// `line` is the stored solution in the order it is played.
PlayStats Measure(const Board& board, std::span<const std::int32_t> line, std::int64_t limit) {
  const std::int32_t start = line.front();
  PlayStats stats;
  stats.choices = board.Choices(line).choices;
  stats.solutions = board.Count(start, limit).count;
  // A count that just reaches the limit is also marked as capped, as the search did not look for
  // more.
  stats.solutionsCapped = stats.solutions >= limit;
  const SearchEffort effort = board.Effort(start, kEffortCap);
  stats.effort = effort.deadEnds;
  stats.effortCapped = effort.capped;
  return stats;
}

// Nothing is written until the whole catalogue has passed its check, so a failed check leaves
// existing files as they were. Returns 0 on success and 1 on a broken rule; other failures are
// thrown to main.
int Run(int argc, char** argv) {
  CLI::App app{"Finds Quillmarch's authored levels and writes them as C++ data."};
  std::string outPath;
  std::string reportPath;
  std::string picturePath;
  std::uint64_t seed = kDefaultSeed;
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  app.add_option("--out", outPath, "where to write the level data (game/levels/authored_levels.cpp)");
  app.add_option("--report", reportPath, "where to write the report (docs/levels.md)");
  app.add_option("--picture", picturePath, "where to write the difficulty curve (docs/levels-curve.svg)");
  app.add_option("--seed", seed, "seed of the whole run; the same seed gives the same files");
  app.add_option("--threads", threads, "threads to search with (does not change the result)")
      ->check(CLI::PositiveNumber);
  // Returns from Run at once on a bad option or on --help, with the exit code that CLI11 gives.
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
  // Items count from 0 and levels from 1, so item 0 measures level 1 and entry 0 of `stats` keeps
  // its defaults.
  ParallelFor(kLevelCount, threads, "measuring levels", start, [&](std::size_t i) {
    const auto& path = levels[i + 1];
    const Board board(path);
    const std::vector<std::int32_t> backwards(path.rbegin(), path.rend());
    // A limit of 2 is enough to tell a unique solution from several. Backwards there may be very
    // many, so that count gets the larger cap.
    stats[i + 1].forward = Measure(board, path, 2);
    stats[i + 1].reversed = Measure(board, backwards, kReverseSolutionCap);
  });

  // Each output is optional; with no path given, the run only searches, checks and measures.
  if (!outPath.empty()) WriteFile(outPath, AuthoredLevelsSource(levels, seed));
  if (!reportPath.empty()) WriteFile(reportPath, Report(levels, stats, seed));
  if (!picturePath.empty()) WriteFile(picturePath, CurvePicture(stats));
  std::fprintf(stderr, "levelgen: done in %.1f s on %d threads\n", SecondsSince(start), threads);
  return 0;
}

}  // namespace
}  // namespace qm::levelgen

// Turns errors thrown by the search or by a failed write into one message and exit code 1.
int main(int argc, char** argv) {
  try {
    return qm::levelgen::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "levelgen: %s\n", e.what());
    return 1;
  }
}
