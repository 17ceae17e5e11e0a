#pragma once
// AnalyticsManager sends the game's analytics events through the analytics client.
// (The client arrives with the analytics work.)
#include <cstdint>
#include <string>
#include <vector>

#include "core/singleton.hpp"

namespace qm {

class AnalyticsManager final : public Singleton<AnalyticsManager> {
 public:
  void AddEvent(const std::string& /*name*/) {}
  void AddEvent(const std::string& /*name*/, std::int32_t /*value*/) {}
  void AddEventBuy(const std::string& /*name*/, const std::vector<std::string>& /*items*/) {}
  void AddEventEndLevel(std::int32_t /*level*/) {}
};

}  // namespace qm
