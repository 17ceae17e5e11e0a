#pragma once
// The preference store: texts by key, the only place progress is kept on the device.
// Two implementations: one in memory (tests, scenario runs without a data directory) and
// one backed by a file in the data directory that is replaced atomically on every write,
// so a kill at any moment leaves either the old or the new content on disk.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};

class MemoryPreferenceStore final : public PreferenceStore {
 public:
  std::optional<std::string> GetString(std::string_view key) const override;
  bool SetString(std::string_view key, std::string_view text) override;
  bool HasKey(std::string_view key) const override;
  bool DeleteKey(std::string_view key) override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Opens (or creates) the store file `prefs.json` in dir. Never throws: an unreadable
// file is moved aside (kept, not overwritten) and the store starts empty; the error
// text, if any, is left in *error (emptied when there is none). A store is always
// returned: when dir cannot be created it holds values in memory and every save
// returns false.
std::unique_ptr<PreferenceStore> OpenFilePreferenceStore(const std::filesystem::path& dir,
                                                         std::string* error = nullptr);

// The values of the store file in dir, read once into memory: later changes stay in the
// session and the folder is never written, not even to tidy it (for a game that plays
// without saving while another process owns the folder). Problems reading it are left in
// *error, as above, and the store starts empty.
std::unique_ptr<PreferenceStore> OpenFilePreferenceStoreReadOnly(const std::filesystem::path& dir,
                                                                 std::string* error = nullptr);

}  // namespace qm
