#include "backends/headless/scripted_analytics.hpp"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace qm {
namespace {

// A JSON string; bytes that are not UTF-8 become U+FFFD rather than breaking the line.
std::string Quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ScriptedAnalytics::ScriptedAnalytics(std::ostream& transcript, std::unique_ptr<AnalyticsClient> recorder)
    : out_(transcript), recorder_(std::move(recorder)) {}

ScriptedAnalytics::~ScriptedAnalytics() = default;

void ScriptedAnalytics::CheckPrerequisitesAsync(PrerequisitesDone done) {
  // The recorder is enabled by the game's callback below, through SetCollectionEnabled,
  // so its own completion needs no callback.
  if (recorder_) recorder_->CheckPrerequisitesAsync(nullptr);
  if (done) done(AnalyticsPrerequisites{});
}

void ScriptedAnalytics::SetCollectionEnabled(bool enabled) {
  enabled_.store(enabled, std::memory_order_release);
  if (recorder_) recorder_->SetCollectionEnabled(enabled);
}

void ScriptedAnalytics::LogEvent(std::string_view name) {
  out_ << "event: " << name << " {}\n";
  if (recorder_) recorder_->LogEvent(name);
}

void ScriptedAnalytics::LogEvent(std::string_view name, std::string_view parameterName, std::int64_t value) {
  out_ << "event: " << name << " {" << Quoted(parameterName) << ':' << value << "}\n";
  if (recorder_) recorder_->LogEvent(name, parameterName, value);
}

void ScriptedAnalytics::LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
  // Written by hand rather than through a JSON object, which would reorder or merge
  // parameters: the transcript shows them exactly as logged.
  out_ << "event: " << name << " {";
  for (size_t i = 0; i < parameters.size(); ++i)
    out_ << (i ? "," : "") << Quoted(parameters[i].name) << ':' << Quoted(parameters[i].value);
  out_ << "}\n";
  if (recorder_) recorder_->LogEvent(name, parameters);
}

}  // namespace qm
