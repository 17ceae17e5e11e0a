#include "game/clients/sqlite_game_services.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <utility>

namespace qm {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kSchemaVersion = 1;
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS saved_games(
  account TEXT NOT NULL, name TEXT NOT NULL, version INTEGER NOT NULL, data BLOB NOT NULL,
  written_by TEXT NOT NULL, PRIMARY KEY(account, name));
CREATE TABLE IF NOT EXISTS unmerged_copies(
  account TEXT NOT NULL, name TEXT NOT NULL, device TEXT NOT NULL, base_version INTEGER NOT NULL,
  data BLOB NOT NULL, PRIMARY KEY(account, name, device));
CREATE TABLE IF NOT EXISTS saved_game_writes(
  account TEXT NOT NULL, name TEXT NOT NULL, version INTEGER NOT NULL, device TEXT NOT NULL,
  PRIMARY KEY(account, name, version));
CREATE TABLE IF NOT EXISTS achievements(
  account TEXT NOT NULL, id TEXT NOT NULL, steps INTEGER NOT NULL, unlocked INTEGER NOT NULL,
  PRIMARY KEY(account, id));
CREATE TABLE IF NOT EXISTS scores(
  account TEXT NOT NULL, leaderboard TEXT NOT NULL, score INTEGER NOT NULL, PRIMARY KEY(account, leaderboard));
CREATE TABLE IF NOT EXISTS cloud_file(id TEXT NOT NULL);
INSERT INTO cloud_file(id) SELECT lower(hex(randomblob(16))) WHERE NOT EXISTS (SELECT 1 FROM cloud_file);
)sql";

// What a device remembers of the cloud, in its own data folder: a random id made once
// (a path would make two machines with the same folder one device), and per cloud file
// and saved game the version it last read or wrote, which its next write is based on.
constexpr const char* kCreateDeviceSchema = R"sql(
PRAGMA journal_mode=DELETE;
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS device(id TEXT NOT NULL);
INSERT INTO device(id) SELECT lower(hex(randomblob(16))) WHERE NOT EXISTS (SELECT 1 FROM device);
CREATE TABLE IF NOT EXISTS known_versions(
  cloud TEXT NOT NULL, account TEXT NOT NULL, name TEXT NOT NULL, version INTEGER NOT NULL,
  PRIMARY KEY(cloud, account, name));
COMMIT;
)sql";

// No run of writes comes near this; a version beyond it (or below 1) was not written by a
// game, and counting on from it would overflow.
constexpr std::int64_t kLastVersion = std::numeric_limits<std::int64_t>::max() / 2;
bool PossibleVersion(std::int64_t version) { return version >= 1 && version <= kLastVersion; }

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// One statement with its parameters bound in order: texts, integers or blobs.
class Query {
 public:
  Query(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (db && sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) == SQLITE_OK) stmt_.reset(raw);
  }
  Query& Text(const std::string& text) {
    if (stmt_) sqlite3_bind_text64(stmt_.get(), ++index_, text.c_str(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  Query& Int(std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_.get(), ++index_, value);
    return *this;
  }
  Query& Blob(const Bytes& bytes) {
    // A zero-length blob must still bind as a blob, not as NULL.
    static const std::uint8_t kNothing = 0;
    if (stmt_) sqlite3_bind_blob64(stmt_.get(), ++index_, bytes.empty() ? &kNothing : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
  }
  // Next row; false at the end or on an error (ok() tells them apart).
  bool Row() {
    if (!stmt_) return false;
    rc_ = sqlite3_step(stmt_.get());
    return rc_ == SQLITE_ROW;
  }
  bool Done() {
    if (!stmt_) return false;
    rc_ = sqlite3_step(stmt_.get());
    return rc_ == SQLITE_DONE;
  }
  bool ok() const { return stmt_ && (rc_ == SQLITE_ROW || rc_ == SQLITE_DONE || rc_ == SQLITE_OK); }
  std::int64_t IntAt(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }
  std::string TextAt(int column) const {
    const auto* text = sqlite3_column_text(stmt_.get(), column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_.get(), column)) : "";
  }
  Bytes BlobAt(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
    return data ? Bytes(data, data + sqlite3_column_bytes(stmt_.get(), column)) : Bytes{};
  }

 private:
  Stmt stmt_;
  int index_ = 0;
  int rc_ = SQLITE_OK;
};

}  // namespace

