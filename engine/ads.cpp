/*
 * Turns ad states and results into names and back, and builds the overlay for a house ad together
 * with the place of its close control. Nothing here keeps state or runs a timer: HouseAd returns a
 * fresh overlay with elapsed at 0, and whoever plays it moves that on.
 */
#include "engine/ads.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {
namespace {

// Both tables follow the order of their enums, since the lookups cast between index and value.
constexpr std::array<std::string_view, 5> kStateNames = {"ready", "not-available", "disabled", "waiting", "no-fill"};
constexpr std::array<std::string_view, 3> kResultNames = {"failed", "skipped", "finished"};

struct HouseCopy {
  const char* headline;
  const char* body;
};
// Our own ads: they send the player to parts of this game, so nothing leaves the machine.
constexpr std::array<HouseCopy, 3> kHouseAds = {{
    {"New heads in the shop", "Give your line a new face: open the shop from the top bar."},
    {"1101 levels, one line each", "Every level is one stroke through every cell. How far can you go?"},
    {"Stuck on a level?", "A hint draws the next stretch of the line for a few coins."},
}};

}  // namespace

std::string_view AdPlacementStateName(AdPlacementState state) { return kStateNames[static_cast<size_t>(state)]; }

std::optional<AdPlacementState> ParseAdPlacementState(std::string_view name) {
  for (size_t i = 0; i < kStateNames.size(); ++i)
    if (kStateNames[i] == name) return static_cast<AdPlacementState>(i);
  return std::nullopt;
}

std::string_view AdResultName(AdResult result) { return kResultNames[static_cast<size_t>(result)]; }

std::optional<AdResult> ParseAdResult(std::string_view name) {
  for (size_t i = 0; i < kResultNames.size(); ++i)
    if (kResultNames[i] == name) return static_cast<AdResult>(i);
  return std::nullopt;
}

// The 1e-9 keeps rounding in summed frame times from showing a second too many: 3.0000000001 left
// gives 3, not 4.
int AdOverlay::secondsLeft() const { return std::max(0, static_cast<int>(std::ceil(length - elapsed - 1e-9))); }

AdCloseBox AdCloseBoxFor(int pixelWidth, int pixelHeight) {
  // Big enough for a thumb on a phone, in the corner players look for it.
  const float side = std::max(24.0f, static_cast<float>(std::min(pixelWidth, pixelHeight)) * 0.12f);
  // At 800 x 600 the side is 72 and the margin 21.6, putting the box at x 706.4, y 21.6.
  const float margin = side * 0.3f;
  return {static_cast<float>(pixelWidth) - side - margin, margin, side};
}

AdOverlay HouseAd(int n, std::string placement, bool rewarded, double length, double skippableAfter, bool testMode) {
  // Wraps round the table, so n 4 shows entry 1.
  const size_t i = static_cast<size_t>(std::abs(n)) % kHouseAds.size();
  AdOverlay ad;
  ad.placement = std::move(placement);
  ad.rewarded = rewarded;
  ad.headline = kHouseAds[i].headline;
  ad.body = kHouseAds[i].body;
  ad.artwork = static_cast<int>(i);
  ad.length = length;
  // A rewarded ad can be closed at once, but closing it early counts as skipped.
  ad.skippableAfter = rewarded ? 0 : skippableAfter;
  ad.testMode = testMode;
  return ad;
}

}  // namespace qm
