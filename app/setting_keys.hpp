#pragma once
// Every setting the game reads, so that one it does not (a typo) is said on the console.
#include <string>
#include <vector>

#include "engine/settings.hpp"
#include "game/services/ads_manager.hpp"
#include "game/services/game_services_ids.hpp"

namespace qm {

inline std::vector<std::string> KnownSettingKeys() {
  std::vector<std::string> keys = {AdsManager::kGameIdSetting, AdsManager::kTestModeSetting,
                                   "ads.loadSeconds",          "ads.videoSeconds",
                                   "ads.skipAfterSeconds",     "services.local.cloud_file",
                                   "services.local.account",   "services.local.signin",
                                   "services.server.url",      "services.server.account"};
  for (std::string& key : GameServicesIds::SettingKeys()) keys.push_back(std::move(key));
  return keys;
}

// One console warning per setting the game does not read.
template <typename Console>
void WarnUnknownSettings(const Settings& settings, Console& console) {
  for (const std::string& key : settings.UnknownKeys(KnownSettingKeys()))
    console.Warning("setting " + key + " is not one this game knows; ignored");
}

}  // namespace qm
