/*
 * Answers the game's requests by turning checked JSON and ids into SQL with parameters, and the
 * rows into a Reply with a status and a JSON body. authenticate() maps a device's token to the
 * account number that the account methods take. Bodies are checked before a connection is
 * borrowed, and writes that depend on each other share one Transaction, declared after the lease
 * so that it ends first. Races between devices are settled in the database, by row locks and ON
 * CONFLICT, not by state held here. migrate() must have brought the schema up to date before the
 * rest is used.
 */
#include "service.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <limits>

#include "migrations.hpp"

namespace qms {
namespace {

using nlohmann::json;

std::string randomBytes(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked for, or be interrupted by a signal, so the loop goes
  // on until all n are filled.
  while (got < n) {
    const ssize_t r = getrandom(bytes.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers to be had");
    }
    got += static_cast<std::size_t>(r);
  }
  return bytes;
}

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Accepts just the form newDevice() hands out: 32 bytes as 64 lowercase hex digits. Other text
// stops here, before decode() in the SQL could fail on it and turn a bad token into a database
// error.
bool validToken(const std::string& token) {
  return token.size() == 64 &&
         std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Letters and digits a player cannot misread for one another (no 0/O, 1/I/L).
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

std::string newCode() {
  const std::string bytes = randomBytes(6);
  std::string code;
  // The alphabet has 31 characters: byte 100 gives 100 % 31 = 7, an H. join() checks for the same
  // length of 6.
  for (unsigned char c : bytes) code.push_back(kCodeAlphabet[c % kCodeAlphabet.size()]);
  return code;
}

bool validDisplayName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  // Without the cast, where char is signed, the bytes of a non-ASCII UTF-8 letter would be
  // negative and count as control characters.
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A missing key, another type, a fraction such as 3.0 and a number outside min to max (both
// included) all give nullopt, so callers need one test.
std::optional<std::int64_t> integer(const json& body, const char* key, std::int64_t min, std::int64_t max) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  std::int64_t v = 0;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // Above 2^63 - 1 the cast would turn the number negative, so it is refused first.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    v = static_cast<std::int64_t>(u);
  } else {
    v = it->get<std::int64_t>();
  }
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::optional<std::string> text(const json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool validRequestId(const std::string& id) { return Service::validName(id); }

// Expects the columns in the order data, version, level. No row becomes JSON null, which tells a
// client in conflict that no copy is stored.
json copyOf(const Result& r) {
  if (r.rows() == 0) return nullptr;
  return json{{"data", r.text(0, 0)}, {"version", r.number(0, 1)}, {"level", r.number(0, 2)}};
}

}  // namespace

Reply error(int status, const std::string& message) { return Reply{status, json{{"error", message}}}; }

bool Service::validName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
  });
}

int migrate(Connection& conn) {
  // The lock belongs to the session and is waited for, so servers starting together on one
  // database migrate in turn, and the later one finds the work recorded.
  conn.exec("SELECT pg_advisory_lock(7201101)");
  // Releases the lock on a throw as well, since the connection may live on in the pool. A failed
  // migration's Transaction is inside the loop and has rolled back by then; PostgreSQL would
  // refuse the unlock in a failed transaction.
  struct Unlock {
    Connection& c;
    ~Unlock() {
      try {
        c.exec("SELECT pg_advisory_unlock(7201101)");
      } catch (...) {
      }
    }
  } unlock{conn};
  conn.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, name text NOT NULL,"
            " applied_at timestamptz NOT NULL DEFAULT now())");
  int reached = 0;
  for (const auto& m : kMigrations) {
    const Result done = conn.exec("SELECT 1 FROM schema_migrations WHERE version = $1", {std::to_string(m.version)});
    if (done.rows() == 0) {
      // Script and record commit together, so a failed migration leaves neither and is tried again
      // at the next start. This holds as long as the script has no COMMIT of its own.
      Transaction tx(conn);
      conn.script(std::string(m.sql));
      conn.exec("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)", {std::to_string(m.version), std::string(m.name)});
      tx.commit();
    }
    reached = m.version;
  }
  return reached;
}

