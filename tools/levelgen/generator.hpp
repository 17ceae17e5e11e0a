#pragma once
// The search for authored levels. The levels are split into classes that each get a
// pool of candidate boards with exactly one solution; the hardest distinct shapes of a
// pool become the class's levels. A small box and length makes one class whose pool is
// every such board; larger ones make a class per range of levels, each drawing its own
// random pool, and the pools grow along the game so that later levels are picked from
// further out in the tail of hard boards.
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "tools/levelgen/plan.hpp"

namespace qm::levelgen {

// Dead ends after which the plain search is abandoned and its effort reported as "at
// least" this much. No generated level has come near it; it only bounds a bad case.
inline constexpr std::uint64_t kEffortCap = std::uint64_t{1} << 34;

struct Candidate {
  std::vector<std::int32_t> path;  // the only solution, start first
  std::uint64_t effort = 0;        // dead ends of the plain search before solving it
  bool effortCapped = false;
  int choices = 0;                 // steps where forced-move reasoning leaves a real choice
};

struct LevelClass {
  Box box;
  int length = 0;
  std::vector<int> levels;  // levels to generate, ascending
  // Small classes try every set of holes; the others draw `poolSize` random boards.
  bool exhaustive = false;
  int poolSize = 0;
  // Large boards must have a hole with cells on all four sides, so that the shape is
  // more than a rectangle with ragged edges.
  bool wantsEnclosedHole = false;

  int holes() const { return box.area() - length; }
  std::uint64_t Key() const;  // identifies the class in seeds
};

// Shapes already given to levels of one box and length. Mirror images of a level
// would play alike, so they are kept apart too while there are shapes enough.
struct ShapeBook {
  std::set<std::vector<std::int32_t>> shapes;    // ShapeKey of each level
  std::set<std::vector<std::int32_t>> cellSets;  // sorted cells of each level
  void Add(std::span<const std::int32_t> cells, const Box& box);
};

// Boards a sampled range draws per level it has to fill, by the range's first level.
double PoolFactor(int firstLevel);

// The classes of the catalogue, in order of their first level.
std::vector<LevelClass> PlanClasses();

// Work units of the candidate search. An exhaustive class is cut into chunks of hole
// sets by rank; a sampled class into slots that each draw until they find one board.
struct SearchTask {
  int classIndex = 0;
  bool exhaustive = false;
  std::uint64_t firstRank = 0;  // exhaustive: first hole set of the chunk
  std::uint64_t rankCount = 0;  // exhaustive: hole sets in the chunk
  int slot = 0;                 // sampled: which draw of the class
};

std::vector<SearchTask> TasksFor(std::span<const LevelClass> classes, int classIndex,
                                 int firstSlot, int slotCount);
std::vector<Candidate> RunTask(const LevelClass& levelClass, const SearchTask& task,
                               std::uint64_t seed);

// The start cell of `cells` with the hardest unique solution, if any start has one.
std::optional<Candidate> BestUniqueStart(std::span<const std::int32_t> cells);

bool HasExactBox(std::span<const std::int32_t> cells, const Box& box);
bool HasEnclosedHole(std::span<const std::int32_t> cells, const Box& box);
// The same key for a set of cells and its mirror images (and quarter turns when the
// box is square): shapes that differ only by a flip play alike.
std::vector<std::int32_t> ShapeKey(std::span<const std::int32_t> cells, const Box& box);

// The choices of the levels placed so far, and the bounds they set for the rest: a
// range's median may not fall below the median of the range before it, nor rise above
// the one after it.
class ChoiceCurve {
 public:
  ChoiceCurve();  // the hand-drawn levels are placed from the start

  // Places `level` and any level that repeats it.
  void Place(int level, int choices);
  // Median of the nearest range before `level`'s range whose levels are all placed
  // (0 when there is none), and of the nearest such range after it (none: no bound).
  int FloorBefore(int level) const;
  std::optional<int> CeilingAfter(int level) const;

 private:
  std::optional<int> Median(const LevelRange& range) const;
  std::vector<int> choices_;  // by level number, -1 while not placed
};

// The lower middle of `values`, which must not be empty.
int LowerMedian(std::vector<int> values);

// What a pick must meet in choices. Every pick lies within [least, most]; at least
// `atFloor` of them have `floor` choices or more, so that a range's median does not fall
// below the range before it.
struct ChoiceRule {
  int least = 0;
  int most = std::numeric_limits<int>::max();
  int floor = 0;
  int atFloor = 0;
};

struct Chosen {
  std::vector<Candidate> picks;  // in the order they are to be placed (easiest first)
  bool floorMet = true;          // `atFloor` picks reached the floor
};

// Picks `levelClass.levels.size()` candidates within `rule`, hardest first, whose shapes
// are not yet in `book`, adds them to it, and returns them easiest first. The floor is
// served first, from the hardest boards that reach it. When the pool has too few new
// shapes, mirror images of taken shapes fill the rest; fewer are returned only when
// even new cell sets within the rule run out.
Chosen Choose(const LevelClass& levelClass, std::vector<Candidate> pool, std::uint64_t seed,
              ShapeBook& book, const ChoiceRule& rule = {});

}  // namespace qm::levelgen
