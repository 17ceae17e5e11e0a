#pragma once
// Settings are the values an operator changes without a rebuild: the identifiers the outside
// services know the game by and their test modes. They come from settings.json in the data
// folder and then from `--set KEY=VALUE` on the command line, which wins. A key nobody set
// reads as the default its reader passes, so a game with no settings file behaves as shipped.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class Settings {
 public:
  static constexpr const char* kFileName = "settings.json";
  // A settings file is a handful of lines; anything bigger is not one.
  static constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

  // Reads a flat JSON object whose values are strings, numbers or booleans (numbers and
  // booleans are kept as their text). Keys already set keep their value: the command line
  // is read first and wins. A missing file is no error and returns "". A file that
  // cannot be read, is too large, is not such an object or holds another kind of value
  // changes nothing and returns a message saying why, for the console.
  std::string LoadFile(const std::filesystem::path& file);
  // "KEY=VALUE" as given on the command line; returns "" or a message saying what is wrong.
  std::string SetFromOption(std::string_view keyEqualsValue);
  void Set(std::string key, std::string value);

  bool Has(std::string_view key) const;
  // The value of key, or fallback when nobody set it.
  std::string Get(std::string_view key, std::string_view fallback) const;
  // true/yes/on/1 and false/no/off/0 in any case; fallback when unset or anything else (and
  // then *warning, if given, says so).
  bool GetBool(std::string_view key, bool fallback, std::string* warning = nullptr) const;

  // The keys set that are none of known: a typo such as ads.testmode would otherwise be
  // silently ignored.
  std::vector<std::string> UnknownKeys(const std::vector<std::string>& known) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace qm
