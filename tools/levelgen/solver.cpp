/*
 * Solves one-line boards by depth-first search over bit masks. Board shrinks a cell set to its
 * bounding box and builds a geometry of one-word or two-word masks; each query visits that variant
 * and runs a Search over it in local indices. Count checks parity once and prunes each step with
 * Feasible, Effort uses the unpruned Plain, and Choices walks a given path, asking Feasible about
 * the alternatives. Open cells are passed by value, so backing up needs no undo.
 */
#include "tools/levelgen/solver.hpp"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace qm::levelgen {
namespace {

// The few bit operations the searches need, for both mask widths.
constexpr bool Any(std::uint64_t m) { return m != 0; }
constexpr bool Any(WideMask m) { return (m.lo | m.hi) != 0; }
constexpr int PopCount(std::uint64_t m) { return std::popcount(m); }
constexpr int PopCount(WideMask m) { return std::popcount(m.lo) + std::popcount(m.hi); }
constexpr int Lowest(std::uint64_t m) { return std::countr_zero(m); }
// An empty mask would give 128 here and 64 in the one-word form, neither of them a square, so
// callers test Any first. With lo empty and hi = 4 the answer is 64 + 2 = 66.
constexpr int Lowest(WideMask m) {
  return m.lo != 0 ? std::countr_zero(m.lo) : 64 + std::countr_zero(m.hi);
}

template <class Mask>
constexpr Mask BitAt(int i) {
  if constexpr (std::is_same_v<Mask, std::uint64_t>) {
    return std::uint64_t{1} << i;
  } else {
    return i < 64 ? WideMask{std::uint64_t{1} << i, 0} : WideMask{0, std::uint64_t{1} << (i - 64)};
  }
}

template <class Mask>
class Search {
 public:
  using Geometry = BoardGeometry<Mask>;

  Search(const Geometry& g, int width) : g_(g), width_(width) {}

  // Every square of `m` and its neighbours, kept to the board's cells.
  Mask Spread(Mask m) const {
    // Sideways shifts are masked because rows follow each other in the bits: on a box 4 wide,
    // square 3 moved by one lands on 4, in the next row, and notFirstColumn drops it.
    return (m | (m << width_) | (m >> width_) | ((m << 1) & g_.notFirstColumn) |
            ((m >> 1) & g_.notLastColumn)) &
           g_.cells;
  }

  // Whether the cells in `open` can still be covered by one line leaving `head`. Every
  // open cell needs two ways in or out (the head counts as one) except the single cell
  // where the line ends, and the open cells must hang together.
  bool Feasible(Mask open, int head) const {
    const Mask up = open & (open << width_);
    const Mask down = open & (open >> width_);
    const Mask right = open & ((open >> 1) & g_.notLastColumn);
    const Mask left = open & ((open << 1) & g_.notFirstColumn);
    const Mask atLeastOne = up | down | left | right;
    const Mask atLeastTwo = (up & down) | ((up | down) & (left | right)) | (left & right);
    const Mask headSide = g_.neighbours[static_cast<size_t>(head)];
    // With the head in the middle of a 1 x 3 strip, each outer cell has the head as its only way,
    // so two cells compete to be the end and the test fails.
    const Mask endCandidates = open & ~(atLeastTwo | (atLeastOne & headSide));
    if (PopCount(endCandidates) > 1) return false;
    // A cell with no open neighbour could only be the very next and the very last.
    if (Any(open & ~atLeastOne) && PopCount(open) > 1) return false;

    const Mask entry = open & headSide;
    // An empty open set also ends here as false, so callers handle a finished line before asking.
    if (!Any(entry)) return false;
    // Flood fill from one entry cell; which one does not matter, since connected open cells can
    // all be reached from it. It stops when a round adds nothing.
    Mask reached = BitAt<Mask>(Lowest(entry));
    for (;;) {
      const Mask grown = Spread(reached) & open;
      if (grown == reached) break;
      reached = grown;
    }
    return reached == open;
  }

