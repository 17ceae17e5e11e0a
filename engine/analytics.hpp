#pragma once
// The analytics client: what the game needs of an analytics package. Two
// implementations: the desktop one records every event in a SQLite file
// (game/clients/sqlite_analytics.hpp), the scripted twin of the scenario runner writes
// every event to the transcript (backends/headless/scripted_analytics.hpp).
//
// Threads. The game logs events on its main thread. The prerequisite check completes
// later, on a thread of the client's choosing, and the game's completion callback runs
// there; SetCollectionEnabled is the one call the game makes from that thread, so every
// client must accept it from any thread, concurrently with LogEvent on the main thread.
// A client outlives every scene (it belongs to the app, like the console), and it must
// not be destroyed before its check's callback has returned.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qm {

// One text parameter of an event.
struct AnalyticsParameter {
  std::string name;
  std::string value;
};

struct AnalyticsPrerequisites {
  enum class Status {
    Available,    // the client can record events
    Unavailable,  // it cannot, and could not repair it; events will be lost
  };
  Status status = Status::Available;
  std::string detail;  // why it is unavailable or what was repaired; empty when all was well
};

class AnalyticsClient {
 public:
  // The client's own names for the end of a level and its two parameters. The game uses
  // them only through these constants.
  static constexpr std::string_view kEventLevelEnd = "level_end";
  static constexpr std::string_view kParameterLevelName = "level_name";
  static constexpr std::string_view kParameterSuccess = "success";

  using PrerequisitesDone = std::function<void(const AnalyticsPrerequisites&)>;

  AnalyticsClient() = default;
  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;
  virtual ~AnalyticsClient() = default;

  // Checks what the client needs in order to record, repairing what it can, and calls
  // done exactly once with the outcome: later, and possibly on another thread.
  virtual void CheckPrerequisitesAsync(PrerequisitesDone done) = 0;
  // Switches data collection on or off; callable from any thread.
  virtual void SetCollectionEnabled(bool enabled) = 0;

  virtual void LogEvent(std::string_view name) = 0;
  virtual void LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) = 0;
  virtual void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) = 0;
};

}  // namespace qm
