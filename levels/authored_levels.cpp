// PLACEHOLDER until tools/levelgen writes the real data: every level is level 1.
#include "levels/authored_levels.hpp"
namespace qm {
namespace {
constexpr std::int32_t kLevel1[] = {48, 59, 60, 61, 50};
}
std::span<const std::int32_t> AuthoredLevelPath(int n) {
  if (n < 1 || n > kAuthoredLevelCount) return {};
  return kLevel1;
}
}  // namespace qm
