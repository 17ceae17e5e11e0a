#pragma once
// Reading a game-services server's answer, for the client and the desktop's account
// commands alike.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/services_transport.hpp"

namespace qm {

inline nlohmann::json ReplyJson(const ServicesReply& r) {
  nlohmann::json parsed = nlohmann::json::parse(r.body, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

inline std::string DescribeReply(const ServicesReply& r) {
  if (r.status == 0) return "no answer from the game-services server: " + r.error;
  const std::string why = ReplyJson(r).value("error", "");
  return "the game-services server answered " + std::to_string(r.status) + (why.empty() ? "" : ": " + why);
}

}  // namespace qm
