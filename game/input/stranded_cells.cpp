/*
 * Flattens the level's field into a grid of booleans, then runs two tests on the squares the path
 * has not covered. A flood fill from the path's head separates the free cells it can reach from
 * those it cannot, and a scan counts the ways into each reachable one. Dead ends are returned only
 * when nothing is cut off, and either list comes out column by column.
 */
#include "game/input/stranded_cells.hpp"

#include "game/levels/level_manager.hpp"

namespace qm {

BoardSquares BoardSquares::Of(const LevelManager& levels) {
  BoardSquares b;
  b.columns = static_cast<std::int32_t>(levels.field.size());
  b.rows = b.columns > 0 ? static_cast<std::int32_t>(levels.field[0].size()) : 0;
  // Every square starts without a cell, so the missing end of a column shorter than the first
  // reads as empty.
  b.cell.assign(static_cast<size_t>(b.columns * b.rows), false);
  for (int c = 0; c < b.columns; ++c)
    for (int r = 0; r < b.rows && r < static_cast<int>(levels.field[static_cast<size_t>(c)].size()); ++r) {
      const std::int32_t type = levels.field[static_cast<size_t>(c)][static_cast<size_t>(r)].type;
      b.cell[static_cast<size_t>(c * b.rows + r)] = type == 1 || type == 2;
    }
  return b;
}

std::vector<Vec2> StrandedCells(const BoardSquares& board, const std::vector<Vec2>& path) {
  if (path.empty() || board.columns == 0) return {};
  const auto index = [&](int c, int r) { return static_cast<size_t>(c * board.rows + r); };
  std::vector<bool> taken(board.cell.size(), false);
  for (const Vec2& p : path)
    if (board.Has(static_cast<int>(p.x), static_cast<int>(p.y)))
      taken[index(static_cast<int>(p.x), static_cast<int>(p.y))] = true;
  const int hc = static_cast<int>(path.back().x), hr = static_cast<int>(path.back().y);
  const auto free = [&](int c, int r) { return board.Has(c, r) && !taken[index(c, r)]; };
  constexpr int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

  // What the head can still reach.
  std::vector<bool> reached(board.cell.size(), false);
  std::vector<std::pair<int, int>> todo;
  for (const auto& s : kSteps)
    if (free(hc + s[0], hr + s[1]) && !reached[index(hc + s[0], hr + s[1])]) {
      reached[index(hc + s[0], hr + s[1])] = true;
      todo.push_back({hc + s[0], hr + s[1]});
    }
  while (!todo.empty()) {
    const auto [c, r] = todo.back();
    todo.pop_back();
    for (const auto& s : kSteps)
      if (free(c + s[0], r + s[1]) && !reached[index(c + s[0], r + s[1])]) {
        reached[index(c + s[0], r + s[1])] = true;
        todo.push_back({c + s[0], r + s[1]});
      }
  }
  std::vector<Vec2> cutOff, deadEnds;
  int freeCount = 0;
  for (int c = 0; c < board.columns; ++c)
    for (int r = 0; r < board.rows; ++r) {
      if (!free(c, r)) continue;
      ++freeCount;
      const Vec2 here{static_cast<float>(c), static_cast<float>(r)};
      if (!reached[index(c, r)]) {
        cutOff.push_back(here);
        continue;
      }
      // Ways in: free neighbours, and the head itself.
      int ways = 0;
      // The head is already taken, so free() rejects it and it is tested separately; otherwise the
      // first cell of a corridor would look like a dead end.
      for (const auto& s : kSteps)
        if (free(c + s[0], r + s[1]) || (c + s[0] == hc && r + s[1] == hr)) ++ways;
      // With three cells in a row and the path only on the middle one, both outer cells have one
      // way in, the head, so both are returned.
      if (ways <= 1) deadEnds.push_back(here);
    }
  if (!cutOff.empty()) return cutOff;
  // One dead end is where the line can finish; a second one cannot be left too, unless
  // it is the last free cell, next to the head.
  if (deadEnds.size() >= 2 && freeCount > 1) return deadEnds;
  return {};
}

}  // namespace qm
