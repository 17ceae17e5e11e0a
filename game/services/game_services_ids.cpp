/*
 * Ties each identifier field to a settings key through one table, so the listed keys and the keys
 * read cannot disagree. FromSettings walks that table to fill an object; the two achievement lists
 * then pair its fields with level thresholds or step counts, and ConsoleDefinitions builds on
 * those lists. A new identifier needs a row in the table, and a new achievement also a place in
 * what ConsoleDefinitions gathers.
 */
#include "game/services/game_services_ids.hpp"

#include "engine/settings.hpp"

namespace qm {

namespace {

// Each identifier: its field, its settings group and the name after the group.
struct IdSetting {
  // A pointer to member, so one loop can assign a different field for each row.
  std::string GameServicesIds::*field;
  const char* group;
  const char* constant;
  const char* shortName;
};

// FromSettings fills only the fields listed here; one without a row would stay empty.
constexpr IdSetting kIdSettings[] = {
    {&GameServicesIds::achievement_10_levels, "achievement", "achievement_10_levels", "10_levels"},
    {&GameServicesIds::achievement_25_levels, "achievement", "achievement_25_levels", "25_levels"},
    {&GameServicesIds::achievement_50_levels, "achievement", "achievement_50_levels", "50_levels"},
    {&GameServicesIds::achievement_100_levels, "achievement", "achievement_100_levels", "100_levels"},
    {&GameServicesIds::achievement_200_levels, "achievement", "achievement_200_levels", "200_levels"},
    {&GameServicesIds::achievement_300_levels, "achievement", "achievement_300_levels", "300_levels"},
    {&GameServicesIds::achievement_400_levels, "achievement", "achievement_400_levels", "400_levels"},
    {&GameServicesIds::achievement_500_levels, "achievement", "achievement_500_levels", "500_levels"},
    {&GameServicesIds::achievement_5_hints, "achievement", "achievement_5_hints", "5_hints"},
    {&GameServicesIds::achievement_25_hints, "achievement", "achievement_25_hints", "25_hints"},
    {&GameServicesIds::achievement_50_hints, "achievement", "achievement_50_hints", "50_hints"},
    {&GameServicesIds::achievement_100_hints, "achievement", "achievement_100_hints", "100_hints"},
    {&GameServicesIds::achievement_1_hint, "achievement", "achievement_1_hint", "1_hint"},
    {&GameServicesIds::leaderboard_player_level, "leaderboard", "leaderboard_player_level", "player_level"},
};

// The first row gives services.achievement.10_levels, the last services.leaderboard.player_level.
std::string KeyOf(const IdSetting& s) { return std::string("services.") + s.group + "." + s.shortName; }

}  // namespace

std::vector<std::string> GameServicesIds::SettingKeys() {
  std::vector<std::string> keys;
  for (const IdSetting& s : kIdSettings) keys.push_back(KeyOf(s));
  return keys;
}

GameServicesIds GameServicesIds::FromSettings(const Settings& settings) {
  GameServicesIds ids;
  for (const IdSetting& s : kIdSettings) ids.*s.field = settings.Get(KeyOf(s), s.constant);
  return ids;
}

// The caller reports each entry whose threshold the current level has reached: at level 60, those
// for 10, 25 and 50.
std::vector<std::pair<int, std::string>> GameServicesIds::LevelAchievements() const {
  return {{10, achievement_10_levels},   {25, achievement_25_levels},   {50, achievement_50_levels},
          {100, achievement_100_levels}, {200, achievement_200_levels}, {300, achievement_300_levels},
          {400, achievement_400_levels}, {500, achievement_500_levels}};
}

// Each entry counts its own steps, so the caller adds one step to every entry per hint.
std::vector<std::pair<std::string, int>> GameServicesIds::HintAchievements() const {
  return {{achievement_5_hints, 5}, {achievement_25_hints, 25}, {achievement_50_hints, 50}, {achievement_100_hints, 100}};
}

// The last two values of an entry are its step count and its level threshold, with 0 for the one
// that does not apply; the single-hint entry has 0 for both. Toasts take their titles from here as
// well.
std::vector<AchievementDefinition> GameServicesIds::ConsoleDefinitions() const {
  std::vector<AchievementDefinition> out;
  for (const auto& [threshold, id] : LevelAchievements())
    out.push_back({id, std::to_string(threshold) + " levels won", 0, threshold});
  out.push_back({achievement_1_hint, "First hint", 0, 0});
  for (const auto& [id, steps] : HintAchievements())
    out.push_back({id, std::to_string(steps) + " hints bought", steps, 0});
  return out;
}

}  // namespace qm