  // Parity on the checkerboard: the line alternates colours, so after the start the
  // open cells must hold ceil(k/2) squares of the other colour and floor(k/2) of its own.
  bool ParityAllows(Mask open, int start) const {
    // Necessary but not sufficient. From the middle of a 1 x 3 strip, k = 2 and both open cells
    // have the other colour, so own = 0 differs from 2 / 2 = 1 and no search is needed.
    const int k = PopCount(open);
    const int sameColour = PopCount(open & g_.colour);
    const bool startOnColour = Any(g_.colour & BitAt<Mask>(start));
    const int own = startOnColour ? sameColour : k - sameColour;
    return own == k / 2;
  }

  // Adds one cell per level: depth is the next slot in line, and backtracking simply overwrites
  // slots. keep bounds only the stored paths, not the count. limit must be positive, as it is
  // tested only after a solution has been counted.
  void Count(Mask open, int head, int depth, std::int64_t limit, int keep,
             std::vector<std::int32_t>& line, std::vector<std::vector<std::int32_t>>& found,
             std::int64_t& count) const {
    if (!Any(open)) {
      if (static_cast<int>(found.size()) < keep) found.push_back(line);
      ++count;
      return;
    }
    Mask next = g_.neighbours[static_cast<size_t>(head)] & open;
    if (!Any(next) || !Feasible(open, head)) return;
    while (Any(next)) {
      const int cell = Lowest(next);
      const Mask bit = BitAt<Mask>(cell);
      next = next & ~bit;
      line[static_cast<size_t>(depth)] = cell;
      Count(open & ~bit, cell, depth + 1, limit, keep, line, found, count);
      if (count >= limit) return;
    }
  }

  // The unpruned search; true once it reaches a solution, false when this branch is
  // exhausted or the cap was hit.
  bool Plain(Mask open, int head, std::uint64_t cap, SearchEffort& effort) const {
    if (!Any(open)) return true;
    bool moved = false;
    for (const std::int32_t cell : g_.steps[static_cast<size_t>(head)]) {
      if (cell < 0) continue;
      const Mask bit = BitAt<Mask>(cell);
      if (!Any(open & bit)) continue;
      moved = true;
      if (Plain(open & ~bit, cell, cap, effort)) return true;
      if (effort.capped) return false;
    }
    // Only a head with no open neighbour is a dead end; one whose moves all failed is not counted
    // again. From the middle of a 1 x 3 strip, right and then left get stuck, giving deadEnds = 2.
    if (!moved && ++effort.deadEnds >= cap) effort.capped = true;
    return false;
  }

 private:
  const Geometry& g_;
  int width_;
};

template <class Mask>
BoardGeometry<Mask> BuildGeometry(const std::vector<std::int32_t>& local, int width, int height) {
  BoardGeometry<Mask> g;
  const int squares = width * height;
  std::vector<bool> isCell(static_cast<size_t>(squares), false);
  for (const std::int32_t l : local) {
    isCell[static_cast<size_t>(l)] = true;
    g.cells = g.cells | BitAt<Mask>(l);
  }
  g.neighbours.assign(static_cast<size_t>(squares), Mask{});
  g.steps.assign(static_cast<size_t>(squares), {-1, -1, -1, -1});
  for (int l = 0; l < squares; ++l) {
    const int column = l % width;
    const int row = l / width;
    if (column != 0) g.notFirstColumn = g.notFirstColumn | BitAt<Mask>(l);
    if (column != width - 1) g.notLastColumn = g.notLastColumn | BitAt<Mask>(l);
    if ((column + row) % 2 == 0) g.colour = g.colour | BitAt<Mask>(l);
    // The -1 at the box's edges keeps a step from wrapping into another row, and the slot order is
    // the order in which Plain tries its turns.
    const std::int32_t candidates[4] = {row > 0 ? l - width : -1, column + 1 < width ? l + 1 : -1,
                                        row + 1 < height ? l + width : -1, column > 0 ? l - 1 : -1};
    auto& steps = g.steps[static_cast<size_t>(l)];
    for (int d = 0; d < 4; ++d) {
      const std::int32_t n = candidates[d];
      if (n < 0 || !isCell[static_cast<size_t>(n)]) continue;
      steps[static_cast<size_t>(d)] = n;
      g.neighbours[static_cast<size_t>(l)] = g.neighbours[static_cast<size_t>(l)] | BitAt<Mask>(n);
    }
  }
  return g;
}

}  // namespace