std::optional<std::int64_t> Service::authenticate(const std::string& token) {
  if (!validToken(token)) return std::nullopt;
  auto conn = pool_.acquire();
  // The stored hash is of the 32 raw bytes, not of their hex text. newDevice() hashes the same
  // way, and the two must change together.
  const Result r = conn->exec("SELECT account_id FROM devices WHERE token_hash = sha256(decode($1, 'hex'))", {token});
  if (r.rows() == 0) return std::nullopt;
  return r.number(0, 0);
}

// The plain token goes back to the caller and only its hash is stored, so it cannot be read back
// later. Callers run this inside their transaction and reply after the commit, so no token is
// handed out for a row that was rolled back.
std::string Service::newDevice(Connection& conn, std::int64_t account) {
  const std::string token = hex(randomBytes(32));
  conn.exec("INSERT INTO devices (token_hash, account_id) VALUES (sha256(decode($1, 'hex')), $2)",
            {token, std::to_string(account)});
  return token;
}

Reply Service::createAccount(const json& body) {
  std::string name = "Player";
  if (body.contains("name")) {
    const auto given = text(body, "name");
    if (!given || !validDisplayName(*given)) return error(400, "name: 1 to 32 characters, no control characters");
    name = *given;
  }
  auto conn = pool_.acquire();
  // Account and first device go in together: an account without a device would have no token to
  // reach it.
  Transaction tx(*conn);
  const Result r = conn->exec("INSERT INTO accounts (name) VALUES ($1) RETURNING id", {name});
  const std::int64_t account = r.number(0, 0);
  const std::string token = newDevice(*conn, account);
  tx.commit();
  return Reply{201, json{{"account", account}, {"name", name}, {"token", token}}};
}

Reply Service::me(std::int64_t account) {
  auto conn = pool_.acquire();
  const Result r = conn->exec("SELECT name, (SELECT count(*) FROM devices WHERE account_id = $1) FROM accounts WHERE id = $1",
                              {std::to_string(account)});
  if (r.rows() == 0) return error(404, "no such account");
  return Reply{200, json{{"account", account}, {"name", r.text(0, 0)}, {"devices", r.number(0, 1)}}};
}

Reply Service::rename(std::int64_t account, const json& body) {
  const auto name = text(body, "name");
  if (!name || !validDisplayName(*name)) return error(400, "name: 1 to 32 characters, no control characters");
  auto conn = pool_.acquire();
  conn->exec("UPDATE accounts SET name = $2 WHERE id = $1", {std::to_string(account), *name});
  return me(account);
}

Reply Service::linkCode(std::int64_t account) {
  auto conn = pool_.acquire();
  // Expired codes go first, because the insert below counts a stored code as taken whatever its
  // age.
  conn->exec("DELETE FROM link_codes WHERE expires_at < now()");
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string code = newCode();
    const Result r = conn->exec(
        "INSERT INTO link_codes (code, account_id, expires_at) VALUES ($1, $2, now() + make_interval(mins => $3))"
        " ON CONFLICT (code) DO NOTHING RETURNING code",
        {code, std::to_string(account), std::to_string(limits_.linkCodeMinutes)});
    if (r.rows() == 1) return Reply{201, json{{"code", code}, {"expiresInSeconds", limits_.linkCodeMinutes * 60}}};
  }
  return error(503, "no free link code; try again");
}

