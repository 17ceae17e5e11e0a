/*
 * Writes analytics events to a file, one JSON object per line. Until collection is enabled, Append
 * holds lines in kept_; enabling replays them in order, and disabling discards them. Poll answers
 * a waiting prerequisites request once, after trying to create the file's directory.
 */
#include "platform/web/web_analytics.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

namespace qm {

void WebAnalytics::Poll() {
  if (!pending_) return;
  // Taken out before it is called, so the callback may leave a new request in pending_.
  auto done = std::move(pending_);
  pending_ = nullptr;
  AnalyticsPrerequisites result;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) {
    result.status = AnalyticsPrerequisites::Status::Unavailable;
    result.detail = "no storage for analytics: " + ec.message();
  }
  done(result);
}

void WebAnalytics::LogEvent(std::string_view name) {
  Append(nlohmann::json{{"event", name}}.dump());
}

void WebAnalytics::LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) {
  Append(nlohmann::json{{"event", name}, {"params", {{parameterName, value}}}}.dump());
}

void WebAnalytics::LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& p : parameters) params[p.name] = p.value;
  Append(nlohmann::json{{"event", name}, {"params", params}}.dump());
}

void WebAnalytics::SetCollectionEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) {
    kept_.clear();
    return;
  }
  auto kept = std::move(kept_);
  kept_.clear();
  for (const auto& line : kept) Append(line);
}

void WebAnalytics::Append(const std::string& line) {
  if (!enabled_) {
    // Once the list is full, new events are dropped and the oldest stay.
    if (kept_.size() < kMaxKept) kept_.push_back(line);
    return;
  }
  std::error_code ec;
  // Size is checked before writing, so the last line may pass the limit.
  if (std::filesystem::exists(file_, ec) && std::filesystem::file_size(file_, ec) > kMaxBytes) return;
  std::ofstream(file_, std::ios::app | std::ios::binary) << line << '\n';
}

}  // namespace qm