Board::Board(std::span<const std::int32_t> cells) {
  std::vector<std::int32_t> unique;
  for (const std::int32_t c : cells) {
    if (c >= 0 && c < kBoardCells) unique.push_back(c);
  }
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  cellCount_ = static_cast<int>(unique.size());
  // An empty set gets a 1 x 1 box with no cell in it: board cell 0 maps into the box, yet Contains
  // still answers false.
  if (unique.empty()) {
    width_ = height_ = 1;
    geometry_ = BuildGeometry<std::uint64_t>({}, 1, 1);
    return;
  }
  int maxColumn = 0;
  int maxRow = 0;
  minColumn_ = kBoardSide;
  minRow_ = kBoardSide;
  for (const std::int32_t c : unique) {
    minColumn_ = std::min(minColumn_, c % kBoardSide);
    maxColumn = std::max(maxColumn, c % kBoardSide);
    minRow_ = std::min(minRow_, c / kBoardSide);
    maxRow = std::max(maxRow, c / kBoardSide);
  }
  width_ = maxColumn - minColumn_ + 1;
  height_ = maxRow - minRow_ + 1;
  std::vector<std::int32_t> local;
  local.reserve(unique.size());
  for (const std::int32_t c : unique) local.push_back(ToLocal(c));
  // The box decides, not the number of cells: 8 x 8 fits one word, 8 x 9 needs 72 bits and so
  // takes two.
  if (width_ * height_ <= 64) {
    geometry_ = BuildGeometry<std::uint64_t>(local, width_, height_);
  } else {
    geometry_ = BuildGeometry<WideMask>(local, width_, height_);
  }
}

// Gives -1 outside the box; a square inside it may still not be a cell, hence the mask test in
// Contains. In a box 4 wide starting at column 2, row 3, cell 47 (column 3, row 4) becomes 1 * 4 +
// 1 = 5.
std::int32_t Board::ToLocal(std::int32_t cell) const {
  if (cell < 0 || cell >= kBoardCells) return -1;
  const int column = cell % kBoardSide - minColumn_;
  const int row = cell / kBoardSide - minRow_;
  if (column < 0 || column >= width_ || row < 0 || row >= height_) return -1;
  return row * width_ + column;
}

bool Board::Contains(std::int32_t cell) const {
  const std::int32_t l = ToLocal(cell);
  if (l < 0) return false;
  return std::visit([l](const auto& g) { return Any(g.cells & BitAt<std::decay_t<decltype(g.cells)>>(l)); },
                    geometry_);
}

SolutionCount Board::Count(std::int32_t start, std::int64_t limit, int keep) const {
  SolutionCount result;
  if (!Contains(start) || limit <= 0) return result;
  const int s = ToLocal(start);
  std::visit(
      [&](const auto& g) {
        using Mask = std::decay_t<decltype(g.cells)>;
        const Search<Mask> search(g, width_);
        const Mask open = g.cells & ~BitAt<Mask>(s);
        if (!search.ParityAllows(open, s)) return;
        std::vector<std::int32_t> line(static_cast<size_t>(cellCount_), 0);
        line[0] = s;
        std::vector<std::vector<std::int32_t>> found;
        search.Count(open, s, 1, limit, keep, line, found, result.count);
        for (auto& path : found) {
          // The inverse of ToLocal: with a box 4 wide from column 2, row 3, local 5 becomes (3 +
          // 1) * 11 + 2 + 1 = 47.
          for (auto& l : path) l = (minRow_ + l / width_) * kBoardSide + minColumn_ + l % width_;
        }
        result.paths = std::move(found);
      },
      geometry_);
  return result;
}

