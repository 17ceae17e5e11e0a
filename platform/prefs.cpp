/*
 * Keeps texts by key in an ordered map in memory, so nothing outlasts the object and saves and
 * removals report success.
 */
#include "platform/prefs.hpp"

namespace qm {

std::optional<std::string> MemoryPreferenceStore::GetString(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool MemoryPreferenceStore::SetString(std::string_view key, std::string_view text) {
  // The map's transparent comparison finds a string_view without building a string; only a new key
  // is copied.
  const auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::string(text));
  } else {
    it->second.assign(text);
  }
  return true;
}

bool MemoryPreferenceStore::HasKey(std::string_view key) const { return values_.contains(key); }

bool MemoryPreferenceStore::DeleteKey(std::string_view key) {
  const auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
  return true;
}

}  // namespace qm
