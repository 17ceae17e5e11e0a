#pragma once
// LevelManager owns the level catalogue (the 550 authored solution paths, then the same
// paths reversed) and turns the current level's entry into the field grid, the start
// cell and the solution path that everything else plays on.
#include <array>
#include <cstdint>
#include <vector>

#include "game/core/singleton.hpp"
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
using LevelMap = std::array<std::array<std::int32_t, 11>, 11>;

class LevelManager final : public Singleton<LevelManager> {
 public:
  std::vector<std::vector<Cell>> field;  // [column][row]
  std::int32_t columns = 11;
  std::int32_t rows = 11;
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
  void GetLevel();
  void GetLevel(std::int32_t level);
  static LevelMap GetMap(const std::vector<std::int32_t>& cells);
  void FillField(const LevelMap& map);
  void SetStartCell(const LevelMap& map);
  void SetPath(std::int32_t level);
  std::vector<Vec2>& GetPath() { return path; }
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

  std::int32_t levels = 551;
  std::vector<std::vector<std::int32_t>> levelsPath;
  std::vector<Vec2> path;
};

}  // namespace qm
