/*
 * Turns the settings and the command line's choices into the options that the two game-services
 * clients are built from; the URL ServicesUrl returns decides between them, a non-empty one
 * selecting the server client.
 */
#include "app/game_services_setup.hpp"

#include "game/persistence/save_load_manager.hpp"
#include "engine/settings.hpp"
#include "game/services/game_services_ids.hpp"

namespace qm {

// A cloudFile that holds an empty path still wins over the setting, so a caller with none must
// pass nullopt; an empty setting counts as unset.
SqliteGameServices::Options LocalGameServicesOptions(const Settings& settings, const std::filesystem::path& dataDir,
                                                     const std::optional<std::filesystem::path>& cloudFile) {
  SqliteGameServices::Options options;
  if (cloudFile)
    options.file = *cloudFile;
  else if (const std::string file = settings.Get("services.local.cloud_file", ""); !file.empty())
    options.file = file;
  else
    options.file = dataDir / SqliteGameServices::kFileName;
  options.account = settings.Get("services.local.account", "Player");
  // The match is exact: "Fail" or "false" leaves sign-in working.
  options.signInFails = settings.Get("services.local.signin", "ok") == "fail";
  // The device's id and the cloud versions it has seen live in its data folder.
  options.deviceFile = dataDir / SqliteGameServices::kDeviceFileName;
  const GameServicesIds ids = GameServicesIds::FromSettings(settings);
  options.achievements = ids.ConsoleDefinitions();
  options.leaderboardId = ids.leaderboard_player_level;
  return options;
}

HttpGameServices::Options ServerGameServicesOptions(const Settings& settings, const std::string& url,
                                                    const std::filesystem::path& dataDir, bool noSave) {
  HttpGameServices::Options options;
  options.url = url;
  // One device file per server (an old single file is taken over as the file of its server).
  if (!noSave) options.deviceFile = HttpGameServices::DeviceFileIn(dataDir, url);
  options.accountName = settings.Get("services.server.account", "Player");
  const GameServicesIds ids = GameServicesIds::FromSettings(settings);
  options.achievements = ids.ConsoleDefinitions();
  options.leaderboardId = ids.leaderboard_player_level;
  // The view borrows the bytes for this call only and carries their length, so they need no
  // terminating zero. Bytes that do not parse as a record count as level 0.
  options.levelOf = [](const Bytes& bytes) -> std::int64_t {
    const auto record = SaveLoadManager::ParseJsonText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr);
    return record ? record->currentLevel : 0;
  };
  return options;
}

std::string ServicesUrl(const Settings& settings, const std::string& option) {
  // An empty option cannot switch off a server named in the settings.
  return option.empty() ? settings.Get("services.server.url", "") : option;
}

}  // namespace qm