SearchEffort Board::Effort(std::int32_t start, std::uint64_t cap) const {
  SearchEffort effort;
  if (!Contains(start)) return effort;
  const int s = ToLocal(start);
  std::visit(
      [&](const auto& g) {
        using Mask = std::decay_t<decltype(g.cells)>;
        const Search<Mask> search(g, width_);
        effort.solved = search.Plain(g.cells & ~BitAt<Mask>(s), s, cap, effort);
      },
      geometry_);
  return effort;
}

ChoiceGrade Board::Choices(std::span<const std::int32_t> path) const {
  ChoiceGrade grade;
  if (path.empty()) return grade;
  std::vector<std::int32_t> local;
  local.reserve(path.size());
  for (const std::int32_t cell : path) {
    if (!Contains(cell)) return grade;
    local.push_back(ToLocal(cell));
  }
  std::visit(
      [&](const auto& g) {
        using Mask = std::decay_t<decltype(g.cells)>;
        const Search<Mask> search(g, width_);
        Mask open = g.cells & ~BitAt<Mask>(local[0]);
        // Filled apart from grade, so a step that does not go to an open neighbour leaves the
        // empty grade rather than a half-walked one.
        ChoiceGrade walked;
        for (size_t i = 0; i + 1 < local.size(); ++i) {
          const int head = local[i];
          const Mask bit = BitAt<Mask>(local[i + 1]);
          if (!Any(open & bit & g.neighbours[static_cast<size_t>(head)])) return;
          Mask next = g.neighbours[static_cast<size_t>(head)] & open;
          int surviving = 0;
          while (Any(next)) {
            const int cell = Lowest(next);
            const Mask taken = BitAt<Mask>(cell);
            next = next & ~taken;
            const Mask left = open & ~taken;
            // Feasible refuses an empty set, so taking the last cell is accepted before asking it.
            // On a 2 x 2 board both first turns survive and later steps have one each, giving
            // choices = 1 and widest = 2.
            if (!Any(left) || search.Feasible(left, cell)) ++surviving;
          }
          if (surviving > 1) ++walked.choices;
          walked.widest = std::max(walked.widest, surviving);
          open = open & ~bit;
        }
        grade = walked;
      },
      geometry_);
  return grade;
}

SolutionCount CountSolutions(std::span<const std::int32_t> cells, std::int32_t start,
                             std::int64_t limit, int keep) {
  return Board(cells).Count(start, limit, keep);
}

SearchEffort PlainSearchEffort(std::span<const std::int32_t> cells, std::int32_t start,
                               std::uint64_t cap) {
  return Board(cells).Effort(start, cap);
}

ChoiceGrade GradeChoices(std::span<const std::int32_t> path) { return Board(path).Choices(path); }

bool IsOnlySolution(std::span<const std::int32_t> path) {
  if (path.empty()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] < 0 || path[i] >= kBoardCells) return false;
    if (i == 0) continue;
    const std::int32_t a = path[i - 1];
    const std::int32_t b = path[i];
    // The row test matters: cells 10 and 11 differ by one but lie at the end of one row and the
    // start of the next.
    const bool sideways = (a / kBoardSide == b / kBoardSide) && (a - b == 1 || b - a == 1);
    const bool vertical = a - b == kBoardSide || b - a == kBoardSide;
    if (!sideways && !vertical) return false;
  }
  const Board board(path);
  if (board.size() != static_cast<int>(path.size())) return false;  // a cell repeats
  // A second solution is enough to disprove uniqueness, so the count stops there. The test for
  // exactly one comes first below because it guarantees that paths[0] exists.
  const SolutionCount count = board.Count(path[0], 2, 1);
  return count.count == 1 &&
         std::equal(path.begin(), path.end(), count.paths[0].begin(), count.paths[0].end());
}

}  // namespace qm::levelgen
