#pragma once
// The analytics client of the scenario runner: every event the game logs becomes one
// transcript line, `event: NAME {"param":"value",...}` (`{}` without parameters), at the
// moment it is logged and whatever the collection state, so a transcript shows every
// call the game makes. Integer values are JSON numbers, texts JSON strings.
//
// The prerequisite check completes at once, inside the call, on the calling thread and
// always available: the game's start-up then enables collection before the start step
// returns, the same way in every run.
//
// With a recorder (the desktop client on the run's data directory), every call is also
// handed on to it, so a run with --data-dir leaves the same analytics file a launch of
// the game does. The recorder's own check runs in the background and shows nowhere in the
// transcript.
#include <atomic>
#include <iosfwd>
#include <memory>

#include "engine/analytics.hpp"

namespace qm {

class ScriptedAnalytics final : public AnalyticsClient {
 public:
  explicit ScriptedAnalytics(std::ostream& transcript, std::unique_ptr<AnalyticsClient> recorder = nullptr);
  ~ScriptedAnalytics() override;

  void CheckPrerequisitesAsync(PrerequisitesDone done) override;
  void SetCollectionEnabled(bool enabled) override;
  void LogEvent(std::string_view name) override;
  void LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) override;
  void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) override;

  bool collectionEnabled() const { return enabled_.load(std::memory_order_acquire); }

 private:
  std::ostream& out_;
  std::unique_ptr<AnalyticsClient> recorder_;
  std::atomic<bool> enabled_{false};
};

}  // namespace qm
