// The analytics file: one row per event in `events`, one row per parameter in
// `event_parameters`. The parameter value column has no declared type, so SQLite keeps
// each value as it was bound, text as text and integers as integers.
//
// One connection, opened by the check's worker thread and then handed over under the
// mutex that guards it, the kept events and the collection state; from then on the main
// thread's LogEvent and the worker's SetCollectionEnabled take turns on it. The slow
// part of a check (opening and verifying the file) runs outside the mutex, so the game
// never waits for it.
//
// WAL with synchronous=NORMAL: a committed event survives a crash or kill of the game
// (not necessarily a power cut, which analytics can afford), and a commit costs no fsync.
#include "game/clients/sqlite_analytics.hpp"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 1000;
// The analytics share the disk with the saved progress, and on a nearly full disk the
// progress comes first: below this much free space no event is written. The save needs
// a few kilobytes; the floor leaves room for it and for the WAL's growth between two
// checkpoints (kWalCheckpointPages) with a wide margin.
constexpr std::uint64_t kMinFreeBytes = 1u << 20;
// Checkpoint the WAL every 64 pages (256 KiB) instead of SQLite's 1000 (4 MiB), and cut
// it back to this size after each checkpoint instead of leaving it at its largest.
constexpr int kWalCheckpointPages = 64;
constexpr int kWalSizeLimitBytes = 256 * 1024;

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY,
  logged_at_ms INTEGER NOT NULL,
  name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS event_parameters(
  event_id INTEGER NOT NULL REFERENCES events(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  value NOT NULL,
  PRIMARY KEY(event_id, position)
) WITHOUT ROWID;
)sql";

using Value = std::variant<std::string, std::int64_t>;
using Parameter = RecordedAnalyticsEvent::Parameter;

