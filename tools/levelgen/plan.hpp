#pragma once
// What the catalogue has to look like: the length and exact bounding box of each run of
// levels, the levels whose paths are settled by hand, and the pairs of levels that are
// meant to repeat. The generator fills in everything else.
#include <array>
#include <cstdint>
#include <span>

#include "game/levels/level_sizes.hpp"

namespace qm::levelgen {

// The plan makes the game's authored levels.
inline constexpr int kLevelCount = kAuthoredLevelCount;

// Inclusive columns and rows of a level's bounding box.
struct Box {
  int minColumn = 0;
  int maxColumn = 0;
  int minRow = 0;
  int maxRow = 0;

  int width() const { return maxColumn - minColumn + 1; }
  int height() const { return maxRow - minRow + 1; }
  int area() const { return width() * height(); }
  bool operator==(const Box&) const = default;
};

struct LevelRange {
  int first = 0;
  int last = 0;
  Box box;
  int length = 0;
};

inline constexpr std::array<LevelRange, 29> kRanges = {{
    {1, 2, {4, 6, 4, 5}, 5},        {3, 3, {4, 6, 4, 6}, 7},        {4, 4, {4, 6, 3, 6}, 9},
    {5, 5, {3, 6, 4, 6}, 10},       {6, 6, {3, 6, 4, 6}, 11},       {7, 7, {3, 6, 3, 6}, 12},
    {8, 9, {3, 6, 3, 6}, 13},       {10, 11, {3, 6, 3, 6}, 14},     {12, 12, {3, 6, 3, 6}, 15},
    {13, 13, {3, 7, 3, 6}, 15},     {14, 15, {3, 6, 3, 7}, 15},     {16, 25, {3, 7, 3, 7}, 20},
    {26, 26, {3, 7, 3, 7}, 19},     {27, 44, {3, 7, 3, 7}, 20},     {45, 45, {3, 7, 3, 7}, 19},
    {46, 50, {3, 7, 3, 7}, 20},     {51, 65, {2, 7, 3, 7}, 26},     {66, 80, {2, 7, 3, 7}, 27},
    {81, 100, {2, 7, 2, 7}, 31},    {101, 130, {2, 7, 2, 7}, 32},   {131, 150, {2, 7, 2, 7}, 33},
    {151, 230, {2, 7, 2, 8}, 37},   {231, 250, {2, 7, 2, 8}, 38},   {251, 325, {2, 7, 1, 8}, 43},
    {326, 383, {2, 7, 1, 8}, 44},   {384, 384, {2, 7, 1, 8}, 42},   {385, 450, {2, 7, 1, 8}, 44},
    {451, 451, {2, 7, 1, 8}, 41},   {452, 550, {2, 7, 1, 8}, 43},
}};

// The range a level belongs to; level must be 1 to kLevelCount.
const LevelRange& RangeOf(int level);

// Level `copy` repeats level `original` exactly.
struct IdenticalPair {
  int original = 0;
  int copy = 0;
};

inline constexpr std::array<IdenticalPair, 8> kIdenticalPairs = {{
    {328, 442}, {329, 407}, {331, 440}, {332, 375}, {340, 371}, {362, 363}, {364, 365}, {418, 419},
}};

// Up to this level a board may be drawn by forced moves alone; every later one asks the
// player at least one real choice.
inline constexpr int kLastFreeLevel = 50;

// Ranges held to a median number of choices above what the range before them sets, by
// their first level. Without it the closing quarter would sit level with the one before;
// its 43-cell pool has boards enough to climb one more.
struct ChoiceTarget {
  int firstLevel = 0;
  int median = 0;
};

inline constexpr std::array<ChoiceTarget, 1> kChoiceTargets = {{{452, 8}}};

struct FixedLevel {
  int level = 0;
  std::span<const std::int32_t> path;
};

// Levels drawn by hand, cell indices start first.
std::span<const FixedLevel> FixedLevels();

}  // namespace qm::levelgen
