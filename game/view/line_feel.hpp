#pragma once
// How the line answers the finger, apart from the line itself: which squares a path has
// cut off from the rest of the board, and where a square lies in the world. What the
// player sees and hears of it (a tick, a pop, a shake, a pulse) is started from
// InputManager as scene effects and cues; nothing here changes the game.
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

// The world point over the centre of a square's top.
Vec3 SquareTop(const LevelManager& levels, Vec2 square);

}  // namespace qm