Reply Service::join(const json& body, const std::string& address) {
  auto code = text(body, "code");
  if (!code || code->size() != 6) return error(400, "code: the 6 characters shown on the other device");
  std::transform(code->begin(), code->end(), code->begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  auto conn = pool_.acquire();
  // Counted before the code is tried, so an address at the limit gets 429 even for a right code.
  const Result failures = conn->exec(
      "SELECT count(*) FROM join_failures WHERE address = $1 AND at > now() - interval '10 minutes'", {address});
  if (failures.number(0, 0) >= limits_.joinFailuresPerAddress) return error(429, "too many wrong codes; wait a few minutes");
  Transaction tx(*conn);
  // DELETE with RETURNING checks and spends the code in one step: of two devices sending it at
  // once, one gets the row. If a later statement fails, the rollback brings the code back.
  const Result r = conn->exec("DELETE FROM link_codes WHERE code = $1 AND expires_at > now() RETURNING account_id", {*code});
  if (r.rows() == 0) {
    conn->exec("INSERT INTO join_failures (address) VALUES ($1)", {address});
    conn->exec("DELETE FROM join_failures WHERE at < now() - interval '10 minutes'");
    // Committed although the answer is an error: otherwise the failure row would be rolled back
    // and the limit never reached.
    tx.commit();
    return error(404, "this code is wrong, spent or expired");
  }
  const std::int64_t account = r.number(0, 0);
  const std::string token = newDevice(*conn, account);
  const Result name = conn->exec("SELECT name FROM accounts WHERE id = $1", {std::to_string(account)});
  tx.commit();
  return Reply{200, json{{"account", account}, {"name", name.text(0, 0)}, {"token", token}}};
}

Reply Service::readSave(std::int64_t account, const std::string& name) {
  auto conn = pool_.acquire();
  const Result r = conn->exec("SELECT data, version, level FROM saved_games WHERE account_id = $1 AND name = $2",
                              {std::to_string(account), name});
  // Version 0 is the baseVersion writeSave() expects for a first write, so a client can send back
  // what it read.
  if (r.rows() == 0) return Reply{200, json{{"data", nullptr}, {"version", 0}, {"level", 0}}};
  return Reply{200, copyOf(r)};
}

// Stores a save only if it builds on the stored version. With version 5 and level 3 stored,
// baseVersion 5 and level 3 give version 6, while baseVersion 4 or level 2 gets 409 and the stored
// copy.
Reply Service::writeSave(std::int64_t account, const std::string& name, const json& body) {
  const auto data = text(body, "data");
  const auto base = integer(body, "baseVersion", 0, std::numeric_limits<std::int64_t>::max());
  const auto level = integer(body, "level", 0, std::numeric_limits<std::int32_t>::max());
  if (!data || !base || !level) return error(400, "body: {\"data\": text, \"baseVersion\": integer >= 0, \"level\": integer >= 0}");
  if (data->size() > limits_.maxSavedGameBytes) return error(413, "saved game too large");
  const std::string id = std::to_string(account);
  auto conn = pool_.acquire();
  // FOR UPDATE below holds the row until this transaction ends, so a second writer waits and then
  // compares with the new version. A missing row cannot be locked, which is why the first insert
  // needs ON CONFLICT.
  Transaction tx(*conn);
  const Result current =
      conn->exec("SELECT data, version, level FROM saved_games WHERE account_id = $1 AND name = $2 FOR UPDATE", {id, name});
  auto conflict = [&](const Result& copy) { return Reply{409, json{{"error", "conflict"}, {"server", copyOf(copy)}}}; };
  if (current.rows() == 0) {
    if (*base != 0) return conflict(current);
    const Result made = conn->exec(
        "INSERT INTO saved_games (account_id, name, data, version, level) VALUES ($1, $2, $3, 1, $4)"
        " ON CONFLICT DO NOTHING RETURNING version",
        {id, name, *data, std::to_string(*level)});
    if (made.rows() == 0) {  // another device made it first: this write was based on nothing
      tx.commit();
      return conflict(conn->exec("SELECT data, version, level FROM saved_games WHERE account_id = $1 AND name = $2", {id, name}));
    }
    tx.commit();
    return Reply{200, json{{"version", 1}}};
  }
  const std::int64_t version = current.number(0, 1);
  // A write must build on the copy it read, and may never take the stored level back: both
  // are conflicts, answered with the stored copy for the game to resolve.
  if (*base != version || *level < current.number(0, 2)) return conflict(current);
  // The UPDATE adds one, which would overflow here.
  if (version == std::numeric_limits<std::int64_t>::max()) return error(500, "stored version at its limit");
  const Result updated = conn->exec(
      "UPDATE saved_games SET data = $3, level = $4, version = version + 1, updated_at = now()"
      " WHERE account_id = $1 AND name = $2 RETURNING version",
      {id, name, *data, std::to_string(*level)});
  tx.commit();
  return Reply{200, json{{"version", updated.number(0, 0)}}};
}

Reply Service::achievements(std::int64_t account) {
  auto conn = pool_.acquire();
  const Result r = conn->exec("SELECT id, unlocked, steps FROM achievements WHERE account_id = $1 ORDER BY id",
                              {std::to_string(account)});
  json all = json::object();
  for (int i = 0; i < r.rows(); ++i) all[r.text(i, 0)] = json{{"unlocked", r.boolean(i, 1)}, {"steps", r.number(i, 2)}};
  return Reply{200, json{{"achievements", all}}};
}

Reply Service::unlock(std::int64_t account, const std::string& id, const json&) {
  auto conn = pool_.acquire();
  const Result r = conn->exec(
      "INSERT INTO achievements (account_id, id, unlocked) VALUES ($1, $2, true)"
      " ON CONFLICT (account_id, id) DO UPDATE SET unlocked = true RETURNING unlocked, steps",
      {std::to_string(account), id});
  return Reply{200, json{{"id", id}, {"unlocked", r.boolean(0, 0)}, {"steps", r.number(0, 1)}}};
}

Reply Service::increment(std::int64_t account, const std::string& id, const json& body) {
  const auto steps = integer(body, "steps", 1, 1'000'000);
  const auto request = text(body, "requestId");
  // A missing total becomes 2147483647, the cap on steps, so such a call unlocks nothing before
  // the count gets there. A total that is present but invalid is refused.
  const auto total = body.contains("total") ? integer(body, "total", 1, std::numeric_limits<std::int32_t>::max())
                                            : std::optional<std::int64_t>(std::numeric_limits<std::int32_t>::max());
  if (!steps || !request || !validRequestId(*request) || !total)
    return error(400, "body: {\"steps\": 1 to 1000000, \"requestId\": 1 to 64 of [A-Za-z0-9_.-], \"total\": optional integer}");
  const std::string acc = std::to_string(account);
  auto conn = pool_.acquire();
  Transaction tx(*conn);
  const Result fresh = conn->exec(
      "INSERT INTO applied_requests (account_id, request_id) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING 1",
      {acc, *request});
  // The request id commits together with the steps, so a retry after a lost reply finds it, adds
  // nothing and reports applied as false. Ids are kept per account, not per achievement.
  if (fresh.rows() == 1) {
    // The sum is made in bigint before it is capped: 2147483640 + 100 is 2147483740, stored as
    // 2147483647. Once set, unlocked stays set, even if a later call names a higher total.
    conn->exec(
        "INSERT INTO achievements (account_id, id, steps, unlocked) VALUES ($1, $2, LEAST($3::bigint, 2147483647), $3::bigint >= $4::bigint)"
        " ON CONFLICT (account_id, id) DO UPDATE SET steps = LEAST(achievements.steps::bigint + $3::bigint, 2147483647),"
        " unlocked = achievements.unlocked OR achievements.steps::bigint + $3::bigint >= $4::bigint",
        {acc, id, std::to_string(*steps), std::to_string(*total)});
  }
  const Result r = conn->exec("SELECT unlocked, steps FROM achievements WHERE account_id = $1 AND id = $2", {acc, id});
  tx.commit();
  return Reply{200, json{{"id", id}, {"unlocked", r.boolean(0, 0)}, {"steps", r.number(0, 1)}, {"applied", fresh.rows() == 1}}};
}

Reply Service::submitScore(std::int64_t account, const std::string& board, const json& body) {
  const auto score = integer(body, "score", 0, std::numeric_limits<std::int64_t>::max());
  if (!score) return error(400, "body: {\"score\": integer >= 0}");
  const std::string acc = std::to_string(account), value = std::to_string(*score);
  auto conn = pool_.acquire();
  Transaction tx(*conn);
  // Keeps the number of players at each score, from which leaderboard() works out ranks, so it
  // must change in the same transaction as scores. An existing row takes the delta as it is;
  // GREATEST only stops a new row from starting below zero.
  auto count = [&](const std::string& s, int delta) {
    conn->exec(
        "INSERT INTO score_counts (board, score, players) VALUES ($1, $2, GREATEST($3::bigint, 0))"
        " ON CONFLICT (board, score) DO UPDATE SET players = score_counts.players + $3::bigint",
        {board, s, std::to_string(delta)});
  };
  const Result made = conn->exec(
      "INSERT INTO scores (board, account_id, score) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING RETURNING score",
      {board, acc, value});
  std::int64_t best = *score;
  if (made.rows() == 1) {
    count(value, 1);
  } else {
    // The row lock makes two submissions for one account take turns, so the old score is taken off
    // the counts once.
    const Result old = conn->exec("SELECT score FROM scores WHERE board = $1 AND account_id = $2 FOR UPDATE", {board, acc});
    best = old.number(0, 0);
    // Going from 70 to 90 takes a player off 70 and adds one to 90. An equal or lower score
    // changes neither table, and the reply carries the stored best.
    if (*score > best) {
      conn->exec("UPDATE scores SET score = $3, updated_at = now() WHERE board = $1 AND account_id = $2", {board, acc, value});
      count(old.text(0, 0), -1);
      count(value, 1);
      best = *score;
    }
  }
  tx.commit();
  return Reply{200, json{{"board", board}, {"best", best}}};
}

Reply Service::leaderboard(std::int64_t account, const std::string& board, int top, int around) {
  const std::string acc = std::to_string(account);
  // With scores 90, 80, 80 and 70 the ranks are 1, 2, 2 and 4: for 70 the counts above sum to 1 +
  // 2 = 3. Nobody above gives a NULL sum, hence COALESCE. The fragment relies on $1 being the
  // board and s being scores in each query that includes it.
  auto conn = pool_.acquire();
  // Standard competition ranking: one plus the players with a higher score.
  const std::string rank =
      "1 + COALESCE((SELECT sum(c.players) FROM score_counts c WHERE c.board = $1 AND c.score > s.score), 0)";
  auto rows = [](const Result& r) {
    json list = json::array();
    for (int i = 0; i < r.rows(); ++i)
      list.push_back(json{{"account", r.number(i, 0)}, {"name", r.text(i, 1)}, {"score", r.number(i, 2)}, {"rank", r.number(i, 3)}});
    return list;
  };
  // Ties are ordered by account id, and the (score, account_id) comparisons below follow the same
  // order, so the lists fit together.
  const Result best = conn->exec(
      "SELECT s.account_id, a.name, s.score, " + rank + " FROM scores s JOIN accounts a ON a.id = s.account_id"
      " WHERE s.board = $1 ORDER BY s.score DESC, s.account_id DESC LIMIT $2",
      {board, std::to_string(top)});
  json reply{{"board", board}, {"top", rows(best)}, {"me", nullptr}, {"above", json::array()}, {"below", json::array()}};
  const Result mine = conn->exec(
      "SELECT s.account_id, a.name, s.score, " + rank + " FROM scores s JOIN accounts a ON a.id = s.account_id"
      " WHERE s.board = $1 AND s.account_id = $2",
      {board, acc});
  if (mine.rows() == 1) {
    reply["me"] = rows(mine)[0];
    const std::string score = mine.text(0, 2);
    if (around > 0) {
      // Ascending order picks the nearest players above, not the leaders, and the reversal puts
      // the best first. With 90, 80 and 75 above the player and around at 2, the query gives 75,
      // 80 and the reply 80, 75.
      json above = rows(conn->exec(
          "SELECT s.account_id, a.name, s.score, " + rank + " FROM scores s JOIN accounts a ON a.id = s.account_id"
          " WHERE s.board = $1 AND (s.score, s.account_id) > ($2::bigint, $3::bigint)"
          " ORDER BY s.score ASC, s.account_id ASC LIMIT $4",
          {board, score, acc, std::to_string(around)}));
      std::reverse(above.begin(), above.end());
      reply["above"] = above;
      reply["below"] = rows(conn->exec(
          "SELECT s.account_id, a.name, s.score, " + rank + " FROM scores s JOIN accounts a ON a.id = s.account_id"
          " WHERE s.board = $1 AND (s.score, s.account_id) < ($2::bigint, $3::bigint)"
          " ORDER BY s.score DESC, s.account_id DESC LIMIT $4",
          {board, score, acc, std::to_string(around)}));
    }
  }
  return Reply{200, reply};
}

}  // namespace qms