struct SqliteGameServices::Impl {
  Options options;
  std::unique_ptr<sqlite3, DbClose> db;
  bool openTried = false;
  std::string cloudId;  // made once by whoever created the file
  std::unique_ptr<sqlite3, DbClose> deviceDb;
  bool deviceTried = false;
  std::string deviceId;
  // Versions this device last read or wrote, by cloud file, account and saved game; kept
  // in the device file when there is one, and here for the run either way.
  std::map<std::string, std::int64_t> known;
  bool activated = false;
  bool signedIn = false;
  // While the app is leaving: when every wait for the file's lock must be over.
  std::optional<std::chrono::steady_clock::time_point> leavingBy;
  std::string lastError;
  std::deque<std::function<void()>> queue;
  std::optional<ServicesScreen::Kind> screen;
  // The window asks for the screen every frame; it is read from the file again only after
  // it opens and after each report of this device.
  std::optional<ServicesScreen> painted;
  // With openWhenAsked: whether the file has been opened (or tried) and handed to the
  // game's thread; the file work of calls made before then, in the order of the calls.
  bool opened = false;
  std::deque<std::function<void()>> waiting;
  // An opening on a thread of its own: until it is collected, only that thread touches
  // the two files and what is read from them (db, deviceDb, ids, lastError).
  std::future<void> opening;

  ~Impl() {
    if (opening.valid()) opening.wait();
  }

  bool Deferred() const { return options.openWhenAsked && !opened; }

  // The file, once open, for the game's thread: the whenOpened report.
  void Opened() {
    opened = true;
    if (options.whenOpened) options.whenOpened();
  }

