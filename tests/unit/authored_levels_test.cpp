// The authored level data as a whole, and the solver that proves each level has one
// answer. The rules below are written out independently of the generator, so a fault in
// the generator's own copy of them cannot hide here.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/levels/authored_levels.hpp"
#include "tools/levelgen/solver.hpp"

namespace {

using Path = std::vector<std::int32_t>;

constexpr int kSide = 11;

Path Level(int n) {
  const auto cells = qm::AuthoredLevelPath(n);
  return Path(cells.begin(), cells.end());
}

std::vector<std::int32_t> SortedCells(const Path& path) {
  std::vector<std::int32_t> cells = path;
  std::sort(cells.begin(), cells.end());
  return cells;
}

struct RangeRule {
  int first, last;
  int minColumn, maxColumn, minRow, maxRow;
  int length;
};

constexpr RangeRule kRangeRules[] = {
    {1, 2, 4, 6, 4, 5, 5},       {3, 3, 4, 6, 4, 6, 7},       {4, 4, 4, 6, 3, 6, 9},
    {5, 5, 3, 6, 4, 6, 10},      {6, 6, 3, 6, 4, 6, 11},      {7, 7, 3, 6, 3, 6, 12},
    {8, 9, 3, 6, 3, 6, 13},      {10, 11, 3, 6, 3, 6, 14},    {12, 12, 3, 6, 3, 6, 15},
    {13, 13, 3, 7, 3, 6, 15},    {14, 15, 3, 6, 3, 7, 15},    {16, 25, 3, 7, 3, 7, 20},
    {26, 26, 3, 7, 3, 7, 19},    {27, 44, 3, 7, 3, 7, 20},    {45, 45, 3, 7, 3, 7, 19},
    {46, 50, 3, 7, 3, 7, 20},    {51, 65, 2, 7, 3, 7, 26},    {66, 80, 2, 7, 3, 7, 27},
    {81, 100, 2, 7, 2, 7, 31},   {101, 130, 2, 7, 2, 7, 32},  {131, 150, 2, 7, 2, 7, 33},
    {151, 230, 2, 7, 2, 8, 37},  {231, 250, 2, 7, 2, 8, 38},  {251, 325, 2, 7, 1, 8, 43},
    {326, 383, 2, 7, 1, 8, 44},  {384, 384, 2, 7, 1, 8, 42},  {385, 450, 2, 7, 1, 8, 44},
    {451, 451, 2, 7, 1, 8, 41},  {452, 550, 2, 7, 1, 8, 43},
};

const std::map<int, Path>& HandDrawnLevels() {
  static const std::map<int, Path> levels = {
      {1, {48, 59, 60, 61, 50}},
      {2, {61, 50, 49, 60, 59}},
      {3, {48, 49, 60, 59, 70, 71, 72}},
      {4, {38, 37, 48, 59, 60, 49, 50, 61, 72}},
      {5, {69, 58, 47, 48, 59, 60, 49, 50, 61, 72}},
      {16, {62, 51, 40, 39, 50, 61, 72, 73, 84, 83, 82, 71, 60, 49, 48, 37, 36, 47, 58, 69}},
      {51, {83, 84, 73, 62, 61, 50, 51, 40, 39, 38, 49, 48, 59, 60, 71, 82, 81, 70, 69, 80, 79, 68, 57, 46, 47, 36}},
      {151, {49, 60, 59, 70, 81, 80, 79, 90, 91, 92, 93, 82, 83, 94, 95, 84, 73, 72, 61,
             62, 51, 50, 39, 40, 29, 28, 27, 38, 37, 26, 25, 24, 35, 36, 47, 58, 57}},
      {326, {29, 18, 17, 28, 27, 16, 15, 26, 25, 14, 13, 24, 35, 36, 47, 48, 37, 38, 49, 50, 39, 40,
             51, 62, 61, 72, 71, 60, 59, 70, 69, 58, 57, 68, 79, 80, 91, 92, 81, 82, 93, 94, 95, 84}},
      {550, {24, 35, 46, 57, 58, 47, 48, 59, 70, 69, 80, 79, 90, 91, 92, 81, 82, 93, 94, 95, 84, 83,
             72, 71, 60, 49, 38, 37, 26, 25, 14, 15, 16, 27, 28, 17, 18, 29, 40, 39, 50, 61, 62}},
  };
  return levels;
}

constexpr std::pair<int, int> kIdenticalPairs[] = {
    {328, 442}, {329, 407}, {331, 440}, {332, 375}, {340, 371}, {362, 363}, {364, 365}, {418, 419},
};

bool Orthogonal(std::int32_t a, std::int32_t b) {
  const bool sameRow = a / kSide == b / kSide;
  return (sameRow && (a - b == 1 || b - a == 1)) || a - b == kSide || b - a == kSide;
}

bool IsLine(const Path& path) {
  if (path.empty() || std::set<std::int32_t>(path.begin(), path.end()).size() != path.size()) return false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (!Orthogonal(path[i - 1], path[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The authored data.

TEST(AuthoredLevels, NumbersOutsideTheCatalogueHaveNoPath) {
  for (const int n : {INT_MIN, -1, 0, qm::kAuthoredLevelCount + 1, 1101, INT_MAX}) {
    EXPECT_TRUE(qm::AuthoredLevelPath(n).empty()) << "level " << n;
  }
  EXPECT_EQ(qm::kAuthoredLevelCount, 550);
}

TEST(AuthoredLevels, HandDrawnLevelsAreStoredExactly) {
  for (const auto& [n, path] : HandDrawnLevels()) EXPECT_EQ(Level(n), path) << "level " << n;
}

TEST(AuthoredLevels, LengthAndExactBoxFollowTheRangeTable) {
  int next = 1;
  for (const RangeRule& rule : kRangeRules) {
    ASSERT_EQ(rule.first, next) << "the rule table must cover every level once";
    next = rule.last + 1;
    for (int n = rule.first; n <= rule.last; ++n) {
      const Path path = Level(n);
      ASSERT_EQ(static_cast<int>(path.size()), rule.length) << "level " << n;
      int minColumn = kSide, maxColumn = -1, minRow = kSide, maxRow = -1;
      for (const std::int32_t b : path) {
        minColumn = std::min(minColumn, b % kSide);
        maxColumn = std::max(maxColumn, b % kSide);
        minRow = std::min(minRow, b / kSide);
        maxRow = std::max(maxRow, b / kSide);
      }
      EXPECT_EQ(minColumn, rule.minColumn) << "level " << n;
      EXPECT_EQ(maxColumn, rule.maxColumn) << "level " << n;
      EXPECT_EQ(minRow, rule.minRow) << "level " << n;
      EXPECT_EQ(maxRow, rule.maxRow) << "level " << n;
      const int area = (rule.maxColumn - rule.minColumn + 1) * (rule.maxRow - rule.minRow + 1);
      EXPECT_LT(rule.length, area) << "level " << n << " fills its rectangle";
    }
  }
  EXPECT_EQ(next, qm::kAuthoredLevelCount + 1);
}

TEST(AuthoredLevels, EveryPathIsASimpleOrthogonalLineInsideThePlayArea) {
  for (int n = 1; n <= qm::kAuthoredLevelCount; ++n) {
    const Path path = Level(n);
    ASSERT_FALSE(path.empty()) << "level " << n;
    std::set<std::int32_t> seen;
    for (size_t i = 0; i < path.size(); ++i) {
      const std::int32_t b = path[i];
      EXPECT_TRUE(b % kSide >= 2 && b % kSide <= 7 && b / kSide >= 1 && b / kSide <= 8)
          << "level " << n << " cell " << b;
      EXPECT_TRUE(seen.insert(b).second) << "level " << n << " visits " << b << " twice";
      if (i > 0) {
        EXPECT_TRUE(Orthogonal(path[i - 1], b)) << "level " << n << " step " << path[i - 1] << "-" << b;
      }
    }
  }
}

TEST(AuthoredLevels, OnlyTheEightPairsRepeatInAnyDirection) {
  std::map<std::vector<std::int32_t>, std::vector<int>> levelsByCells;
  for (int n = 1; n <= qm::kAuthoredLevelCount; ++n) levelsByCells[SortedCells(Level(n))].push_back(n);
  std::set<std::pair<int, int>> sharing;
  for (const auto& [cells, levels] : levelsByCells) {
    ASSERT_LE(levels.size(), 2u) << "level " << levels[0] << " has " << levels.size() << " copies";
    if (levels.size() == 2) sharing.insert({levels[0], levels[1]});
  }
  const std::set<std::pair<int, int>> expected(std::begin(kIdenticalPairs), std::end(kIdenticalPairs));
  EXPECT_EQ(sharing, expected);
  for (const auto& [a, b] : kIdenticalPairs) EXPECT_EQ(Level(a), Level(b)) << a << " and " << b;

  // The game appends every level reversed; none of those may replay an authored level.
  std::set<Path> forward;
  for (int n = 1; n <= qm::kAuthoredLevelCount; ++n) forward.insert(Level(n));
  for (int n = 1; n <= qm::kAuthoredLevelCount; ++n) {
    Path reversed = Level(n);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(forward.count(reversed), 0u) << "level " << n << " reversed is another level";
  }
}

TEST(AuthoredLevels, StoredPathIsTheOnlySolutionFromTheStart) {
  for (int n = 1; n <= qm::kAuthoredLevelCount; ++n) {
    const Path path = Level(n);
    ASSERT_FALSE(path.empty()) << "level " << n;
    const auto count = qm::levelgen::CountSolutions(path, path.front(), 2, 1);
    ASSERT_EQ(count.count, 1) << "level " << n;
    EXPECT_EQ(count.paths.at(0), path) << "level " << n;
  }
}

// A person's reading of a level, written out with plain sets: walking the solution, a
// next cell is ruled out when taking it leaves the open cells in two parts, leaves more
// than one open cell with fewer than two ways in or out (the head counting as one), or
// leaves the head with no open neighbour. A step where more than one next cell
// survives is a choice.
int ReferenceChoices(const Path& path) {
  std::set<std::int32_t> open(path.begin() + 1, path.end());
  const auto around = [](std::int32_t b) { return std::vector<std::int32_t>{b - kSide, b + 1, b + kSide, b - 1}; };
  int choices = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const std::int32_t head = path[i];
    int surviving = 0;
    for (const std::int32_t next : around(head)) {
      if (open.count(next) == 0 || !Orthogonal(head, next)) continue;
      std::set<std::int32_t> left = open;
      left.erase(next);
      bool possible = true;
      if (!left.empty()) {
        std::set<std::int32_t> reached{*left.begin()};
        std::vector<std::int32_t> frontier{*left.begin()};
        while (!frontier.empty()) {
          const std::int32_t b = frontier.back();
          frontier.pop_back();
          for (const std::int32_t c : around(b)) {
            if (left.count(c) != 0 && Orthogonal(b, c) && reached.insert(c).second) frontier.push_back(c);
          }
        }
        int fewerThanTwo = 0;
        bool headMovesOn = false;
        for (const std::int32_t b : left) {
          int ways = 0;
          for (const std::int32_t c : around(b)) {
            if (Orthogonal(b, c) && (left.count(c) != 0 || c == next)) ++ways;
          }
          if (ways < 2) ++fewerThanTwo;
          if (Orthogonal(b, next)) headMovesOn = true;
        }
        possible = reached.size() == left.size() && fewerThanTwo <= 1 && headMovesOn;
      }
      if (possible) ++surviving;
    }
    if (surviving > 1) ++choices;
    open.erase(path[i + 1]);
  }
  return choices;
}

int LowerMedian(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

TEST(AuthoredLevels, LaterLevelsAskChoicesAndTheMedianNeverFalls) {
  // Before level 51 a level may be drawn by forced moves alone; after it none may, and
  // the median number of choices of each range is at least that of the range before.
  int previousMedian = 0;
  for (const RangeRule& rule : kRangeRules) {
    std::vector<int> choices;
    for (int n = rule.first; n <= rule.last; ++n) {
      choices.push_back(ReferenceChoices(Level(n)));
      if (n > 50) {
        EXPECT_GE(choices.back(), 1) << "level " << n << " needs no thought";
      }
    }
    const int median = LowerMedian(choices);
    EXPECT_GE(median, previousMedian) << "levels " << rule.first << "-" << rule.last;
    previousMedian = median;
  }
  // Over the four quarters of the game the median climbs.
  int quarterMedian = -1;
  for (int q = 0; q < 4; ++q) {
    std::vector<int> choices;
    for (int n = q * 550 / 4 + 1; n <= (q + 1) * 550 / 4; ++n) choices.push_back(ReferenceChoices(Level(n)));
    EXPECT_GT(LowerMedian(choices), quarterMedian) << "quarter " << q + 1;
    quarterMedian = LowerMedian(choices);
  }
}

// ---------------------------------------------------------------------------------------
// The solver on small hand-made boards.

struct Picture {
  std::vector<std::int32_t> cells;
  std::int32_t start = -1;
};

// Rows of '#' (cell), 'S' (start cell) and '.' (no cell), drawn from column 1, row 1.
Picture Draw(std::initializer_list<std::string_view> rows) {
  Picture picture;
  int row = 1;
  for (const std::string_view line : rows) {
    for (size_t column = 0; column < line.size(); ++column) {
      const std::int32_t b = row * kSide + 1 + static_cast<std::int32_t>(column);
      if (line[column] == '.') continue;
      picture.cells.push_back(b);
      if (line[column] == 'S') picture.start = b;
    }
    ++row;
  }
  return picture;
}

// The obvious unpruned count, to hold the pruned solver to.
std::int64_t ReferenceCount(const std::set<std::int32_t>& cells, std::set<std::int32_t>& used, std::int32_t head) {
  if (used.size() == cells.size()) return 1;
  std::int64_t total = 0;
  for (const std::int32_t next : {head - kSide, head + 1, head + kSide, head - 1}) {
    if (cells.count(next) == 0 || used.count(next) != 0 || !Orthogonal(head, next)) continue;
    used.insert(next);
    total += ReferenceCount(cells, used, next);
    used.erase(next);
  }
  return total;
}

std::int64_t ReferenceCount(const std::vector<std::int32_t>& cells, std::int32_t start) {
  const std::set<std::int32_t> set(cells.begin(), cells.end());
  if (set.count(start) == 0) return 0;
  std::set<std::int32_t> used{start};
  return ReferenceCount(set, used, start);
}

bool CoversBoard(const Path& path, const std::vector<std::int32_t>& cells, std::int32_t start) {
  if (path.empty() || path.front() != start) return false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (!Orthogonal(path[i - 1], path[i])) return false;
  }
  std::vector<std::int32_t> a = path;
  std::vector<std::int32_t> b = cells;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

TEST(LevelSolver, CountsHandMadeBoards) {
  struct Case {
    const char* what;
    Picture board;
    std::int64_t solutions;
  };
  const Case cases[] = {
      {"a single cell", Draw({"S"}), 1},
      {"a row from its end", Draw({"S##"}), 1},
      {"a row from its middle", Draw({"#S#"}), 0},
      {"a square: either way round", Draw({"S#", "##"}), 2},
      {"a ring with a gap, from beside the gap", Draw({"S.#", "#.#", "###"}), 1},
      {"two cells apart", Draw({"S.#"}), 0},
      {"parity: 3x3 from an edge middle", Draw({"#S#", "###", "###"}), 0},
      {"parity: a plus sign has four arms of one colour", Draw({".#.", "#S#", ".#."}), 0},
      {"holes that leave one way from the middle", Draw({"#.##", "#.S#", "####", "####"}), 1},
      {"one hole more would leave six", Draw({"S##", "###", "#.#", "###"}), 6},
      {"an open 3x3 from a corner", Draw({"S##", "###", "###"}), 8},
  };
  for (const Case& c : cases) {
    const auto count = qm::levelgen::CountSolutions(c.board.cells, c.board.start, 1000, 1000);
    EXPECT_EQ(count.count, c.solutions) << c.what;
    EXPECT_EQ(count.count, ReferenceCount(c.board.cells, c.board.start)) << c.what;
    std::set<Path> distinct(count.paths.begin(), count.paths.end());
    EXPECT_EQ(distinct.size(), count.paths.size()) << c.what;
    for (const Path& p : count.paths) EXPECT_TRUE(CoversBoard(p, c.board.cells, c.board.start)) << c.what;
  }
}

TEST(LevelSolver, AgreesWithPlainCountingOnEveryBoardOfASmallBox) {
  // Every subset of a 4 x 3 box from every start: disconnected, parity-bound, dead-end
  // and open boards alike, so no pruning rule may cut off a real solution.
  std::vector<std::int32_t> box;
  for (int row = 3; row < 6; ++row) {
    for (int column = 5; column < 9; ++column) box.push_back(row * kSide + column);
  }
  for (unsigned mask = 1; mask < (1u << box.size()); ++mask) {
    std::vector<std::int32_t> cells;
    for (size_t i = 0; i < box.size(); ++i) {
      if (mask & (1u << i)) cells.push_back(box[i]);
    }
    const qm::levelgen::Board board(cells);
    for (const std::int32_t start : cells) {
      ASSERT_EQ(board.Count(start, 1'000'000).count, ReferenceCount(cells, start))
          << "cells mask " << mask << " start " << start;
    }
  }
}

TEST(LevelSolver, StopsCountingAtTheLimit) {
  const Picture open = Draw({"S###", "####", "####", "####"});
  const std::int64_t all = ReferenceCount(open.cells, open.start);
  ASSERT_GT(all, 5);
  EXPECT_EQ(qm::levelgen::CountSolutions(open.cells, open.start, all + 10).count, all);
  const auto capped = qm::levelgen::CountSolutions(open.cells, open.start, 5, 2);
  EXPECT_EQ(capped.count, 5);
  EXPECT_EQ(capped.paths.size(), 2u);
}

TEST(LevelSolver, RowEndsAreNotNeighbours) {
  // 10 ends row 0 and 11 starts row 1: one apart as indices, far apart on the board.
  const std::vector<std::int32_t> cells = {10, 11};
  EXPECT_EQ(qm::levelgen::CountSolutions(cells, 10, 10).count, 0);
  EXPECT_FALSE(qm::levelgen::IsOnlySolution(cells));
}

TEST(LevelSolver, HandlesBoardsWiderThanOneWord) {
  // The border of the whole 11 x 11 board with one square missing: 39 cells spread over
  // a box of 121 squares, one way round from either side of the gap and none from
  // anywhere else.
  std::vector<std::int32_t> ring;
  for (int b = 0; b < kSide * kSide; ++b) {
    const int column = b % kSide;
    const int row = b / kSide;
    if ((row == 0 || row == kSide - 1 || column == 0 || column == kSide - 1) && b != 5) ring.push_back(b);
  }
  const qm::levelgen::Board board(ring);
  EXPECT_EQ(board.Count(4, 10).count, 1);
  EXPECT_EQ(board.Count(6, 10).count, 1);
  EXPECT_EQ(board.Count(0, 10).count, 0);
  EXPECT_EQ(board.Count(60, 10).count, 0);  // the middle of the board is no cell
  const auto count = board.Count(4, 10, 1);
  ASSERT_EQ(count.paths.size(), 1u);
  EXPECT_TRUE(CoversBoard(count.paths[0], ring, 4));
  EXPECT_TRUE(qm::levelgen::IsOnlySolution(count.paths[0]));
}

Path PathOf(std::initializer_list<std::pair<int, int>> columnRows) {
  Path path;
  for (const auto& [column, row] : columnRows) path.push_back(row * kSide + column);
  return path;
}

TEST(LevelSolver, GradesChoicesByForcedMoves) {
  struct Case {
    const char* what;
    Path path;
    int choices;
  };
  const Case cases[] = {
      {"a straight row", PathOf({{1, 1}, {2, 1}, {3, 1}, {4, 1}}), 0},
      {"a square: either way round", PathOf({{1, 1}, {2, 1}, {2, 2}, {1, 2}}), 1},
      // Down first would leave two cells with a single way in, and a line has one end.
      {"a hook: a dead end rules the wrong turn out", PathOf({{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}}), 0},
      // Both first steps are open, and after the top row both ways down are too.
      {"a 2 x 3 block from a corner", PathOf({{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}, {2, 3}}), 2},
      {"level 1", {48, 59, 60, 61, 50}, 0},
      {"not a line: a jump", {12, 14, 15}, 0},
      {"not a line: a cell twice", {12, 13, 12}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qm::levelgen::GradeChoices(c.path).choices, c.choices) << c.what;
    if (IsLine(c.path)) {
      EXPECT_EQ(ReferenceChoices(c.path), c.choices) << c.what;
    }
  }
}

TEST(LevelSolver, ChoiceGradeAgreesWithAPersonsReadingOnEveryLevel) {
  // Both directions of every authored level: real boards hit every rule many times.
  for (int n = 1; n <= qm::kAuthoredLevelCount; ++n) {
    Path path = Level(n);
    EXPECT_EQ(qm::levelgen::GradeChoices(path).choices, ReferenceChoices(path)) << "level " << n;
    std::reverse(path.begin(), path.end());
    EXPECT_EQ(qm::levelgen::GradeChoices(path).choices, ReferenceChoices(path)) << "level " << n << " reversed";
  }
}

TEST(LevelSolver, IsOnlySolutionNeedsAValidLineWithNoRival) {
  struct Case {
    const char* what;
    Path path;
    bool only;
  };
  const Case cases[] = {
      {"level 1", {48, 59, 60, 61, 50}, true},
      {"a square has a second way round", {12, 13, 24, 23}, false},
      {"a diagonal step", {12, 24}, false},
      {"a cell twice", {12, 13, 12}, false},
      {"off the board", {-1, 0}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(qm::levelgen::IsOnlySolution(c.path), c.only) << c.what;
}

TEST(LevelSolver, PlainSearchCountsDeadEndsBeforeItsFirstSolution) {
  // From the bottom middle of a 3 x 2 block, trying up, right, down, left: up then
  // right gets stuck, up then left gets stuck, and right first solves it.
  const Picture block = Draw({"###", "#S#"});
  const auto effort = qm::levelgen::PlainSearchEffort(block.cells, block.start, 100);
  EXPECT_TRUE(effort.solved);
  EXPECT_FALSE(effort.capped);
  EXPECT_EQ(effort.deadEnds, 2u);

  const auto capped = qm::levelgen::PlainSearchEffort(block.cells, block.start, 1);
  EXPECT_FALSE(capped.solved);
  EXPECT_TRUE(capped.capped);

  const Picture straight = Draw({"S##"});
  EXPECT_EQ(qm::levelgen::PlainSearchEffort(straight.cells, straight.start, 100).deadEnds, 0u);

  const Picture impossible = Draw({"#S#"});
  const auto none = qm::levelgen::PlainSearchEffort(impossible.cells, impossible.start, 100);
  EXPECT_FALSE(none.solved);
  EXPECT_EQ(none.deadEnds, 2u);
}

}  // namespace
