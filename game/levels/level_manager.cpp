/*
 * Builds the catalogue of cell-index lists once through Init, then derives everything about a
 * level from its entry. An entry becomes a LevelMap, which fills the field, the count of cells and
 * the bounds, while the solution path is converted straight from the same entry. Both GetLevel
 * overloads write the same members, so the level built last is the one they describe. Init has to
 * run first, because EntryForLevel indexes the catalogue without checking that it is filled.
 */
#include "game/levels/level_manager.hpp"

#include <string>

#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/authored_levels.hpp"
#include "engine/console.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

// The grid position (column, row) of a cell index.
Vec2 GridPosition(std::int32_t b) {
  // Index 25 gives column 25 % 11 = 3 and row 25 / 11 = 2, so the result is (3, 2).
  return {static_cast<float>(b % kBoardSide), static_cast<float>(b / kBoardSide)};
}

}  // namespace

void LevelManager::Init() {
  // The order matters: the reversed half is made from the entries PathLevels has just filled.
  PathLevels();
  ReversePathLevels();
}

void LevelManager::PathLevels() {
  // With levels at 551 this makes entries 0 to 1101; entry 0 stays empty so that a level number is
  // its own index.
  levelsPath.assign(static_cast<size_t>(2 * levels), {});
  for (int n = 1; n <= kAuthoredLevelCount; ++n) {
    const auto cells = AuthoredLevelPath(n);
    levelsPath[static_cast<size_t>(n)].assign(cells.begin(), cells.end());
  }
}

void LevelManager::ReversePathLevels() {
  // The last step reads entry `levels`, already the reverse of level 1, so the last entry
  // (kLastLevel) holds level 1 in its stored direction.
  for (std::int32_t i = 0; i < levels; ++i) {
    const std::vector<std::int32_t> source = levelsPath[static_cast<size_t>(i + 1)];
    levelsPath[static_cast<size_t>(levels + i)].assign(source.rbegin(), source.rend());
  }
}

const std::vector<std::int32_t>& LevelManager::EntryForLevel(std::int32_t n) const {
  const std::int64_t last = static_cast<std::int64_t>(levelsPath.size()) - 1;  // kLastLevel
  std::int64_t entry = n < 1 ? 1 : n;
  // With last at 1101, level 1102 gives 1101 % 1101 + 1 = 1 and level 1103 gives 2, so the wrap
  // never lands on the empty entry 0.
  if (entry > last) entry = (entry - 1) % last + 1;
  return levelsPath[static_cast<size_t>(entry)];
}

LevelMap LevelManager::GetMap(const std::vector<std::int32_t>& cells) {
  LevelMap map{};
  bool first = true;
  for (const std::int32_t b : cells) {
    if (b < 0 || b >= kBoardCells) continue;  // no square of the board; the catalogue has none
    // The start mark goes to the first index on the board, even if skipped ones came before it.
    map[static_cast<size_t>(b / kBoardSide)][static_cast<size_t>(b % kBoardSide)] = first ? 2 : 1;
    first = false;
  }
  return map;
}

void LevelManager::FillField(const LevelMap& map) {
  field.assign(static_cast<size_t>(columns), std::vector<Cell>(static_cast<size_t>(rows)));
  cellsForFilling = 0;
  // The bounds start outside the board so that the first cell found replaces all four; a map
  // without cells leaves each minimum above its maximum.
  minC = columns + 1;
  maxC = -1;
  minR = rows + 1;
  maxR = -1;
  for (std::int32_t i = 0; i < columns; ++i) {
    for (std::int32_t j = 0; j < rows; ++j) {
      Cell& cell = field[static_cast<size_t>(i)][static_cast<size_t>(j)];
      cell = Cell(i, j);
      // The map is indexed [row][column] and the field [column][row], hence the swapped indices.
      const std::int32_t type = map[static_cast<size_t>(j)][static_cast<size_t>(i)];
      cell.type = type;
      if (type != 0) {
        ++cellsForFilling;
        if (j < minR) minR = j;
        if (j > maxR) maxR = j;
        if (i < minC) minC = i;
        if (i > maxC) maxC = i;
      }
    }
  }
  scene().console().Log(std::to_string(minC) + " " + std::to_string(maxC) + " " +
                        std::to_string(minR) + " " + std::to_string(maxR));
}

void LevelManager::SetStartCell(const LevelMap& map) {
  for (std::int32_t i = 0; i < columns; ++i)
    for (std::int32_t j = 0; j < rows; ++j)
      if (map[static_cast<size_t>(j)][static_cast<size_t>(i)] == 2) {
        InputManager::instance()->path.push_back({static_cast<float>(i), static_cast<float>(j)});
        return;
      }
}

// Fills this class's solution path, not the player's path in InputManager.
void LevelManager::SetPath(std::int32_t level) {
  const auto& cells = EntryForLevel(level);
  path.clear();
  path.reserve(cells.size());
  for (const std::int32_t b : cells) path.push_back(GridPosition(b));
}

void LevelManager::GetLevel() {
  const std::int32_t level = GameManager::instance()->currentLevel;
  const LevelMap map = GetMap(EntryForLevel(level));
  FillField(map);
  SetStartCell(map);
  SetPath(level);
}

void LevelManager::GetLevel(std::int32_t level) {
  FillField(GetMap(EntryForLevel(level)));
  SetPath(level);
}

void LevelManager::GeneratedField() {
  field.assign(static_cast<size_t>(columns), std::vector<Cell>(static_cast<size_t>(rows)));
  for (std::int32_t i = 0; i < columns; ++i)
    for (std::int32_t j = 0; j < rows; ++j) field[static_cast<size_t>(i)][static_cast<size_t>(j)] = Cell(i, j);
}

bool LevelManager::ShowHint() {
  // Hints follow the stored solution from the start cell, whatever the player has drawn.
  const auto& cells = EntryForLevel(GameManager::instance()->currentLevel);
  const auto length = static_cast<std::int64_t>(cells.size());
  // Counts the segments already shown, which is also the index of the cell where the next one
  // starts.
  const std::int32_t h = currentHintCell;
  if (h < 0 || h + 1 >= length) return false;
  ViewManager& view = *ViewManager::instance();
  // The limit uses the saved h because currentHintCell moves inside the loop. For a six-cell
  // solution the first call draws three segments, the second draws the last two and returns true,
  // and the third returns false.
  for (std::int32_t i = h; i < h + 3; ++i) {
    if (i + 1 >= length) return true;
    const std::int32_t a = cells[static_cast<size_t>(i)], b = cells[static_cast<size_t>(i) + 1];
    view.DrawHint(GridPosition(a), GridPosition(b));
    ++currentHintCell;
  }
  return true;
}

}  // namespace qm