  // Collects an opening that has finished; true when calls need not wait any more.
  bool Ready() {
    if (!Deferred()) return true;
    if (!opening.valid() || opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    opening.get();
    Opened();
    return true;
  }

  // Opens the file here and now if it is still to be (waiting for an opening under way),
  // then does the file work of the calls that waited for it.
  void Settle() {
    if (Deferred()) {
      if (opening.valid()) {
        opening.get();
      } else {
        if (!openTried) Open();
        while (setupLeft) SetUpStep();  // a stepped opening's rest (OpenNextStep)
        Device();
      }
      Opened();
    }
    RunWaiting();
  }

  void RunWaiting() {
    while (!waiting.empty()) {
      std::function<void()> work = std::move(waiting.front());
      waiting.pop_front();
      work();
    }
  }

  // A call's file work: now, or after those still waiting for the file.
  void Do(std::function<void()> work) {
    if (Ready() && waiting.empty()) return work();
    waiting.push_back(std::move(work));
  }

  sqlite3* Db() {
    if (!db && !openTried) Open();
    return db.get();
  }

  void Fail(const std::string& what) {
    lastError = what + (db ? std::string(": ") + sqlite3_errmsg(db.get()) : std::string());
  }

  void Open() {
    if (OpenFile()) SetUp();
  }

  // The file opened and its layout checked; true when its set-up is still to run (a file
  // this game writes to), which SetUp or SetUpStep then does.
  bool OpenFile() {
    openTried = true;
    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(options.file, ec));
    if (!exists && !options.readOnly) {
      if (options.file.has_parent_path()) std::filesystem::create_directories(options.file.parent_path(), ec);
      const std::filesystem::path folder = options.file.has_parent_path() ? options.file.parent_path() : ".";
      const auto room = std::filesystem::space(folder, ec);
      if (!ec && room.available < kMinFreeBytesToCreate) {
        lastError = "less than " + std::to_string(kMinFreeBytesToCreate >> 10) + " KiB free on the disk of " +
                    folder.string() + "; the cloud file is not made, to leave the room to the saved progress";
        return false;
      }
    }
    // A link in the file's place is refused rather than followed: SQLite would turn
    // whatever it points at into a database.
    const int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOFOLLOW;
    sqlite3* raw = nullptr;
    if (!exists && options.readOnly) return false;  // nothing stored, and nothing to say
    const int rc = sqlite3_open_v2(options.file.c_str(), &raw, flags, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) {
      if (std::filesystem::is_symlink(options.file, ec)) {
        lastError = "the cloud file " + options.file.string() +
                    " is a symbolic link, which the game does not write through";
      } else {
        Fail("cannot open the cloud file " + options.file.string());
      }
      db.reset();
      return false;
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    std::int64_t found = 0;
    {
      // Finished before the set-up below: a statement left open holds its read lock, and
      // two games setting up one new file at once would each wait on the other's, which
      // SQLite answers at once with "busy" rather than waiting.
      Query version(raw, "PRAGMA user_version");
      if (!version.Row() && !version.ok()) {
        Fail("cannot read the cloud file " + options.file.string());
        db.reset();
        return false;
      }
      found = version.ok() ? version.IntAt(0) : 0;
    }
    if (found > kSchemaVersion) {
      lastError = options.file.string() + " has cloud layout " + std::to_string(found) + ", this game knows " +
                  std::to_string(kSchemaVersion);
      db.reset();
      return false;
    }
    if (options.readOnly) {
      if (found == 0) {  // no tables yet: nothing stored, and nothing may be made
        lastError = "the cloud file " + options.file.string() + " holds nothing yet";
        db.reset();
        return false;
      }
      Query id(raw, "SELECT id FROM cloud_file LIMIT 1");  // a file of an older game has none
      if (id.Row()) cloudId = id.TextAt(0);
      return false;
    }
    return true;
  }

  void SetUp() {
    sqlite3* raw = db.get();
    // Another device's file that is not one of ours is left exactly as it is.
    const std::string setup = std::string("PRAGMA journal_mode=DELETE; BEGIN IMMEDIATE;") + kCreateSchema + "COMMIT;";
    if (sqlite3_exec(raw, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(raw, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      Fail("cannot use the cloud file " + options.file.string());
      sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
      db.reset();
      return;
    }
    Query id(raw, "SELECT id FROM cloud_file LIMIT 1");
    if (id.Row()) cloudId = id.TextAt(0);
  }

  // The set-up a statement at a time, for a host that must answer between short steps
  // (OpenNextStep). Each statement stands alone, not in one transaction: a host with no
  // threads has no second game setting up the file meanwhile, and every statement can run
  // again, so a set-up cut short is finished by the next opening. The version is set last.
  const char* setupLeft = nullptr;  // the statements still to run; null: none
  void BeginSetUpSteps() {
    static const std::string kSteps = std::string("PRAGMA journal_mode=DELETE;") + kCreateSchema;
    setupLeft = kSteps.c_str();
  }
  void SetUpStep() {
    sqlite3* raw = db.get();
    while (*setupLeft == ' ' || *setupLeft == '\n' || *setupLeft == ';') ++setupLeft;
    if (!*setupLeft) {
      setupLeft = nullptr;
      if (sqlite3_exec(raw, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), nullptr, nullptr,
                       nullptr) != SQLITE_OK) {
        Fail("cannot use the cloud file " + options.file.string());
        db.reset();
        return;
      }
      Query id(raw, "SELECT id FROM cloud_file LIMIT 1");
      if (id.Row()) cloudId = id.TextAt(0);
      return;
    }
    sqlite3_stmt* statement = nullptr;
    const char* rest = nullptr;
    int rc = sqlite3_prepare_v2(raw, setupLeft, -1, &statement, &rest);
    if (rc == SQLITE_OK && statement) rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
      Fail("cannot use the cloud file " + options.file.string());
      db.reset();
      setupLeft = nullptr;
      return;
    }
    setupLeft = rest;
  }

  // This device's id: given in the options, else the device file's, else one for this run
  // (a device that cannot remember is a new device at every start).
  const std::string& Device() {
    if (deviceTried) return deviceId;
    deviceTried = true;
    deviceId = options.device;
    std::error_code ec;
    const bool exists =
        !options.deviceFile.empty() && std::filesystem::exists(std::filesystem::symlink_status(options.deviceFile, ec));
    // A game that saves nothing reads what the device remembers and makes no file.
    if (!options.deviceFile.empty() && (exists || !options.readOnly)) {
      if (!exists && options.deviceFile.has_parent_path())
        std::filesystem::create_directories(options.deviceFile.parent_path(), ec);
      sqlite3* raw = nullptr;
      const int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                        SQLITE_OPEN_NOFOLLOW;
      const int rc = sqlite3_open_v2(options.deviceFile.c_str(), &raw, flags, nullptr);
      deviceDb.reset(raw);
      if (rc == SQLITE_OK) sqlite3_busy_timeout(raw, kBusyTimeoutMs);
      if (rc != SQLITE_OK ||
          (!options.readOnly && sqlite3_exec(raw, kCreateDeviceSchema, nullptr, nullptr, nullptr) != SQLITE_OK)) {
        lastError = "cannot keep this device's cloud versions in " + options.deviceFile.string() +
                    (raw ? std::string(": ") + sqlite3_errmsg(raw) : std::string());
        if (raw) sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        deviceDb.reset();
      } else if (deviceId.empty()) {
        Query q(raw, "SELECT id FROM device LIMIT 1");
        if (q.Row()) deviceId = q.TextAt(0);
      }
    }
    if (deviceId.empty()) deviceId = RandomId();
    return deviceId;
  }

  static std::string RandomId() {
    std::random_device random;
    std::string id;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) id += kHex[random() % 16];
    return id;
  }

  std::string KnownKey(const std::string& name) const { return cloudId + '\n' + options.account + '\n' + name; }

