/*
 * Keeps texts by key in a map that lasts as long as the object, and set-aside texts in a separate
 * list that saving and deleting keys leave alone.
 */
#include "engine/prefs.hpp"

namespace qm {

std::optional<std::string> MemoryPreferenceStore::GetString(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool MemoryPreferenceStore::SetString(std::string_view key, std::string_view text) {
  const auto it = values_.find(key);
  if (it == values_.end()) {
    // Only a new key is copied into a string; the lookup compares the view directly.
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
  // Deleting an absent key also succeeds.
  return true;
}

std::optional<std::string> MemoryPreferenceStore::SetAside(std::string_view key, std::string_view text) {
  std::size_t n = 0;
  // Stops at an equal pair, or at the list's size if there is none, so a repeat gets its earlier
  // number: the first pair stays "memory aside 1".
  for (; n < asides_.size(); ++n)
    if (asides_[n].first == key && asides_[n].second == text) break;
  if (n == asides_.size()) asides_.emplace_back(std::string(key), std::string(text));
  return "memory aside " + std::to_string(n + 1);
}

}  // namespace qm
