/*
 * Holds the hand-drawn solution paths and answers which range a level number falls in. The paths
 * are constant arrays, gathered with their level numbers in one table that FixedLevels hands out
 * as a view. The generator looks up each fixed level's range through RangeOf to learn the box and
 * length its shape is recorded under, so a path must match its range in both.
 */
#include "tools/levelgen/plan.hpp"

#include <stdexcept>
#include <string>

namespace qm::levelgen {
namespace {

// A cell index is row * 11 + column: 48 is row 4, column 4, and the step to 59 goes one row down.
constexpr std::int32_t kLevel1[] = {48, 59, 60, 61, 50};
constexpr std::int32_t kLevel2[] = {61, 50, 49, 60, 59};
constexpr std::int32_t kLevel3[] = {48, 49, 60, 59, 70, 71, 72};
constexpr std::int32_t kLevel4[] = {38, 37, 48, 59, 60, 49, 50, 61, 72};
constexpr std::int32_t kLevel5[] = {69, 58, 47, 48, 59, 60, 49, 50, 61, 72};
constexpr std::int32_t kLevel16[] = {62, 51, 40, 39, 50, 61, 72, 73, 84, 83,
                                     82, 71, 60, 49, 48, 37, 36, 47, 58, 69};
constexpr std::int32_t kLevel51[] = {83, 84, 73, 62, 61, 50, 51, 40, 39, 38, 49, 48, 59,
                                     60, 71, 82, 81, 70, 69, 80, 79, 68, 57, 46, 47, 36};
constexpr std::int32_t kLevel151[] = {49, 60, 59, 70, 81, 80, 79, 90, 91, 92, 93, 82, 83,
                                      94, 95, 84, 73, 72, 61, 62, 51, 50, 39, 40, 29, 28,
                                      27, 38, 37, 26, 25, 24, 35, 36, 47, 58, 57};
constexpr std::int32_t kLevel326[] = {29, 18, 17, 28, 27, 16, 15, 26, 25, 14, 13, 24, 35, 36, 47,
                                      48, 37, 38, 49, 50, 39, 40, 51, 62, 61, 72, 71, 60, 59, 70,
                                      69, 58, 57, 68, 79, 80, 91, 92, 81, 82, 93, 94, 95, 84};
constexpr std::int32_t kLevel550[] = {24, 35, 46, 57, 58, 47, 48, 59, 70, 69, 80, 79, 90, 91, 92,
                                      81, 82, 93, 94, 95, 84, 83, 72, 71, 60, 49, 38, 37, 26, 25,
                                      14, 15, 16, 27, 28, 17, 18, 29, 40, 39, 50, 61, 62};

constexpr FixedLevel kFixed[] = {
    {1, kLevel1},   {2, kLevel2},     {3, kLevel3},     {4, kLevel4},     {5, kLevel5},
    {16, kLevel16}, {51, kLevel51},   {151, kLevel151}, {326, kLevel326}, {550, kLevel550},
};

}  // namespace

// Both ends of a range are inclusive. The reference points into the constant table, so it stays
// valid; a number outside 1 to 550 throws.
const LevelRange& RangeOf(int level) {
  for (const LevelRange& range : kRanges) {
    if (level >= range.first && level <= range.last) return range;
  }
  throw std::out_of_range("no level " + std::to_string(level));
}

std::span<const FixedLevel> FixedLevels() { return kFixed; }

}  // namespace qm::levelgen
