#pragma once
// How the app sets up the local game-services client from its settings: the account, its
// sign-in behaviour, the cloud file and what the console defines.
#include <filesystem>
#include <optional>

#include "platform/local/sqlite_game_services.hpp"

namespace qm {

class Settings;

// The cloud file is cloudFile (--cloud) when given, else the setting
// services.local.cloud_file, else cloud.sqlite in dataDir. services.local.account names
// the account (default "Player") and services.local.signin=fail makes every sign-in fail.
SqliteGameServices::Options LocalGameServicesOptions(const Settings& settings, const std::filesystem::path& dataDir,
                                                     const std::optional<std::filesystem::path>& cloudFile);

}  // namespace qm
