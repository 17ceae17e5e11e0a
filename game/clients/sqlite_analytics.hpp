#pragma once
// The desktop analytics client: every event the game logs, with its parameters, becomes
// rows of a SQLite file in the data directory (analytics.sqlite). docs/analytics.md
// describes the file.
//
// The prerequisite check opens the file on a worker thread: it creates the folder,
// verifies the database, moves an unreadable file aside and starts a fresh one, and
// creates the tables. Until the game enables collection the client keeps what it is
// given in memory (up to kMaxKeptEvents) and writes it, in logging order, as soon as
// collection is on and the file is open. Switching collection off discards what is kept
// and ignores later events.
//
// Recording raises no errors and reports nothing to the game: an event that cannot be written
// (the file could not be opened, a full disk, another process holding the file longer
// than the busy timeout) is counted in lostEvents() and its reason left in lastError().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/analytics.hpp"

namespace qm {

class SqliteAnalytics final : public AnalyticsClient {
 public:
  static constexpr std::string_view kFileName = "analytics.sqlite";
  // Events kept while collection is not yet on; later ones are lost. A check takes
  // milliseconds, so only a game that never enables collection reaches this.
  static constexpr std::size_t kMaxKeptEvents = 10'000;

  // Opens nothing yet: the file is opened by the prerequisite check.
  explicit SqliteAnalytics(std::filesystem::path file);
  // Waits for a running check and its callback, then closes the file. Events still kept
  // because collection never came on are not written.
  ~SqliteAnalytics() override;

  // Runs the check on a worker thread and calls done there. A check while the file is
  // already open reports it available at once (still from the worker); a check after a
  // failed one tries again. Call from one thread only (the game's main thread).
  void CheckPrerequisitesAsync(PrerequisitesDone done) override;
  void SetCollectionEnabled(bool enabled) override;
  void LogEvent(std::string_view name) override;
  void LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) override;
  void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) override;

  // Blocks until the last started check, callback included, has finished.
  void WaitForCheck();
  // From now on a check asked for waits (the events kept, as until any check) until
  // ReleaseChecks, which starts the one held: for a host with something more urgent to
  // do first, such as its first frame.
  void HoldChecks();
  void ReleaseChecks();

  const std::filesystem::path& file() const;
  // Events held in memory until the check opens the file and collection comes on.
  std::size_t keptEvents() const;
  // Events that will never be written: a file that could not be opened or written, a
  // nearly full disk, or more kept than the memory holds.
  std::uint64_t lostEvents() const;
  // Why the file could not be opened or the last event not written; empty when fine.
  std::string lastError() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An event as the file holds it, parameters in the order they were logged.
struct RecordedAnalyticsEvent {
  struct Parameter {
    std::string name;
    std::variant<std::string, std::int64_t> value;
    bool operator==(const Parameter&) const = default;
  };
  std::int64_t id = 0;          // rises in logging order
  std::int64_t loggedAtMs = 0;  // system time of the LogEvent call, ms since 1970 UTC
  std::string name;
  std::vector<Parameter> parameters;
};

// Every event recorded in file, oldest first; nullopt and the reason in *error when the
// file cannot be read.
std::optional<std::vector<RecordedAnalyticsEvent>> ReadRecordedAnalyticsEvents(const std::filesystem::path& file,
                                                                                std::string* error = nullptr);

}  // namespace qm
