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

// A field of the kind asked for, else the fallback: whatever answers on the server's
// address (a proxy's error page, another program, a broken server) may send any JSON, and
// nlohmann's value() throws on a field of another kind.
inline std::string TextField(const nlohmann::json& j, const char* key, std::string fallback = {}) {
  if (!j.is_object()) return fallback;
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline std::int64_t NumberField(const nlohmann::json& j, const char* key, std::int64_t fallback = 0) {
  if (!j.is_object()) return fallback;
  const auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

inline bool FlagField(const nlohmann::json& j, const char* key, bool fallback = false) {
  if (!j.is_object()) return fallback;
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline std::string DescribeReply(const ServicesReply& r) {
  if (r.status == 0) return "no answer from the game-services server: " + r.error;
  const std::string why = TextField(ReplyJson(r), "error");
  return "the game-services server answered " + std::to_string(r.status) + (why.empty() ? "" : ": " + why);
}

}  // namespace qm
