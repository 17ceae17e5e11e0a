#pragma once
// The page's analytics client: every event is appended as one JSON line to a file in the
// page's persistent storage (the same folder as the save), which the player's browser keeps
// with the site's data. The page has no threads, so the prerequisite check completes on the
// next call to Poll, on the main thread, as any later thread would have.
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/analytics.hpp"

namespace qm {

class WebAnalytics final : public AnalyticsClient {
 public:
  static constexpr const char* kFileName = "analytics.jsonl";
  // Past this size the file is not grown: events are worth less than room for the save.
  static constexpr std::uintmax_t kMaxBytes = 4 * 1024 * 1024;

  explicit WebAnalytics(std::filesystem::path file) : file_(std::move(file)) {}

  void CheckPrerequisitesAsync(PrerequisitesDone done) override { pending_ = std::move(done); }
  void SetCollectionEnabled(bool enabled) override;
  void LogEvent(std::string_view name) override;
  void LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) override;
  void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) override;

  // Completes a check asked for earlier; call once a frame.
  void Poll();
  // Counts the lines written to the file, so the page knows when to copy it to storage.
  std::uint64_t writes() const { return writes_; }

 private:
  void Append(const std::string& line);

  std::filesystem::path file_;
  PrerequisitesDone pending_;
  // Until the game decides, events are kept, and written in order if it turns collection
  // on; once it is off, events are dropped (as on the desktop).
  enum class Collection { Undecided, On, Off } collection_ = Collection::Undecided;
  std::vector<std::string> kept_;
  std::uint64_t writes_ = 0;
  static constexpr std::size_t kMaxKept = 10000;
};

}  // namespace qm