  // The version this device's next write of name is based on: the last it read or wrote.
  std::int64_t KnownVersion(const std::string& name) {
    const std::string key = KnownKey(name);
    if (const auto it = known.find(key); it != known.end()) return it->second;
    std::int64_t version = 0;
    Device();
    if (deviceDb) {
      Query q(deviceDb.get(), "SELECT version FROM known_versions WHERE cloud=?1 AND account=?2 AND name=?3");
      if (q.Text(cloudId).Text(options.account).Text(name).Row()) version = q.IntAt(0);
    }
    if (!PossibleVersion(version)) version = 0;  // a damaged memory: as if never read
    known[key] = version;
    return version;
  }

  void Remember(const std::string& name, std::int64_t version) {
    known[KnownKey(name)] = version;
    Device();
    if (!deviceDb || options.readOnly) return;
    Query q(deviceDb.get(), "INSERT OR REPLACE INTO known_versions(cloud, account, name, version) VALUES(?1, ?2, ?3, ?4)");
    if (!q.Text(cloudId).Text(options.account).Text(name).Int(version).Done())
      lastError = "cannot keep this device's cloud versions in " + options.deviceFile.string();
  }

  bool Exec(const char* sql) { return Db() && sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Begin() { return Exec("BEGIN IMMEDIATE"); }
  bool Commit() {
    if (Exec("COMMIT")) return true;
    Fail("cannot write the cloud file");
    Exec("ROLLBACK");
    return false;
  }
  void Rollback(const std::string& why) {
    Fail(why);
    Exec("ROLLBACK");
  }

  struct Copy {
    std::int64_t version = 0;
    std::optional<Bytes> data;
    bool tooLarge = false;  // data is then left out: no copy of ours is that big
    bool damaged = false;   // an impossible version: data left out, version taken as 0
  };
  // The stored copy of a saved game; nullopt when the file cannot be read. The file may
  // have been written by anything, so a copy is measured before it is taken into memory.
  std::optional<Copy> Stored(const std::string& name) {
    Query q(Db(), "SELECT version, CASE WHEN length(CAST(data AS BLOB)) <= ?3 THEN CAST(data AS BLOB) END "
                  "FROM saved_games WHERE account=?1 AND name=?2");
    q.Text(options.account).Text(name).Int(static_cast<std::int64_t>(kMaxSavedGameBytes));
    if (q.Row()) {
      Copy copy{q.IntAt(0), std::nullopt};
      if (!PossibleVersion(copy.version)) {
        copy.version = 0;
        copy.damaged = true;
      } else if (q.IsNull(1))
        copy.tooLarge = true;
      else
        copy.data = q.BlobAt(1);
      return copy;
    }
    if (!q.ok()) return std::nullopt;
    return Copy{};
  }
  bool Store(const std::string& name, std::int64_t version, const Bytes& data) {
    Query q(Db(), "INSERT INTO saved_games(account, name, version, data, written_by) VALUES(?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(account, name) DO UPDATE SET version=excluded.version, data=excluded.data, "
                  "written_by=excluded.written_by");
    if (!q.Text(options.account).Text(name).Int(version).Blob(data).Text(Device()).Done()) return false;
    Query w(Db(), "INSERT OR REPLACE INTO saved_game_writes(account, name, version, device) VALUES(?1, ?2, ?3, ?4)");
    return w.Text(options.account).Text(name).Int(version).Text(Device()).Done();
  }
  // A damaged copy's writes counted from an impossible version; its replacement starts
  // the count again.
  bool ForgetWrites(const std::string& name) {
    Query q(Db(), "DELETE FROM saved_game_writes WHERE account=?1 AND name=?2");
    return q.Text(options.account).Text(name).Done();
  }
  // Whether another device wrote the saved game after version base; nullopt on a read error.
  std::optional<bool> WrittenElsewhereSince(const std::string& name, std::int64_t base) {
    Query q(Db(), "SELECT 1 FROM saved_game_writes WHERE account=?1 AND name=?2 AND version>?3 AND device<>?4 LIMIT 1");
    q.Text(options.account).Text(name).Int(base).Text(Device());
    if (q.Row()) return true;
    if (!q.ok()) return std::nullopt;
    return false;
  }

  bool Known(const std::string& id, std::int32_t* totalSteps) const {
    for (const auto& d : options.achievements)
      if (d.id == id) {
        if (totalSteps) *totalSteps = d.totalSteps;
        return true;
      }
    return false;
  }
};

// Settles one conflict in the file: the chosen copy becomes the stored one (a new version
// when it is this device's), the unmerged copy is dropped, and the open completes.
class SqliteGameServices::Resolver final : public ConflictResolver {
 public:
  Resolver(Impl& impl, std::string name, std::int64_t reported, Bytes unmerged, OpenDone done)
      : impl_(impl), name_(std::move(name)), reported_(reported), unmerged_(std::move(unmerged)), done_(std::move(done)) {}
  void ChooseSavedGame(const SavedGame& chosen) override {
    if (!done_) return;  // chosen already
    OpenDone done = std::exchange(done_, nullptr);
    auto finish = [&](ServicesStatus status, std::int64_t version) {
      impl_.queue.push_back([done, status, game = SavedGame{name_, version, ""}] { done(status, game); });
    };
    if (!impl_.Begin()) return finish(ServicesStatus::InternalError, 0);
    const auto stored = impl_.Stored(name_);
    if (!stored) {
      impl_.Rollback("cannot read the cloud file");
      return finish(ServicesStatus::InternalError, 0);
    }
    if (stored->version != reported_) {
      // Another device wrote after the copies were handed over: the choice was made on a
      // copy that is gone. The unmerged copy stays for the next open, which reports the
      // conflict again with the copy stored now.
      impl_.Exec("ROLLBACK");
      impl_.lastError = "conflict: " + name_ + " moved on to version " + std::to_string(stored->version) +
                        " while it was being settled";
      return finish(ServicesStatus::InternalError, 0);
    }
    std::int64_t version = stored->version;
    if (chosen.copy == "unmerged" &&
        ((stored->damaged && !impl_.ForgetWrites(name_)) || !impl_.Store(name_, ++version, unmerged_))) {
      impl_.Rollback("cannot write the cloud file");
      return finish(ServicesStatus::InternalError, 0);
    }
    Query drop(impl_.Db(), "DELETE FROM unmerged_copies WHERE account=?1 AND name=?2 AND device=?3");
    if (!drop.Text(impl_.options.account).Text(name_).Text(impl_.Device()).Done() || !impl_.Commit())
      return finish(ServicesStatus::InternalError, 0);
    // Both copies have been seen: the settled one is what this device's next write builds on.
    impl_.Remember(name_, version);
    finish(ServicesStatus::Success, version);
  }

