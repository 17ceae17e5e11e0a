#pragma once
// GameServicesIds: the identifiers the game-services console gave the achievements and the
// leaderboard. They are settings (services.achievement.<name>, services.leaderboard.<name>),
// so a build can be pointed at another console's values without a rebuild; each defaults to
// its own constant name.
#include <string>
#include <vector>

#include "engine/game_services.hpp"

namespace qm {

class Settings;

struct GameServicesIds {
  std::string achievement_10_levels, achievement_25_levels, achievement_50_levels, achievement_100_levels,
      achievement_200_levels, achievement_300_levels, achievement_400_levels, achievement_500_levels;
  std::string achievement_5_hints, achievement_25_hints, achievement_50_hints, achievement_100_hints;
  std::string achievement_1_hint;  // defined at the console, never reported
  std::string leaderboard_player_level;

  // The values in settings, each falling back to its constant's name.
  // The settings FromSettings reads.
  static std::vector<std::string> SettingKeys();
  static GameServicesIds FromSettings(const Settings& settings);
  // The level achievements with their thresholds, in reporting order.
  std::vector<std::pair<int, std::string>> LevelAchievements() const;
  // The hint achievements in incrementing order, each with its step count.
  std::vector<std::pair<std::string, int>> HintAchievements() const;
  // What the console defines, for a local client that plays the console's part.
  std::vector<AchievementDefinition> ConsoleDefinitions() const;
};

}  // namespace qm
