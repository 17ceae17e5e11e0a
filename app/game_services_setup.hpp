#pragma once
// How the app sets up the local game-services client from its settings: the account, its
// sign-in behaviour, the cloud file and what the console defines.
#include <filesystem>
#include <optional>

#include "game/clients/http_game_services.hpp"
#include "game/clients/sqlite_game_services.hpp"

namespace qm {

class Settings;

// The cloud file is cloudFile (--cloud) when given, else the setting
// services.local.cloud_file, else cloud.sqlite in dataDir. services.local.account names
// the account (default "Player") and services.local.signin=fail makes every sign-in fail.
SqliteGameServices::Options LocalGameServicesOptions(const Settings& settings, const std::filesystem::path& dataDir,
                                                     const std::optional<std::filesystem::path>& cloudFile);

// The server client for a quillmarch-services server at url (--services, or the setting
// services.server.url): the device file in dataDir (none with --no-save, so nothing is
// written there), services.server.account names a new account (default "Player"). A saved
// game's level is the record's currentLevel.
HttpGameServices::Options ServerGameServicesOptions(const Settings& settings, const std::string& url,
                                                    const std::filesystem::path& dataDir, bool noSave);

// The server to use: the command line's when given, else the setting's; empty for none.
std::string ServicesUrl(const Settings& settings, const std::string& option);

}  // namespace qm
