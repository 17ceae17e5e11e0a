#pragma once
// What levelgen writes: the compiled-in level data and the report on it.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::levelgen {

// The seed of the committed levels.
inline constexpr std::uint64_t kDefaultSeed = 0x5eed0550;

// Solutions the report counts for a reversed level before it stops and says "at least".
inline constexpr std::int64_t kReverseSolutionCap = 100'000;

// Paths indexed by level number; entry 0 is unused.
using Catalogue = std::vector<std::vector<std::int32_t>>;

struct PlayStats {
  int choices = 0;  // steps of the solution left open by forced moves
  std::int64_t solutions = 0;
  bool solutionsCapped = false;
  std::uint64_t effort = 0;
  bool effortCapped = false;
};

// Per level, played as stored and played backwards from its last cell.
struct LevelStats {
  PlayStats forward;
  PlayStats reversed;
};

// The shell command that makes both files again with `seed`.
std::string RegenerateCommand(std::uint64_t seed);

std::string AuthoredLevelsSource(const Catalogue& levels, std::uint64_t seed);
std::string Report(const Catalogue& levels, const std::vector<LevelStats>& stats, std::uint64_t seed);
// The difficulty curve as a self-contained SVG: choices and search effort of each
// authored level against its number, with the median of each range.
std::string CurvePicture(const std::vector<LevelStats>& stats);

// Where the report expects the picture, relative to the report.
inline constexpr const char* kPictureName = "levels-curve.svg";

// Everything a finished catalogue must satisfy; empty when it does.
std::vector<std::string> CheckCatalogue(const Catalogue& levels);

}  // namespace qm::levelgen
