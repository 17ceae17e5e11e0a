#pragma once
// The `dump KEY...` form of a state: only the given top-level keys, in the given order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// nullopt, with the offending key in *unknown, when a key is not part of the state.
inline std::optional<std::string> PickStateKeys(const nlohmann::ordered_json& all, const std::vector<std::string>& keys,
                                                std::string* unknown) {
  nlohmann::ordered_json some = nlohmann::ordered_json::object();
  for (const std::string& key : keys) {
    if (!all.contains(key)) {
      if (unknown) *unknown = key;
      return std::nullopt;
    }
    some[key] = all[key];
  }
  return some.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qm
