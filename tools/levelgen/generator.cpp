/*
 * Searches for boards that can be filled by exactly one line from their start, and picks which of
 * them become levels. PlanClasses groups the levels to be filled, TasksFor cuts a group into
 * independent tasks, and RunTask turns a task into candidates, either by trying every set of holes
 * or by seeded random draws. Choose then takes a group's boards from the pooled candidates. It
 * records them in a ShapeBook, which must be shared between groups to keep boards from repeating,
 * so the order in which groups are chosen affects the result. ChoiceCurve holds the choices of
 * levels already placed and derives bounds from the neighbouring ranges.
 */
#include "tools/levelgen/generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "tools/levelgen/random.hpp"
#include "tools/levelgen/solver.hpp"

namespace qm::levelgen {
namespace {

// Above this many (hole sets x cells squared), a class is sampled instead of tried in
// full; below it the full search costs seconds and finds the very hardest boards.
constexpr double kExhaustiveBudget = 1e8;
// Hole sets per exhaustive task. It changes only how the work is cut up, not which boards are
// found.
constexpr std::uint64_t kChunkSize = 2000;
// Draws a sampled slot makes before it gives up; in practice it needs a few dozen.
constexpr int kMaxDraws = 2'000'000;
// How many candidates a sampled range draws per level it has to fill; the range keeps
// the hardest. Up to level 250 that is the top third. The last stretch (levels 251 to
// 550, 43 and 44 cells) is tuned as one so that its median effort keeps rising: its
// first two ranges keep the top two thirds, the next the top third, and the closing
// range, though a cell shorter, the top sixteenth. Its two single shorter levels draw
// a fixed pool each.
struct PoolRule {
  // Compared for equality with the first level of a range, so a number from inside a range would
  // match nothing and leave that range on the default.
  int firstLevel;
  double perLevel;
};
constexpr PoolRule kPoolRules[] = {
    {81, 3.0}, {151, 3.0}, {231, 3.0}, {251, 1.5}, {326, 1.5},
    {384, 250.0}, {385, 3.0}, {451, 250.0}, {452, 16.0},
};
constexpr double kDefaultPerLevel = 3.0;

// Multiplying before dividing keeps every division exact, since after step i the result is itself
// a binomial. For 5 over 2 it goes 1, 4, then 4 * 5 / 2 = 10. The product before the division has
// to fit in 64 bits.
std::uint64_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  std::uint64_t result = 1;
  for (int i = 1; i <= k; ++i) result = result * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  return result;
}

// Squares come row by row in ascending order, both ends of the box included. Hole positions and
// ranks in RunTask are indices into this order.
std::vector<std::int32_t> BoxSquares(const Box& box) {
  std::vector<std::int32_t> squares;
  for (int row = box.minRow; row <= box.maxRow; ++row) {
    for (int column = box.minColumn; column <= box.maxColumn; ++column) {
      squares.push_back(row * kBoardSide + column);
    }
  }
  return squares;
}

// The cells of the box's squares that are not holes; `isHole` is indexed like squares.
std::vector<std::int32_t> CellsWithout(const std::vector<std::int32_t>& squares,
                                       const std::vector<char>& isHole) {
  std::vector<std::int32_t> cells;
  for (size_t i = 0; i < squares.size(); ++i) {
    if (!isHole[i]) cells.push_back(squares[i]);
  }
  return cells;
}

// A line alternates the colours of the checkerboard, so their counts differ by at most
// one; most random boards fail this before any search.
bool ColoursBalance(std::span<const std::int32_t> cells) {
  int even = 0;
  // Stepping to a side neighbour changes column plus row by one, and with it the colour. Seven
  // cells split 4 and 3 pass; 5 and 2 do not.
  for (const std::int32_t c : cells) even += ((c % kBoardSide + c / kBoardSide) % 2 == 0) ? 1 : 0;
  const int odd = static_cast<int>(cells.size()) - even;
  return even - odd <= 1 && odd - even <= 1;
}

// The cheap tests run first because the search for a start is by far the dearest step.
std::optional<Candidate> Consider(const LevelClass& levelClass, std::span<const std::int32_t> cells) {
  if (!HasExactBox(cells, levelClass.box)) return std::nullopt;
  if (levelClass.wantsEnclosedHole && !HasEnclosedHole(cells, levelClass.box)) return std::nullopt;
  if (!ColoursBalance(cells)) return std::nullopt;
  return BestUniqueStart(cells);
}

// Folds the cells in path order, so two lines over the same cells are told apart. Choose uses it
// to settle equal efforts.
std::uint64_t PathHash(std::span<const std::int32_t> path) {
  std::uint64_t h = 0x1234567ULL;
  for (const std::int32_t c : path) h = Mix(h ^ static_cast<std::uint64_t>(c));
  return h;
}

// Brings every line over the same cells to one form, which is what ShapeBook compares.
std::vector<std::int32_t> SortedCells(std::span<const std::int32_t> cells) {
  std::vector<std::int32_t> sorted(cells.begin(), cells.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

}  // namespace

double PoolFactor(int firstLevel) {
  for (const PoolRule& rule : kPoolRules) {
    if (rule.firstLevel == firstLevel) return rule.perLevel;
  }
  return kDefaultPerLevel;
}

// Part of the random seed in RunTask, so any change here changes every sampled board. The bounds
// are packed as decimal digits: columns 1 to 7 and rows 0 to 6 give 1706.
std::uint64_t LevelClass::Key() const {
  // Two classes of the same box and length differ in their first level.
  const int first = levels.empty() ? 0 : levels.front();
  return Mix(Mix(Mix(static_cast<std::uint64_t>(first)) ^ static_cast<std::uint64_t>(length)) ^
             static_cast<std::uint64_t>(box.minColumn * 1000 + box.maxColumn * 100 + box.minRow * 10 + box.maxRow));
}

// Keeps two records: the shape whichever way it is turned, and the exact cells. Choose needs both,
// as it may accept a mirror image but never the same cells twice.
void ShapeBook::Add(std::span<const std::int32_t> cells, const Box& box) {
  shapes.insert(ShapeKey(cells, box));
  cellSets.insert(SortedCells(cells));
}

// With an even count the lower of the two middle values is taken: 1, 2, 3, 4 gives index 1, so 2.
// There must be at least one value, because the size minus one would wrap round.
int LowerMedian(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

// -1 marks a level not placed yet. The extra element lets a level number be used directly as the
// index.
ChoiceCurve::ChoiceCurve() : choices_(static_cast<size_t>(kLevelCount + 1), -1) {
  for (const FixedLevel& f : FixedLevels()) Place(f.level, GradeChoices(f.path).choices);
}

// Copies are given their original's value here because PlanClasses leaves them out; without it a
// range holding a copy would never be complete enough for a median.
void ChoiceCurve::Place(int level, int choices) {
  choices_[static_cast<size_t>(level)] = choices;
  for (const IdenticalPair& pair : kIdenticalPairs) {
    if (pair.original == level) choices_[static_cast<size_t>(pair.copy)] = choices;
  }
}

// One unplaced level leaves the whole range without a median, so a half-filled range never sets a
// bound.
std::optional<int> ChoiceCurve::Median(const LevelRange& range) const {
  std::vector<int> values;
  for (int n = range.first; n <= range.last; ++n) {
    const int c = choices_[static_cast<size_t>(n)];
    if (c < 0) return std::nullopt;
    values.push_back(c);
  }
  return LowerMedian(std::move(values));
}

int ChoiceCurve::FloorBefore(int level) const {
  const LevelRange* here = &RangeOf(level);
  // The pointer walk relies on RangeOf returning an element of kRanges itself. Stepping back
  // inside the body keeps it from passing the first element.
  for (const LevelRange* r = here; r != kRanges.data();) {
    --r;
    if (const auto m = Median(*r)) return *m;
  }
  return 0;
}

// The level's own range is left out, as in FloorBefore. With no complete range behind it there is
// no ceiling at all, where the floor falls back to 0.
std::optional<int> ChoiceCurve::CeilingAfter(int level) const {
  for (const LevelRange* r = &RangeOf(level) + 1; r != kRanges.data() + kRanges.size(); ++r) {
    if (const auto m = Median(*r)) return m;
  }
  return std::nullopt;
}

std::vector<LevelClass> PlanClasses() {
  std::set<int> fixed;
  for (const FixedLevel& f : FixedLevels()) fixed.insert(f.level);
  std::set<int> copies;
  for (const IdenticalPair& pair : kIdenticalPairs) copies.insert(pair.copy);
  const auto exhaustive = [](const LevelRange& r) {
    const int holes = r.box.area() - r.length;
    // A 5 by 5 box with 22 cells has 2300 hole sets, times 484 about 1.1 million: searched in
    // full. A 6 by 6 box with 30 cells comes to about 1.75 billion and is sampled.
    return static_cast<double>(Binomial(r.box.area(), holes)) * r.length * r.length <= kExhaustiveBudget;
  };

  std::vector<LevelClass> classes;
  for (const LevelRange& range : kRanges) {
    LevelClass* target = nullptr;
    if (exhaustive(range)) {
      // Exhaustive ranges with the same box and length would find the same boards, so they share
      // one class and one search. Sampled ranges each keep their own.
      for (LevelClass& c : classes) {
        if (c.exhaustive && c.box == range.box && c.length == range.length) target = &c;
      }
    }
    if (target == nullptr) {
      LevelClass c;
      c.box = range.box;
      c.length = range.length;
      c.exhaustive = exhaustive(range);
      c.wantsEnclosedHole = c.box.width() >= 5 && c.box.height() >= 5;
      classes.push_back(c);
      // Taken after the push, which may move the elements.
      target = &classes.back();
    }
    for (int level = range.first; level <= range.last; ++level) {
      if (fixed.count(level) == 0 && copies.count(level) == 0) target->levels.push_back(level);
    }
    if (!target->exhaustive) {
      // Looked up by the range's first level, even when that level is fixed and missing from the
      // list. Seven levels at 1.5 give 10.5, rounded up to 11.
      const double pool = std::ceil(static_cast<double>(target->levels.size()) * PoolFactor(range.first));
      target->poolSize = static_cast<int>(pool);
    }
  }
  // Done before the list is returned, so the class indices in the tasks refer to the shortened
  // list.
  std::erase_if(classes, [](const LevelClass& c) { return c.levels.empty(); });
  return classes;
}

// The slot arguments count only for a sampled class, where a later call with higher slots draws
// further candidates. An exhaustive class always gets its full set of chunks.
std::vector<SearchTask> TasksFor(std::span<const LevelClass> classes, int classIndex,
                                 int firstSlot, int slotCount) {
  const LevelClass& c = classes[static_cast<size_t>(classIndex)];
  std::vector<SearchTask> tasks;
  if (c.levels.empty()) return tasks;
  if (c.exhaustive) {
    const std::uint64_t total = Binomial(c.box.area(), c.holes());
    // A total of 4500 gives chunks starting at 0, 2000 and 4000, the last with 500 sets.
    for (std::uint64_t first = 0; first < total; first += kChunkSize) {
      SearchTask t;
      t.classIndex = classIndex;
      t.exhaustive = true;
      t.firstRank = first;
      t.rankCount = std::min(kChunkSize, total - first);
      tasks.push_back(t);
    }
  } else {
    for (int slot = firstSlot; slot < firstSlot + slotCount; ++slot) {
      SearchTask t;
      t.classIndex = classIndex;
      t.slot = slot;
      tasks.push_back(t);
    }
  }
  return tasks;
}

// An exhaustive task returns every board that passes, a sampled one at most a single board. The
// result depends only on the arguments, so tasks may run in any order.
std::vector<Candidate> RunTask(const LevelClass& levelClass, const SearchTask& task,
                               std::uint64_t seed) {
  const std::vector<std::int32_t> squares = BoxSquares(levelClass.box);
  const int n = static_cast<int>(squares.size());
  const int k = levelClass.holes();
  std::vector<Candidate> found;
  std::vector<char> isHole(squares.size(), 0);

  if (task.exhaustive) {
    // Hole sets in lexicographic order of square positions, starting at the chunk's rank.
    std::vector<int> holes(static_cast<size_t>(k));
    std::uint64_t rank = task.firstRank;
    int x = 0;
    for (int i = 0; i < k; ++i) {
      // The binomial counts the sets whose next hole is x; while the rank lies beyond them, they
      // are skipped. With 5 squares, 2 holes and rank 5, the four sets starting with 0 go, leaving
      // rank 1, and the holes become 1 and 3.
      while (Binomial(n - x - 1, k - i - 1) <= rank) {
        rank -= Binomial(n - x - 1, k - i - 1);
        ++x;
      }
      holes[static_cast<size_t>(i)] = x++;
    }
    for (std::uint64_t step = 0; step < task.rankCount; ++step) {
      std::fill(isHole.begin(), isHole.end(), 0);
      for (const int h : holes) isHole[static_cast<size_t>(h)] = 1;
      const std::vector<std::int32_t> cells = CellsWithout(squares, isHole);
      if (auto candidate = Consider(levelClass, cells)) found.push_back(std::move(*candidate));
      // Finds the rightmost hole that can still move, steps it on and packs the later ones behind
      // it. With 5 squares, 1 and 4 are followed by 2 and 3.
      int i = k - 1;
      while (i >= 0 && holes[static_cast<size_t>(i)] == n - k + i) --i;
      // No hole can move: this was the last set. Without holes it ends here after the full box has
      // been tried.
      if (i < 0) break;
      ++holes[static_cast<size_t>(i)];
      for (int j = i + 1; j < k; ++j) holes[static_cast<size_t>(j)] = holes[static_cast<size_t>(j - 1)] + 1;
    }
    return found;
  }

  // Seeded by the run, the class and the slot alone, so a slot draws the same board whatever else
  // has run.
  Random random(Mix(seed ^ Mix(levelClass.Key() ^ Mix(static_cast<std::uint64_t>(task.slot)))));
  std::vector<int> order(squares.size());
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::fill(isHole.begin(), isHole.end(), 0);
    for (int i = 0; i < k; ++i) {  // the first k of a partial shuffle
      // j is never below i, so a square already made a hole cannot be drawn again.
      const int j = i + static_cast<int>(random.Below(static_cast<std::uint32_t>(n - i)));
      std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
      isHole[static_cast<size_t>(order[static_cast<size_t>(i)])] = 1;
    }
    const std::vector<std::int32_t> cells = CellsWithout(squares, isHole);
    if (auto candidate = Consider(levelClass, cells)) {
      found.push_back(std::move(*candidate));
      break;
    }
  }
  return found;
}

// A start counts only if exactly one line leads from it. Among those the one with the most dead
// ends wins, and on a tie the earliest in the given order.
std::optional<Candidate> BestUniqueStart(std::span<const std::int32_t> cells) {
  const Board board(cells);
  std::optional<Candidate> best;
  for (const std::int32_t start : cells) {
    SolutionCount count = board.Count(start, 2, 1);
    if (count.count != 1) continue;
    const SearchEffort effort = board.Effort(start, kEffortCap);
    if (!best || effort.deadEnds > best->effort) {
      best = Candidate{std::move(count.paths[0]), effort.deadEnds, effort.capped, 0};
    }
  }
  // Graded only for the winning start; until then choices stays 0.
  if (best) best->choices = board.Choices(best->path).choices;
  return best;
}

bool HasExactBox(std::span<const std::int32_t> cells, const Box& box) {
  if (cells.empty()) return false;
  // Starts inside out, so the first cell sets all four bounds.
  Box seen{kBoardSide, -1, kBoardSide, -1};
  for (const std::int32_t c : cells) {
    seen.minColumn = std::min(seen.minColumn, c % kBoardSide);
    seen.maxColumn = std::max(seen.maxColumn, c % kBoardSide);
    seen.minRow = std::min(seen.minRow, c / kBoardSide);
    seen.maxRow = std::max(seen.maxRow, c / kBoardSide);
  }
  return seen == box;
}

// Only a single missing square with cells on all four sides counts; two holes side by side do not.
// Leaving out the box's edge keeps every neighbour inside the box.
bool HasEnclosedHole(std::span<const std::int32_t> cells, const Box& box) {
  std::array<bool, kBoardCells> isCell{};
  for (const std::int32_t c : cells) isCell[static_cast<size_t>(c)] = true;
  for (int row = box.minRow + 1; row < box.maxRow; ++row) {
    for (int column = box.minColumn + 1; column < box.maxColumn; ++column) {
      const int b = row * kBoardSide + column;
      if (!isCell[static_cast<size_t>(b)] && isCell[static_cast<size_t>(b - 1)] &&
          isCell[static_cast<size_t>(b + 1)] && isCell[static_cast<size_t>(b - kBoardSide)] &&
          isCell[static_cast<size_t>(b + kBoardSide)]) {
        return true;
      }
    }
  }
  return false;
}

// The smallest sorted cell list over all turns and mirrorings, measured from the box's corner, so
// equal shapes share a key wherever they lie. In a 2 by 2 box, 1, 2, 3 becomes 0, 1, 2.
std::vector<std::int32_t> ShapeKey(std::span<const std::int32_t> cells, const Box& box) {
  const int w = box.width();
  const int h = box.height();
  // A quarter turn would swap the sides of an oblong box, so only square ones try all eight.
  const int turns = w == h ? 8 : 4;
  std::vector<std::int32_t> best;
  for (int t = 0; t < turns; ++t) {
    std::vector<std::int32_t> key;
    key.reserve(cells.size());
    for (const std::int32_t c : cells) {
      int x = c % kBoardSide - box.minColumn;
      int y = c / kBoardSide - box.minRow;
      if (t & 4) std::swap(x, y);
      if (t & 1) x = w - 1 - x;
      if (t & 2) y = h - 1 - y;
      key.push_back(y * w + x);
    }
    std::sort(key.begin(), key.end());
    if (best.empty() || key < best) best = std::move(key);
  }
  return best;
}

// May return fewer picks than there are levels when the pool runs short. Every pick enters the
// book at once, so it also blocks repeats within this same call.
Chosen Choose(const LevelClass& levelClass, std::vector<Candidate> pool, std::uint64_t seed,
              ShapeBook& book, const ChoiceRule& rule) {
  const size_t wanted = levelClass.levels.size();
  const auto tieBreak = [seed](const Candidate& c) { return Mix(seed ^ PathHash(c.path)); };
  std::sort(pool.begin(), pool.end(), [&](const Candidate& a, const Candidate& b) {
    // Efforts are swapped between the sides to put the hardest first. The seeded hash and then the
    // path settle ties, so the order the pool arrived in does not matter.
    return std::make_tuple(b.effort, tieBreak(a), a.path) < std::make_tuple(a.effort, tieBreak(b), b.path);
  });

  Chosen result;
  std::vector<bool> used(pool.size(), false);
  // New shapes first, then mirror images of taken ones, each pass hardest first.
  const auto take = [&](size_t upTo, int least) {
    for (const bool newShapesOnly : {true, false}) {
      for (size_t i = 0; i < pool.size() && result.picks.size() < upTo; ++i) {
        const Candidate& c = pool[i];
        if (used[i] || c.choices < least || c.choices > rule.most) continue;
        if (newShapesOnly) {
          if (book.shapes.count(ShapeKey(c.path, levelClass.box)) != 0) continue;
        } else if (book.cellSets.count(SortedCells(c.path)) != 0) {
          continue;
        }
        // Slots can draw the same board twice; the insertion refuses the second one.
        if (!book.cellSets.insert(SortedCells(c.path)).second) continue;
        book.shapes.insert(ShapeKey(c.path, levelClass.box));
        result.picks.push_back(c);
        used[i] = true;
      }
    }
  };
  const size_t atFloor = std::min(wanted, static_cast<size_t>(std::max(rule.atFloor, 0)));
  take(atFloor, std::max(rule.floor, rule.least));
  // Must be read before the second round, whose picks may lie below the floor.
  result.floorMet = result.picks.size() >= atFloor;
  // The limit is a total, not an addition: with 10 wanted and 6 taken at the floor, 4 more are
  // picked.
  take(wanted, rule.least);
  // Picked hardest first, but returned easiest first.
  std::sort(result.picks.begin(), result.picks.end(), [&](const Candidate& a, const Candidate& b) {
    return std::make_tuple(a.effort, tieBreak(a), a.path) < std::make_tuple(b.effort, tieBreak(b), b.path);
  });
  return result;
}

}  // namespace qm::levelgen
