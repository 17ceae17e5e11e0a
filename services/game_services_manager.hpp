#pragma once
// GameServicesManager signs the player in and reaches the cloud saved game, the
// achievements and the leaderboard. (Its client arrives with the services work.)
#include "core/singleton.hpp"

namespace qm {

class GameServicesManager final : public Singleton<GameServicesManager> {
 public:
  void Init() {}
  void SaveCloudData() {}
  void UnlockArchievents() {}
  void UpdateLeaderboard() {}
  void IncrementTapHint() {}
};

}  // namespace qm
