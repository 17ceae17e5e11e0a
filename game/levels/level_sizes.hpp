#pragma once
// How big the board is and how many levels there are. Constants only, with no includes:
// the level generator (tools/levelgen), which uses nothing else of the game, reads these
// same ones, so the levels it makes are for the board the game plays them on.
namespace qm {

// The board has kBoardSide columns and kBoardSide rows. A square is named by its cell
// index, row * kBoardSide + column, from 0 to kBoardCells - 1.
inline constexpr int kBoardSide = 11;
inline constexpr int kBoardCells = kBoardSide * kBoardSide;

// The authored levels are 1 to kAuthoredLevelCount. After them the catalogue holds the
// same levels drawn from their other end, from level kFirstReversedLevel on, and then
// level 1 once more as kLastLevel, the last level number with an entry.
inline constexpr int kAuthoredLevelCount = 550;
inline constexpr int kFirstReversedLevel = kAuthoredLevelCount + 1;
inline constexpr int kLastLevel = 2 * kAuthoredLevelCount + 1;

}  // namespace qm
