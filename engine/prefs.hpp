#pragma once
// The preference store: texts by key, the only place progress is kept on the device.
// Two implementations: one in memory (tests, scenario runs without a data directory) and
// one backed by a file in the data directory that is replaced atomically on every write,
// so a kill at any moment leaves either the old or the new content on disk.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  // The text stored under key, or nullopt when the key holds nothing.
  virtual std::optional<std::string> GetString(std::string_view key) const = 0;
  // Stores text under key. Returns false when the text could not be made durable
  // (the in-memory value is still updated, so the running game keeps it).
  virtual bool SetString(std::string_view key, std::string_view text) = 0;
  virtual bool HasKey(std::string_view key) const = 0;
  // Removes key; returns false when the removal could not be made durable.
  virtual bool DeleteKey(std::string_view key) = 0;
  // Keeps text that the game could not use, from the value of key, somewhere of its own
  // beside the store (never among the values, so later saves do not carry it), for a
  // person to rescue. The same text kept twice for one key is kept once. Returns where it
  // is, for a message, or nullopt when it could not be kept.
  virtual std::optional<std::string> SetAside(std::string_view key, std::string_view text) = 0;
};

class MemoryPreferenceStore final : public PreferenceStore {
 public:
  std::optional<std::string> GetString(std::string_view key) const override;
  bool SetString(std::string_view key, std::string_view text) override;
  bool HasKey(std::string_view key) const override;
  bool DeleteKey(std::string_view key) override;
  std::optional<std::string> SetAside(std::string_view key, std::string_view text) override;
  // The texts set aside so far, as (key, text) in the order they were kept.
  const std::vector<std::pair<std::string, std::string>>& asides() const { return asides_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::pair<std::string, std::string>> asides_;
};

// Opens (or creates) the store file `prefs.json` in dir. Never throws and never blocks:
// a file that is not a regular one, is larger than kMaxStoreFileBytes or is not a JSON
// object is moved aside (kept, not overwritten) and the store starts empty; members that
// are not texts are dropped, the others kept, and a copy of the file as it was is set
// aside. The message, if any, is left in *error (emptied when there is none). A store is
// always returned: when dir cannot be created it holds values in memory and every save
// returns false.
inline constexpr std::size_t kMaxStoreFileBytes = 32u << 20;
// What the store keeps set aside, all together: one copy per distinct content, and the
// copies set aside longest ago are deleted first to stay within this.
inline constexpr std::uintmax_t kMaxSetAsideBytes = 2 * std::uintmax_t{kMaxStoreFileBytes};
std::unique_ptr<PreferenceStore> OpenFilePreferenceStore(const std::filesystem::path& dir,
                                                         std::string* error = nullptr);

// The values of the store file in dir, read once into memory: later changes stay in the
// session and the folder is never written, not even to tidy it (for a game that plays
// without saving while another process owns the folder). Problems reading it are left in
// *error, as above, and the store starts empty. With refuseSaves, every save and
// set-aside reports failure, so the game tells the player their progress is not being
// kept (for a folder the game could not lock); otherwise saves succeed in memory (for a
// game started with --no-save, whose player asked for that).
std::unique_ptr<PreferenceStore> OpenFilePreferenceStoreReadOnly(const std::filesystem::path& dir,
                                                                 std::string* error = nullptr,
                                                                 bool refuseSaves = false);

}  // namespace qm
