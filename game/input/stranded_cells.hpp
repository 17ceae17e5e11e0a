#pragma once
// Which squares a path has cut off from the rest of the board, for the pulse InputManager
// starts on them. Nothing here changes the game.
#include <cstdint>
#include <vector>

#include "engine/math.hpp"

namespace qm {

class LevelManager;

// A board as the line sees it: which squares hold a cell.
struct BoardSquares {
  std::int32_t columns = 0, rows = 0;
  std::vector<bool> cell;  // [column * rows + row]
  bool Has(int c, int r) const {
    return c >= 0 && r >= 0 && c < columns && r < rows && cell[static_cast<size_t>(c * rows + r)];
  }
  static BoardSquares Of(const LevelManager& levels);
};

// The cells that a path (start cell first, head last) can no longer cover in one line:
// those not reachable from the head through free cells, or, when two or more free cells
// are dead ends (a single way in), those dead ends. Empty while the board can still be
// finished, and for an empty path.
std::vector<Vec2> StrandedCells(const BoardSquares& board, const std::vector<Vec2>& path);

}  // namespace qm
