/*
 * Fills one map of texts from a JSON file and from KEY=VALUE options, then answers lookups from
 * it. Set overwrites while LoadFile adds only absent keys, so an option beats the file whichever
 * is handled first. Refused input comes back as a message and leaves the map as it was.
 */
#include "engine/settings.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace qm {

std::string Settings::LoadFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return "";
  const std::string where = "settings " + file.string();
  // Only a regular file is read: a FIFO would block the start, a device would never end.
  if (status.type() != std::filesystem::file_type::regular) return where + " is not a regular file; defaults apply";
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return where + " is too large to be a settings file; defaults apply";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open shows here as failbit. An empty file passes and is turned down after the parse.
  if (!in && !in.eof()) return where + " cannot be read; defaults apply";
  // A few levels of nesting at most make a flat object; the callback stops anything deeper
  // before it is built.
  const auto shallow = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 2; };
  // Malformed text gives a discarded value instead of throwing. Depth 2 still lets a nested object
  // in, so for {"a":{"b":1}} the loop below can name a as the offender.
  const nlohmann::json json = nlohmann::json::parse(text.str(), shallow, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return where + " is not a JSON object of settings; defaults apply";
  // Collected apart, so a bad value in the last key leaves values_ untouched.
  std::map<std::string, std::string, std::less<>> read;
  for (const auto& [key, value] : json.items()) {
    if (value.is_string()) {
      read[key] = value.get<std::string>();
    } else if (value.is_boolean() || value.is_number()) {
      read[key] = value.dump();
    } else {
      return where + ": the value of \"" + key + "\" is a " + value.type_name() +
             ", not a text, number or true/false; defaults apply";
    }
  }
  // try_emplace keeps what is already set; plain assignment would let the file override the
  // command line.
  for (auto& [key, value] : read) values_.try_emplace(key, std::move(value));
  return "";
}

std::string Settings::SetFromOption(std::string_view keyEqualsValue) {
  // Only the first = splits: a=b=c sets a to b=c, a= sets an empty text that Has reports as set,
  // and =x is refused.
  const size_t eq = keyEqualsValue.find('=');
  if (eq == std::string_view::npos || eq == 0) return "--set wants KEY=VALUE, got " + std::string(keyEqualsValue);
  Set(std::string(keyEqualsValue.substr(0, eq)), std::string(keyEqualsValue.substr(eq + 1)));
  return "";
}

void Settings::Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }

bool Settings::Has(std::string_view key) const { return values_.find(key) != values_.end(); }

std::string Settings::Get(std::string_view key, std::string_view fallback) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string(fallback) : it->second;
}

std::vector<std::string> Settings::UnknownKeys(const std::vector<std::string>& known) const {
  std::vector<std::string> unknown;
  for (const auto& [key, value] : values_)
    if (std::find(known.begin(), known.end(), key) == known.end()) unknown.push_back(key);
  return unknown;
}

bool Settings::GetBool(std::string_view key, bool fallback, std::string* warning) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  std::string v = it->second;
  // tolower is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
  if (v == "false" || v == "no" || v == "off" || v == "0") return false;
  // Quotes the text as it was set, not the lowercased copy. A valid or unset value leaves *warning
  // untouched.
  if (warning) *warning = "setting " + std::string(key) + " = \"" + it->second + "\" is not true or false; using " + (fallback ? "true" : "false");
  return fallback;
}

}  // namespace qm
