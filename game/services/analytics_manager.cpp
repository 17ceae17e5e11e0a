#include "game/services/analytics_manager.hpp"

#include "engine/analytics.hpp"

namespace qm {

void AnalyticsManager::Start() {
  AnalyticsClient* client = scene().analytics();
  if (!client) return;
  // The completion may come on another thread and after this manager is gone (a scene
  // reload destroys it), so the callback holds only the client, which outlives scenes.
  client->CheckPrerequisitesAsync([client](const AnalyticsPrerequisites&) { client->SetCollectionEnabled(true); });
}

void AnalyticsManager::AddEvent(const std::string& name) {
  if (AnalyticsClient* client = scene().analytics()) client->LogEvent(name);
}

void AnalyticsManager::AddEvent(const std::string& name, const std::string& param, std::int32_t count) {
  if (AnalyticsClient* client = scene().analytics()) client->LogEvent(name, param, count);
}

void AnalyticsManager::AddEventEndLevel(std::int32_t levelNumber) {
  AnalyticsClient* client = scene().analytics();
  if (!client) return;
  const AnalyticsParameter parameters[] = {
      {std::string(AnalyticsClient::kParameterLevelName), std::to_string(levelNumber)},
      {std::string(AnalyticsClient::kParameterSuccess), "true"},
  };
  client->LogEvent(AnalyticsClient::kEventLevelEnd, parameters);
}

void AnalyticsManager::AddEventBuy(const std::string& eventName, const std::string& value) {
  AnalyticsClient* client = scene().analytics();
  if (!client) return;
  const AnalyticsParameter parameters[] = {{"name", value}};
  client->LogEvent(eventName, parameters);
}

}  // namespace qm
