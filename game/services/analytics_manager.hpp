#pragma once
// AnalyticsManager sends the game's analytics events through the analytics client of
// the app (docs/analytics.md lists every event). Sending is fire-and-forget: nothing
// comes back, and with no client the events are dropped.
#include <cstdint>
#include <string>

#include "game/core/singleton.hpp"

namespace qm {

class AnalyticsManager final : public Singleton<AnalyticsManager> {
 public:
  // Asks the client to check its prerequisites and enables collection when the check
  // completes, whatever it found.
  void Start() override;

  // An event with no parameter, or with one integer parameter.
  void AddEvent(const std::string& name);
  void AddEvent(const std::string& name, const std::string& param, std::int32_t count);
  // The client's level-end event for a won level: level name = levelNumber in decimal,
  // success = "true".
  void AddEventEndLevel(std::int32_t levelNumber);
  // eventName with one text parameter "name" = value (a bought item's identifier).
  void AddEventBuy(const std::string& eventName, const std::string& value);
};

}  // namespace qm
