#pragma once
// Exact search over one-line boards: given a set of cells of the 11 x 11 board and a
// start cell, how many ways are there to draw one line from the start through every
// cell? The generator uses it to keep only boards with exactly one answer and the tests
// to prove that every authored level has one; the plain, unpruned search beside it says
// how hard a board is for someone who just tries every turn in order.
#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "game/levels/level_sizes.hpp"

namespace qm::levelgen {

// The board's side and its cell count are the game's (qm::kBoardSide, qm::kBoardCells).

// Two words of square bits, for boards whose bounding box holds more than 64 squares.
struct WideMask {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  friend constexpr WideMask operator&(WideMask a, WideMask b) { return {a.lo & b.lo, a.hi & b.hi}; }
  friend constexpr WideMask operator|(WideMask a, WideMask b) { return {a.lo | b.lo, a.hi | b.hi}; }
  friend constexpr WideMask operator~(WideMask a) { return {~a.lo, ~a.hi}; }
  friend constexpr bool operator==(WideMask a, WideMask b) = default;
  // Shifts by 1 to 63 squares: enough for a step of one column or one row.
  friend constexpr WideMask operator<<(WideMask a, int s) {
    return {a.lo << s, (a.hi << s) | (a.lo >> (64 - s))};
  }
  friend constexpr WideMask operator>>(WideMask a, int s) {
    return {(a.lo >> s) | (a.hi << (64 - s)), a.hi >> s};
  }
};

// A board in local coordinates: a bit per square of its bounding box, row-major with the
// box's width as stride.
template <class Mask>
struct BoardGeometry {
  Mask cells{};
  Mask notFirstColumn{};
  Mask notLastColumn{};
  Mask colour{};  // squares whose (column + row) is even, for the parity test
  std::vector<Mask> neighbours;  // per local square
  // Per local square, the neighbour up, right, down and left, or -1 when that square
  // is not a cell.
  std::vector<std::array<std::int32_t, 4>> steps;
};

// Result of counting the solutions of a board from one start cell.
struct SolutionCount {
  std::int64_t count = 0;  // solutions found; equals the limit when counting stopped there
  std::vector<std::vector<std::int32_t>> paths;  // the first few solutions, in search order
};

// How far a plain depth-first search gets: it tries the neighbours of the line's head in
// the fixed order up, right, down, left, never looks ahead, and backs up only when the
// head has nowhere to go.
struct SearchEffort {
  std::uint64_t deadEnds = 0;  // times the head was stuck before the first solution
  bool solved = false;         // a solution was reached
  bool capped = false;         // the search gave up after `cap` dead ends
};

// How a person meets a board when drawing its solution. From the head, a next cell is
// ruled out by forced-move reasoning alone when taking it would leave the open cells in
// two parts, would leave more than one open cell with fewer than two ways in or out (the
// head counts as one way), or would leave the head with no open cell to go on to. A step
// of the solution where more than one next cell survives is a choice: the player has to
// think, or guess, there.
struct ChoiceGrade {
  int choices = 0;  // steps of the solution with more than one surviving next cell
  int widest = 0;   // most surviving next cells at any one step
};

// A set of cells prepared for repeated searches from different start cells. Cells are
// board indices (row * 11 + column); indices off the board and repeats are ignored.
class Board {
 public:
  explicit Board(std::span<const std::int32_t> cells);

  int size() const { return cellCount_; }
  bool Contains(std::int32_t cell) const;

  // Counts lines from `start` that cover every cell, stopping once `limit` are found,
  // and keeps the first `keep` of them. A start that is not a cell of the board has no
  // solution.
  SolutionCount Count(std::int32_t start, std::int64_t limit, int keep = 0) const;
  SearchEffort Effort(std::int32_t start, std::uint64_t cap) const;
  // Grades `path`, a line over this board's cells; a path that leaves the board or is
  // not a line of neighbours grades as no choices.
  ChoiceGrade Choices(std::span<const std::int32_t> path) const;

 private:
  std::int32_t ToLocal(std::int32_t cell) const;

  int cellCount_ = 0;
  int minColumn_ = 0;
  int minRow_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::variant<BoardGeometry<std::uint64_t>, BoardGeometry<WideMask>> geometry_;
};

// Shorthands for one-off questions about a single board.
SolutionCount CountSolutions(std::span<const std::int32_t> cells, std::int32_t start,
                             std::int64_t limit, int keep = 0);
SearchEffort PlainSearchEffort(std::span<const std::int32_t> cells, std::int32_t start,
                               std::uint64_t cap);

ChoiceGrade GradeChoices(std::span<const std::int32_t> path);

// True when `path` is a line of orthogonal steps over distinct board cells and it is
// the only line from its first cell that covers exactly those cells.
bool IsOnlySolution(std::span<const std::int32_t> path);

}  // namespace qm::levelgen