 private:
  Impl& impl_;
  std::string name_;
  std::int64_t reported_;  // the stored version the conflict was reported with
  Bytes unmerged_;
  OpenDone done_;
};

SqliteGameServices::SqliteGameServices(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

SqliteGameServices::~SqliteGameServices() = default;

const std::filesystem::path& SqliteGameServices::file() const { return impl_->options.file; }
std::string SqliteGameServices::lastError() const {
  if (impl_->Deferred() && impl_->opening.valid()) impl_->Settle();
  return impl_->lastError;
}
std::int64_t SqliteGameServices::changes() const {
  if (impl_->Deferred()) return 0;  // nothing written yet, and the file may be another thread's
  return impl_->db ? sqlite3_total_changes64(impl_->db.get()) : 0;
}

void SqliteGameServices::BeginOpening(bool onOwnThread) {
  Impl& s = *impl_;
  if (!s.Deferred() || s.opening.valid()) return;
  if (onOwnThread) {
    try {
      s.opening = std::async(std::launch::async, [&s] {
        s.Open();
        s.Device();
      });
      return;
    } catch (const std::system_error&) {
      // no thread to be had: opened on this one
    }
  }
  s.Settle();
}

bool SqliteGameServices::OpenNextStep() {
  Impl& s = *impl_;
  if (s.opening.valid()) {
    s.Settle();  // under way on its own thread: no steps to share out
    return false;
  }
  if (s.Deferred()) {
    if (!s.openTried) {
      if (s.OpenFile()) s.BeginSetUpSteps();
      return true;
    }
    if (s.setupLeft) {
      s.SetUpStep();
      return true;
    }
    s.Device();
    s.Opened();
    return !s.waiting.empty();
  }
  if (s.waiting.empty()) return false;
  std::function<void()> work = std::move(s.waiting.front());
  s.waiting.pop_front();
  work();
  return !s.waiting.empty();
}

void SqliteGameServices::Initialize(const Configuration&) {
  if (!impl_->Deferred()) impl_->Db();
}
void SqliteGameServices::SetDebugLogging(bool) {}
GameServicesClient* SqliteGameServices::Activate() {
  impl_->activated = true;
  return this;
}
bool SqliteGameServices::activated() const { return impl_->activated; }

void SqliteGameServices::Authenticate(SignInDone done) {
  // A sign-in is the occasion to try a cloud file that could not be used again: the
  // synced folder may be back.
  if (impl_->Ready() && impl_->openTried && !impl_->db) {
    impl_->openTried = false;
    impl_->Db();
  }
  const bool ok = !impl_->options.signInFails;
  impl_->queue.push_back([this, ok, done = std::move(done)] {
    if (ok) impl_->signedIn = true;
    impl_->painted.reset();
    if (done) done(ok);
  });
}

bool SqliteGameServices::IsAuthenticated() const { return impl_->signedIn; }
bool SqliteGameServices::SavedGamesAvailable() const {
  return impl_->Deferred() || !impl_->openTried || impl_->db != nullptr;
}

void SqliteGameServices::OpenWithManualConflictResolution(const std::string& name, DataSource, bool,
                                                          ConflictCallback onConflict, OpenDone done) {
  impl_->Do([this, name, onConflict = std::move(onConflict), done = std::move(done)]() mutable {
    Impl& s = *impl_;
    auto finish = [&](ServicesStatus status, std::int64_t version) {
      s.queue.push_back([done, status, game = SavedGame{name, version, ""}] {
        if (done) done(status, game);
      });
    };
    if (!s.signedIn) return finish(ServicesStatus::AuthenticationError, 0);
    // The cloud file is the network here and there is no separate cache: every open reads it.
    if (!s.Begin()) return finish(ServicesStatus::InternalError, 0);
    const auto stored = s.Stored(name);
    Query pending(s.Db(), "SELECT base_version, data FROM unmerged_copies WHERE account=?1 AND name=?2 AND device=?3");
    pending.Text(s.options.account).Text(name).Text(s.Device());
    const bool hasPending = pending.Row();
    if (!stored || (!hasPending && !pending.ok())) {
      s.Rollback("cannot read the cloud file");
      return finish(ServicesStatus::InternalError, 0);
    }
    if (!hasPending) {
      s.Commit();
      // A write is based on what this device last read or wrote, not on whatever the file
      // holds now: progress another device saved since then must reach the conflict rule
      // rather than be written over.
      return finish(ServicesStatus::Success, std::min(s.KnownVersion(name), stored->version));
    }
    const std::int64_t base = pending.IntAt(0);
    Bytes unmerged = pending.BlobAt(1);
    s.Commit();
    const SavedGame original{name, stored->version, "original"};
    const SavedGame mine{name, base, "unmerged"};
    auto resolver = std::make_shared<Resolver>(s, name, stored->version, unmerged, std::move(done));
    s.queue.push_back([onConflict, resolver, original, originalData = stored->data, mine, unmerged] {
      if (onConflict) onConflict(resolver, original, originalData, mine, std::optional<Bytes>(unmerged));
    });
  });
}

void SqliteGameServices::ReadBinaryData(const SavedGame& game, ReadDone done) {
  impl_->Do([this, game, done = std::move(done)]() mutable {
    Impl& s = *impl_;
    ServicesStatus status = ServicesStatus::Success;
    Bytes bytes;
    if (!s.signedIn) {
      status = ServicesStatus::AuthenticationError;
    } else if (const auto stored = s.Stored(game.name); stored && stored->tooLarge) {
      s.lastError = game.name + " in the cloud file is larger than any saved game; not read";
      status = ServicesStatus::InternalError;
    } else if (stored && stored->damaged) {
      s.lastError = game.name + " in the cloud file has an impossible version; not read";
      status = ServicesStatus::InternalError;
    } else if (stored) {
      bytes = stored->data.value_or(Bytes{});
      s.Remember(game.name, stored->version);
    } else {
      s.Fail("cannot read the cloud file");
      status = ServicesStatus::InternalError;
    }
    s.queue.push_back([done = std::move(done), status, bytes = std::move(bytes)] {
      if (done) done(status, bytes);
    });
  });
}

void SqliteGameServices::CommitUpdate(const SavedGame& game, const MetadataChange&, Bytes bytes, WriteDone done) {
  impl_->Do([this, game, bytes = std::move(bytes), done = std::move(done)]() mutable {
    Impl& s = *impl_;
    auto finish = [&](ServicesStatus status, std::int64_t version) {
      s.queue.push_back([done, status, written = SavedGame{game.name, version, ""}] {
        if (done) done(status, written);
      });
    };
    if (!s.signedIn) return finish(ServicesStatus::AuthenticationError, game.version);
    if (bytes.size() > kMaxSavedGameBytes) return finish(ServicesStatus::BadInput, game.version);
    if (!s.Begin()) return finish(ServicesStatus::InternalError, game.version);
    const auto stored = s.Stored(game.name);
    if (!stored) {
      s.Rollback("cannot read the cloud file");
      return finish(ServicesStatus::InternalError, game.version);
    }
    // Versions written since the open by this device alone are its own earlier saves, which
    // the newer progress includes: it simply goes on top.
    // A damaged copy is replaced whatever it was based on, its write count starting again.
    std::optional<bool> elsewhere = false;
    if (stored->damaged) {
      if (!s.ForgetWrites(game.name)) elsewhere.reset();
    } else {
      elsewhere = s.WrittenElsewhereSince(game.name, game.version);
    }
    if (!elsewhere) {
      s.Rollback("cannot read the cloud file");
      return finish(ServicesStatus::InternalError, game.version);
    }
    if (*elsewhere) {
      // Another device wrote since this one opened: keep this copy aside for the next open
      // to settle, rather than overwrite progress this device never saw.
      Query keep(s.Db(), "INSERT INTO unmerged_copies(account, name, device, base_version, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                         "ON CONFLICT(account, name, device) DO UPDATE SET base_version=excluded.base_version, "
                         "data=excluded.data");
      if (!keep.Text(s.options.account).Text(game.name).Text(s.Device()).Int(game.version).Blob(bytes).Done()) {
        s.Rollback("cannot write the cloud file");
        return finish(ServicesStatus::InternalError, game.version);
      }
      s.Commit();
      s.lastError = "conflict: " + game.name + " is at version " + std::to_string(stored->version) +
                    ", this write was based on " + std::to_string(game.version);
      return finish(ServicesStatus::InternalError, game.version);
    }
    const std::int64_t next = stored->version + 1;
    if (!s.Store(game.name, next, bytes)) {
      s.Rollback("cannot write the cloud file");
      return finish(ServicesStatus::InternalError, game.version);
    }
    if (!s.Commit()) return finish(ServicesStatus::InternalError, game.version);
    s.Remember(game.name, next);
    finish(ServicesStatus::Success, next);
  });
}

void SqliteGameServices::ReportProgress(const std::string& achievementId, double percent, ReportDone done) {
  impl_->Do([this, achievementId, percent, done = std::move(done)]() mutable {
    impl_->painted.reset();
    Impl& s = *impl_;
    bool ok = s.signedIn && s.Known(achievementId, nullptr);
    if (ok && percent >= 100) {
      Query q(s.Db(), "INSERT INTO achievements(account, id, steps, unlocked) VALUES(?1, ?2, 0, 1) "
                      "ON CONFLICT(account, id) DO UPDATE SET unlocked=1");
      ok = q.Text(s.options.account).Text(achievementId).Done();
    }
    if (done) s.queue.push_back([done, ok] { done(ok); });
  });
}

void SqliteGameServices::IncrementAchievement(const std::string& achievementId, std::int32_t steps, ReportDone done) {
  impl_->Do([this, achievementId, steps, done = std::move(done)]() mutable {
    impl_->painted.reset();
    Impl& s = *impl_;
    std::int32_t total = 0;
    bool ok = s.signedIn && s.Known(achievementId, &total) && total > 0 && steps > 0;
    if (ok) {
      // Held at the total, and unlocked on reaching it, in one statement so that two
      // processes stepping at once cannot lose a step.
      Query q(s.Db(), "INSERT INTO achievements(account, id, steps, unlocked) VALUES(?1, ?2, min(?3, ?4), ?3 >= ?4) "
                      "ON CONFLICT(account, id) DO UPDATE SET steps=min(steps + ?3, ?4), "
                      "unlocked=(unlocked OR steps + ?3 >= ?4)");
      ok = q.Text(s.options.account).Text(achievementId).Int(steps).Int(total).Done();
    }
    if (done) s.queue.push_back([done, ok] { done(ok); });
  });
}

void SqliteGameServices::ReportScore(std::int64_t score, const std::string& leaderboardId, ReportDone done) {
  impl_->Do([this, score, leaderboardId, done = std::move(done)]() mutable {
    impl_->painted.reset();
    Impl& s = *impl_;
    bool ok = s.signedIn;
    if (ok) {
      Query q(s.Db(), "INSERT INTO scores(account, leaderboard, score) VALUES(?1, ?2, ?3) "
                      "ON CONFLICT(account, leaderboard) DO UPDATE SET score=max(score, excluded.score)");
      ok = q.Text(s.options.account).Text(leaderboardId).Int(score).Done();
    }
    if (done) s.queue.push_back([done, ok] { done(ok); });
  });
}

void SqliteGameServices::ShowAchievementsUI() {
  impl_->screen = ServicesScreen::Kind::Achievements;
  impl_->painted.reset();
}
void SqliteGameServices::ShowLeaderboardUI() {
  impl_->screen = ServicesScreen::Kind::Leaderboard;
  impl_->painted.reset();
}
void SqliteGameServices::CloseScreen() {
  impl_->screen.reset();
  impl_->painted.reset();
}

std::optional<ServicesScreen> SqliteGameServices::Screen() const {
  Impl& s = *impl_;
  if (!s.screen) return std::nullopt;
  if (!s.painted) s.Settle();  // what it shows is read from the file
  if (!s.painted) s.painted = ReadScreen();
  return s.painted;
}

ServicesScreen SqliteGameServices::ReadScreen() const {
  Impl& s = *impl_;
  if (*s.screen == ServicesScreen::Kind::Achievements) {
    ServicesScreen screen = AchievementsScreen(s.options.achievements, AchievementStates(), s.options.account);
    if (!s.signedIn)
      screen.subtitle = "Not signed in";
    else if (!s.Db())
      screen.subtitle = kLocalOnlyText;
    return screen;
  }
  std::vector<LeaderboardEntry> entries;
  Query q(s.Db(), "SELECT account, score FROM scores WHERE leaderboard=?1 ORDER BY score DESC, account");
  q.Text(s.options.leaderboardId);
  while (q.Row()) entries.push_back({q.TextAt(0), q.IntAt(1)});
  ServicesScreen screen = LeaderboardScreen(std::move(entries), s.options.account);
  if (!s.signedIn)
    screen.subtitle = "Not signed in";
  else if (!s.Db())
    screen.subtitle = kLocalOnlyText;
  return screen;
}

void SqliteGameServices::DispatchCompletions() {
  if (impl_->Ready()) impl_->RunWaiting();
  // Completions queued while these run wait for the next frame.
  std::deque<std::function<void()>> ready;
  ready.swap(impl_->queue);
  for (auto& completion : ready) completion();
}

bool SqliteGameServices::HasPendingCompletions() const { return !impl_->queue.empty() || !impl_->waiting.empty(); }

void SqliteGameServices::BeginLeaving(std::chrono::milliseconds budget) {
  // The file work is done in the calls themselves; a lock held by another process (a
  // synced folder's client, a second game) is waited for no longer than the budget.
  impl_->leavingBy = std::chrono::steady_clock::now() + budget;
  if (impl_->Deferred()) return;  // FinishPending waits for the file, within the budget
  if (sqlite3* db = impl_->db.get()) sqlite3_busy_timeout(db, static_cast<int>(budget.count()));
}

void SqliteGameServices::FinishPending(std::chrono::milliseconds budget) {
  const auto deadline = impl_->leavingBy.value_or(std::chrono::steady_clock::now() + budget);
  // The calls waiting for the file are what the app leaves with (its save among them): the
  // file is opened for them now if it is still to be, or waited for within the budget.
  if (impl_->Deferred() && (!impl_->opening.valid() || impl_->opening.wait_until(deadline) == std::future_status::ready))
    impl_->Settle();
  if (impl_->Deferred()) {
    impl_->leavingBy.reset();
    return;  // still opening: what waits for it cannot be done in time
  }
  sqlite3* db = impl_->db.get();
  auto waitNoLongerThanLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (db) sqlite3_busy_timeout(db, static_cast<int>(std::max<std::int64_t>(1, left.count())));
  };
  waitNoLongerThanLeft();
  DispatchCompletions();
  while (HasPendingCompletions() && std::chrono::steady_clock::now() < deadline) {
    waitNoLongerThanLeft();
    DispatchCompletions();
  }
  impl_->leavingBy.reset();
  if (db) sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

std::optional<Bytes> SqliteGameServices::StoredCopy(const std::string& name) const {
  impl_->Settle();
  const auto stored = impl_->Stored(name);
  return stored ? stored->data : std::nullopt;
}

std::vector<ServicesAchievementState> SqliteGameServices::AchievementStates() const {
  impl_->Settle();
  std::vector<ServicesAchievementState> out;
  Query q(impl_->Db(), "SELECT id, steps, unlocked FROM achievements WHERE account=?1 ORDER BY id");
  q.Text(impl_->options.account);
  while (q.Row()) out.push_back({q.TextAt(0), q.IntAt(2) != 0, static_cast<std::int32_t>(q.IntAt(1))});
  return out;
}

std::optional<std::int64_t> SqliteGameServices::BestScore(const std::string& leaderboardId) const {
  impl_->Settle();
  Query q(impl_->Db(), "SELECT score FROM scores WHERE account=?1 AND leaderboard=?2");
  q.Text(impl_->options.account).Text(leaderboardId);
  if (q.Row()) return q.IntAt(0);
  return std::nullopt;
}

}  // namespace qm