struct PendingEvent {
  std::string name;
  std::vector<Parameter> parameters;
  std::int64_t loggedAtMs = 0;
};

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string DbError(sqlite3* db, std::string_view what) {
  return std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

bool Unreadable(int code) {
  code &= 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct DbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbDeleter>;

// An open, verified file with its prepared statements (declared after the connection,
// so they are finalized before it closes).
struct Store {
  Db db;
  Stmt begin, commit, rollback, insertEvent, insertParameter;
};

bool Prepare(sqlite3* db, const char* sql, Stmt& out) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  out.reset(s);
  return rc == SQLITE_OK;
}

// Runs a statement to its end; the text of its first row's first column in *firstRow.
int Run(sqlite3* db, const char* sql, std::string* firstRow = nullptr) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  Stmt s(raw);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (first && firstRow) {
      const auto* text = sqlite3_column_text(s.get(), 0);
      *firstRow = text ? reinterpret_cast<const char*>(text) : "";
    }
    first = false;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool BindText(sqlite3_stmt* s, int index, std::string_view text) {
  // A null pointer would bind SQL NULL instead of an empty text.
  const char* bytes = text.data() ? text.data() : "";
  return sqlite3_bind_text64(s, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool StepDone(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE;
}

enum class OpenOutcome { Ok, Unreadable, Failed };

// Opens and verifies the file, creating its tables when new. *error is set unless Ok.
OpenOutcome OpenOnce(const fs::path& file, Store& store, std::string* error) {
  sqlite3* raw = nullptr;
  // A link in the file's place is refused rather than followed: SQLite would turn
  // whatever it points at into a database.
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  store.db.reset(raw);
  if (rc != SQLITE_OK) {
    std::error_code ec;
    *error = fs::is_symlink(file, ec) ? file.string() + " is a symbolic link, which the game does not write through"
                                      : DbError(raw, "cannot open " + file.string());
    return OpenOutcome::Failed;
  }
  sqlite3* db = raw;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto fail = [&](int code, std::string_view what) {
    *error = DbError(db, std::string(what) + " " + file.string());
    return Unreadable(code) ? OpenOutcome::Unreadable : OpenOutcome::Failed;
  };
  // The first statement reads the header: a file that is not a database fails here.
  std::string mode;
  if ((rc = Run(db, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return fail(rc, "cannot use");
  if ((rc = Run(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc, "cannot use");
  if ((rc = Run(db, ("PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages)).c_str())) != SQLITE_OK)
    return fail(rc, "cannot use");
  if ((rc = Run(db, ("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes)).c_str())) != SQLITE_OK)
    return fail(rc, "cannot use");
  if ((rc = Run(db, "PRAGMA foreign_keys=ON")) != SQLITE_OK) return fail(rc, "cannot use");
  std::string check;
  if ((rc = Run(db, "PRAGMA quick_check", &check)) != SQLITE_OK) return fail(rc, "cannot verify");
  if (check != "ok") {
    *error = "damaged analytics file " + file.string() + ": " + check;
    return OpenOutcome::Unreadable;
  }
  std::string version;
  if ((rc = Run(db, "PRAGMA user_version", &version)) != SQLITE_OK) return fail(rc, "cannot read");
  if (version != "0" && version != std::to_string(kSchemaVersion)) {
    // A newer game's file: leave it alone rather than guess at its layout.
    *error = file.string() + " has analytics layout " + version + ", this game knows " +
             std::to_string(kSchemaVersion);
    return OpenOutcome::Failed;
  }
  if (version == "0") {
    const std::string create = std::string("BEGIN IMMEDIATE;") + kCreateSchema + "PRAGMA user_version=" +
                               std::to_string(kSchemaVersion) + ";COMMIT;";
    if ((rc = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) {
      const auto outcome = fail(rc, "cannot create the tables of");
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return outcome;
    }
  }
  if (!Prepare(db, "BEGIN IMMEDIATE", store.begin) || !Prepare(db, "COMMIT", store.commit) ||
      !Prepare(db, "ROLLBACK", store.rollback) ||
      !Prepare(db, "INSERT INTO events(logged_at_ms, name) VALUES(?1, ?2)", store.insertEvent) ||
      !Prepare(db, "INSERT INTO event_parameters(event_id, position, name, value) VALUES(?1, ?2, ?3, ?4)",
               store.insertParameter))
    return fail(sqlite3_errcode(db), "cannot prepare the statements of");
  return OpenOutcome::Ok;
}

// Moves the file and its WAL companions aside under one new name; the aside path or "".
std::string MoveAside(const fs::path& file) {
  const std::string aside = file.string() + ".unreadable-" + std::to_string(NowMs());
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) return "";
  for (const char* companion : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (fs::exists(file.string() + companion, ignored))
      fs::rename(file.string() + companion, aside + companion, ignored);
  }
  return aside;
}

std::optional<Store> OpenStore(const fs::path& file, AnalyticsPrerequisites& result) {
  using Status = AnalyticsPrerequisites::Status;
  result = {};
  if (sqlite3_threadsafe() == 0) {
    result = {Status::Unavailable, "the SQLite library was built without thread support"};
    return std::nullopt;
  }
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) {
    result = {Status::Unavailable, "cannot create " + file.parent_path().string() + ": " + ec.message()};
    return std::nullopt;
  }
  // A new file takes room at once (tables, WAL); on a nearly full disk it is not made.
  if (!fs::exists(fs::symlink_status(file, ec))) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (const auto room = fs::space(folder, ec); !ec && room.available < kMinFreeBytes) {
      result = {Status::Unavailable, "less than " + std::to_string(kMinFreeBytes >> 10) + " KiB free on the disk of " +
                                         folder.string() + "; " + file.filename().string() +
                                         " is not made, to leave the room to the saved progress"};
      return std::nullopt;
    }
  }
  std::string error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Store store;
    const OpenOutcome outcome = OpenOnce(file, store, &error);
    if (outcome == OpenOutcome::Ok) return store;
    if (outcome == OpenOutcome::Failed || attempt == 1) break;
    store.db.reset();  // closed before it is moved
    const std::string aside = MoveAside(file);
    if (aside.empty()) break;
    result.detail = error + "; moved it aside to " + aside + " and started a new file";
  }
  result = {Status::Unavailable, error};
  return std::nullopt;
}

std::optional<std::vector<RecordedAnalyticsEvent>> ReadAll(sqlite3* db, std::string* error) {
  std::vector<RecordedAnalyticsEvent> events;
  Stmt ev, par;
  if (!Prepare(db, "SELECT id, logged_at_ms, name FROM events ORDER BY id", ev) ||
      !Prepare(db, "SELECT event_id, name, value FROM event_parameters ORDER BY event_id, position", par)) {
    if (error) *error = DbError(db, "cannot read the analytics file");
    return std::nullopt;
  }
  auto text = [](sqlite3_stmt* s, int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, col)));
  };
  int rc;
  while ((rc = sqlite3_step(ev.get())) == SQLITE_ROW)
    events.push_back({sqlite3_column_int64(ev.get(), 0), sqlite3_column_int64(ev.get(), 1), text(ev.get(), 2), {}});
  if (rc != SQLITE_DONE) {
    if (error) *error = DbError(db, "cannot read the analytics file");
    return std::nullopt;
  }
  size_t at = 0;
  while ((rc = sqlite3_step(par.get())) == SQLITE_ROW) {
    const std::int64_t id = sqlite3_column_int64(par.get(), 0);
    while (at < events.size() && events[at].id < id) ++at;
    if (at == events.size() || events[at].id != id) continue;  // a parameter of no event
    Value value;
    if (sqlite3_column_type(par.get(), 2) == SQLITE_INTEGER)
      value = sqlite3_column_int64(par.get(), 2);
    else
      value = text(par.get(), 2);
    events[at].parameters.push_back({text(par.get(), 1), std::move(value)});
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = DbError(db, "cannot read the analytics file");
    return std::nullopt;
  }
  return events;
}

}  // namespace

struct SqliteAnalytics::Impl {
  enum class Collection { Undecided, On, Off };
  enum class StoreState { NotChecked, Open, Failed };

  const fs::path file;
  mutable std::mutex mu;  // everything below but worker
  std::optional<Store> store;
  StoreState storeState = StoreState::NotChecked;
  Collection collection = Collection::Undecided;
  std::vector<PendingEvent> kept;
  std::uint64_t lost = 0;
  std::string lastError;
  std::thread worker;  // main thread only
  // Main thread only: checks are held, and the one asked for meanwhile.
  bool holding = false;
  std::optional<PrerequisitesDone> held;

  explicit Impl(fs::path f) : file(std::move(f)) {}

  // Writes the events in one transaction; false (nothing written) on failure.
  bool WriteLocked(const PendingEvent* events, size_t count) {
    Store& s = *store;
    if (struct statvfs disk; ::statvfs(file.parent_path().c_str(), &disk) == 0 &&
                             static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < kMinFreeBytes) {
      lost += count;
      lastError = "less than " + std::to_string(kMinFreeBytes >> 10) + " KiB free on the disk of " +
                  file.parent_path().string() + "; events are not recorded, to leave the room to the saved progress";
      return false;
    }
    if (!StepDone(s.begin.get())) return Failed(count, "cannot start writing");
    for (size_t i = 0; i < count; ++i) {
      const PendingEvent& e = events[i];
      sqlite3_bind_int64(s.insertEvent.get(), 1, e.loggedAtMs);
      if (!BindText(s.insertEvent.get(), 2, e.name) || !StepDone(s.insertEvent.get()))
        return RolledBack(count, "cannot write an event");
      const std::int64_t id = sqlite3_last_insert_rowid(s.db.get());
      for (size_t p = 0; p < e.parameters.size(); ++p) {
        sqlite3_stmt* ins = s.insertParameter.get();
        const Parameter& param = e.parameters[p];
        sqlite3_bind_int64(ins, 1, id);
        sqlite3_bind_int64(ins, 2, static_cast<std::int64_t>(p));
        bool bound = BindText(ins, 3, param.name);
        if (const auto* n = std::get_if<std::int64_t>(&param.value))
          bound = bound && sqlite3_bind_int64(ins, 4, *n) == SQLITE_OK;
        else
          bound = bound && BindText(ins, 4, std::get<std::string>(param.value));
        if (!bound || !StepDone(ins)) return RolledBack(count, "cannot write a parameter");
      }
    }
    if (!StepDone(s.commit.get())) return RolledBack(count, "cannot commit");
    return true;
  }
  bool RolledBack(size_t count, std::string_view what) {
    const bool result = Failed(count, what);
    StepDone(store->rollback.get());
    return result;
  }
  bool Failed(size_t count, std::string_view what) {
    lost += count;
    lastError = DbError(store->db.get(), what);
    return false;
  }

  void FlushKeptLocked() {
    if (collection != Collection::On || storeState != StoreState::Open || kept.empty()) return;
    WriteLocked(kept.data(), kept.size());
    kept.clear();
  }

  void Log(PendingEvent event) {
    std::lock_guard lock(mu);
    if (collection == Collection::Off) return;
    if (storeState == StoreState::Failed) {
      ++lost;
    } else if (collection == Collection::On && storeState == StoreState::Open) {
      WriteLocked(&event, 1);
    } else if (kept.size() < kMaxKeptEvents) {
      kept.push_back(std::move(event));
    } else {
      ++lost;
    }
  }

  AnalyticsPrerequisites Check() {
    AnalyticsPrerequisites result;
    {
      std::lock_guard lock(mu);
      if (storeState == StoreState::Open) return result;
    }
    std::optional<Store> opened;
    try {
      opened = OpenStore(file, result);
    } catch (const std::exception& e) {
      result = {AnalyticsPrerequisites::Status::Unavailable, e.what()};
    }
    std::lock_guard lock(mu);
    if (opened) {
      store = std::move(opened);
      storeState = StoreState::Open;
      lastError.clear();
      FlushKeptLocked();
    } else {
      storeState = StoreState::Failed;
      lastError = result.detail;
      lost += kept.size();
      kept.clear();
    }
    return result;
  }
};

SqliteAnalytics::SqliteAnalytics(std::filesystem::path file) : impl_(std::make_unique<Impl>(std::move(file))) {}

SqliteAnalytics::~SqliteAnalytics() { WaitForCheck(); }

void SqliteAnalytics::CheckPrerequisitesAsync(PrerequisitesDone done) {
  if (impl_->holding) {
    impl_->held = std::move(done);
    return;
  }
  WaitForCheck();
  Impl* impl = impl_.get();
  auto run = [impl, done = std::move(done)] {
    const AnalyticsPrerequisites result = impl->Check();
    if (done) done(result);
  };
  try {
    impl->worker = std::thread(run);
  } catch (const std::system_error&) {
    run();  // no thread to be had: check on this one rather than never
  }
}

void SqliteAnalytics::WaitForCheck() {
  if (impl_->worker.joinable()) impl_->worker.join();
}

void SqliteAnalytics::HoldChecks() { impl_->holding = true; }

void SqliteAnalytics::ReleaseChecks() {
  impl_->holding = false;
  if (auto done = std::exchange(impl_->held, std::nullopt)) CheckPrerequisitesAsync(std::move(*done));
}

void SqliteAnalytics::SetCollectionEnabled(bool enabled) {
  std::lock_guard lock(impl_->mu);
  if (enabled) {
    impl_->collection = Impl::Collection::On;
    impl_->FlushKeptLocked();
  } else {
    impl_->collection = Impl::Collection::Off;
    impl_->kept.clear();
  }
}

void SqliteAnalytics::LogEvent(std::string_view name) { impl_->Log({std::string(name), {}, NowMs()}); }

void SqliteAnalytics::LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) {
  impl_->Log({std::string(name), {{std::string(parameterName), value}}, NowMs()});
}

void SqliteAnalytics::LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
  PendingEvent event{std::string(name), {}, NowMs()};
  event.parameters.reserve(parameters.size());
  for (const AnalyticsParameter& p : parameters) event.parameters.push_back({p.name, p.value});
  impl_->Log(std::move(event));
}

const std::filesystem::path& SqliteAnalytics::file() const { return impl_->file; }

std::size_t SqliteAnalytics::keptEvents() const {
  std::lock_guard lock(impl_->mu);
  return impl_->kept.size();
}

std::uint64_t SqliteAnalytics::lostEvents() const {
  std::lock_guard lock(impl_->mu);
  return impl_->lost;
}

std::string SqliteAnalytics::lastError() const {
  std::lock_guard lock(impl_->mu);
  return impl_->lastError;
}

std::optional<std::vector<RecordedAnalyticsEvent>> ReadRecordedAnalyticsEvents(const std::filesystem::path& file,
                                                                                std::string* error) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    if (error) *error = DbError(raw, "cannot open " + file.string());
    return std::nullopt;
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return ReadAll(raw, error);
}

}  // namespace qm
