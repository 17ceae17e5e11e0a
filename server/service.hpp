#pragma once
// What the game-services server does, apart from HTTP: accounts and devices, link codes,
// saved games with versions, achievements and leaderboards, all kept in PostgreSQL. Each
// call is one request's work in one transaction; nothing is kept here between calls, so
// any number of server instances can share one database.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pg.hpp"

namespace qms {

struct Reply {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
};

struct Limits {
  std::size_t maxSavedGameBytes = 256 * 1024;
  int joinFailuresPerAddress = 5;  // in ten minutes
  int linkCodeMinutes = 10;
};

// Applies the migrations the database has not seen yet, in order, each in its own
// transaction, under an advisory lock so instances starting together apply each once.
// Returns the schema version reached.
int migrate(Connection& conn);

class Service {
 public:
  Service(Pool& pool, Limits limits) : pool_(pool), limits_(limits) {}

  // The account a device token belongs to; nullopt for a malformed or unknown token.
  std::optional<std::int64_t> authenticate(const std::string& token);

  Reply createAccount(const nlohmann::json& body);
  Reply me(std::int64_t account);
  Reply rename(std::int64_t account, const nlohmann::json& body);
  Reply linkCode(std::int64_t account);
  Reply join(const nlohmann::json& body, const std::string& address);
  Reply readSave(std::int64_t account, const std::string& name);
  Reply writeSave(std::int64_t account, const std::string& name, const nlohmann::json& body);
  Reply achievements(std::int64_t account);
  Reply unlock(std::int64_t account, const std::string& id, const nlohmann::json& body);
  Reply increment(std::int64_t account, const std::string& id, const nlohmann::json& body);
  Reply submitScore(std::int64_t account, const std::string& board, const nlohmann::json& body);
  Reply leaderboard(std::int64_t account, const std::string& board, int top, int around);

  // Names of saved games, achievements and boards: 1 to 64 of [A-Za-z0-9_.-].
  static bool validName(const std::string& name);

 private:
  std::string newDevice(Connection& conn, std::int64_t account);
  Pool& pool_;
  Limits limits_;
};

Reply error(int status, const std::string& message);

}  // namespace qms
