/*
 * Turns each logged event into a line of JSON and passes it to Append, which drops it, holds it in
 * memory or writes it, depending on the collection choice. Settling that choice replays or
 * discards the held lines.
 */
#include "backends/web/web_analytics.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

namespace qm {

void WebAnalytics::Poll() {
  if (!pending_) return;
  // The callback is moved out and the member cleared before the call, so a new check asked for
  // from inside it is kept for the next Poll.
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

namespace {

// One line of the file: the event, when it was logged (milliseconds of the Unix epoch)
// and its parameters.
std::string Line(std::string_view name, nlohmann::json params) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  nlohmann::json line{{"event", name}, {"at", ms}};
  if (!params.empty()) line["params"] = std::move(params);
  return line.dump();
}

}  // namespace

void WebAnalytics::LogEvent(std::string_view name) { Append(Line(name, nlohmann::json::object())); }

void WebAnalytics::LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) {
  Append(Line(name, {{parameterName, value}}));
}

void WebAnalytics::LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& p : parameters) params[p.name] = p.value;
  Append(Line(name, std::move(params)));
}

void WebAnalytics::SetCollectionEnabled(bool enabled) {
  // Set before the replay: while still Undecided, Append would only put the lines back in kept_.
  // Their times remain those of the original logging.
  collection_ = enabled ? Collection::On : Collection::Off;
  auto kept = std::move(kept_);
  kept_.clear();
  if (enabled)
    for (const auto& line : kept) Append(line);
}

void WebAnalytics::Append(const std::string& line) {
  if (collection_ == Collection::Off) return;
  if (collection_ == Collection::Undecided) {
    if (kept_.size() < kMaxKept) kept_.push_back(line);
    return;
  }
  std::error_code ec;
  // The size is tested before the write, so the last line accepted may carry the file slightly
  // past the limit.
  if (std::filesystem::exists(file_, ec) && std::filesystem::file_size(file_, ec) > kMaxBytes) return;
  std::ofstream out(file_, std::ios::app | std::ios::binary);
  out << line << '\n';
  // A failed open or write leaves the stream in error, and the line is not counted.
  if (out.flush()) ++writes_;
}

}  // namespace qm
