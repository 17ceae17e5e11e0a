#pragma once
// AdsManager shows interstitial and rewarded videos through the advertising client.
// (The client and the cadence arrive with the advertising work; until then no
// placement is ever ready, and the rewarded buttons say so instead of doing nothing.)
#include <cstdint>

#include "core/singleton.hpp"

namespace qm {

class AdsManager final : public Singleton<AdsManager> {
 public:
  std::int32_t numberOfLevelsWithoutAds = 0;
  void CheckAds() {}
  void ShowVideo() {}
  void ShowRewardedVideo();
};

}  // namespace qm
