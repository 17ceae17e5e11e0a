#pragma once
// LevelManager owns the level catalogue (the authored solution paths, then the same
// paths reversed) and turns the current level's entry into the field grid, the start
// cell and the solution path that everything else plays on.
#include <array>
#include <cstdint>
#include <vector>

#include "game/core/singleton.hpp"
#include "game/levels/level_sizes.hpp"
#include "engine/math.hpp"

namespace qm {

// One square of the board.
struct Cell {
  Vec2 position;         // grid position (column, row)
  std::int32_t type = 0;  // 0 no cell, 1 cell to fill, 2 start cell
  Cell() = default;
  Cell(std::int32_t x, std::int32_t y) : position{static_cast<float>(x), static_cast<float>(y)} {}
};

// The board of a level as cell types, indexed [row][column].
using LevelMap = std::array<std::array<std::int32_t, kBoardSide>, kBoardSide>;

class LevelManager final : public Singleton<LevelManager> {
 public:
  std::vector<std::vector<Cell>> field;  // [column][row]
  std::int32_t columns = kBoardSide;
  std::int32_t rows = kBoardSide;
  std::int32_t dc = -5;
  std::int32_t dr = -5;
  std::int32_t cellsForFilling = 0;
  std::int32_t minC = 0;
  std::int32_t maxC = 0;
  std::int32_t minR = 0;
  std::int32_t maxR = 0;
  std::int32_t currentHintCell = 0;

  // Builds the catalogue from the built-in data; calling it again rebuilds it.
  void Init();
  // Builds level currentLevel: the field, the start cell as the player's whole path (the
  // path must be empty before), and the solution path.
  void GetLevel();
  // The same for any level but the player's path is left alone: for the all-levels sheet.
  void GetLevel(std::int32_t level);
  // A catalogue entry (cell indices row * 11 + column) as a board; its first cell is the
  // start (2), the others cells to fill (1). Indices off the board are skipped.
  static LevelMap GetMap(const std::vector<std::int32_t>& cells);
  // Replaces field, cellsForFilling and the bounds minC..maxR with those of map.
  void FillField(const LevelMap& map);
  // Appends the map's start cell to InputManager's path.
  void SetStartCell(const LevelMap& map);
  // The level's solution as grid positions, start cell first.
  void SetPath(std::int32_t level);
  std::vector<Vec2>& GetPath() { return path; }
  // An all-empty field grid. No caller: a given operation, kept for the scene to wire.
  void GeneratedField();
  // Reveals up to three more segments of the solution; false when nothing was left.
  bool ShowHint();

  // The catalogue entry that plays level n. Numbers past the last entry run through the
  // catalogue again from its start, and numbers below 1 play level 1, so no level
  // number ever reads outside it.
  const std::vector<std::int32_t>& EntryForLevel(std::int32_t n) const;
  const std::vector<std::vector<std::int32_t>>& catalogue() const { return levelsPath; }

 private:
  void PathLevels();
  void ReversePathLevels();

  // The catalogue has 2 * levels entries, the reversed levels from entry `levels` on.
  std::int32_t levels = kFirstReversedLevel;
  std::vector<std::vector<std::int32_t>> levelsPath;
  std::vector<Vec2> path;
};

}  // namespace qm
