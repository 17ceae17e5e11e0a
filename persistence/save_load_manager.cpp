#include "persistence/save_load_manager.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/game_manager.hpp"
#include "platform/console.hpp"
#include "platform/prefs.hpp"
#include "services/debug_manager.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;

// Reads one field of the record into out; false with *why when the key holds a value the
// field cannot take. A missing key leaves out alone.
bool ReadField(const Json& doc, const char* key, std::int32_t& out, std::string& why) {
  const auto it = doc.find(key);
  if (it == doc.end()) return true;
  // The range check goes through int64 and uint64 so a huge value cannot wrap into range.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      out = static_cast<std::int32_t>(v);
      return true;
    }
  } else if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      out = static_cast<std::int32_t>(v);
      return true;
    }
  }
  why = std::string("\"") + key + "\" holds " + it->dump() + ", not a 32-bit integer";
  return false;
}

bool ReadField(const Json& doc, const char* key, std::string& out, std::string& why) {
  const auto it = doc.find(key);
  if (it == doc.end()) return true;
  if (!it->is_string()) {
    why = std::string("\"") + key + "\" holds a JSON " + it->type_name() + ", not a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool ReadField(const Json& doc, const char* key, std::vector<std::string>& out, std::string& why) {
  const auto it = doc.find(key);
  if (it == doc.end()) return true;
  if (!it->is_array()) {
    why = std::string("\"") + key + "\" holds a JSON " + it->type_name() + ", not a list";
    return false;
  }
  std::vector<std::string> items;
  items.reserve(it->size());
  for (const Json& item : *it) {
    if (!item.is_string()) {
      why = std::string("\"") + key + "\" lists a JSON " + item.type_name() + ", not a string";
      return false;
    }
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return true;
}

}  // namespace

std::string SaveLoadManager::ToJsonText(const Data& record) {
  // ordered_json keeps the keys in insertion order; the plain one would sort them.
  nlohmann::ordered_json doc;
  doc["currentLevel"] = record.currentLevel;
  doc["coins"] = record.coins;
  doc["currentHead"] = record.currentHead;
  doc["purchasedHeads"] = record.purchasedHeads;
  doc["currentLineColor"] = record.currentLineColor;
  doc["purchasedLineColors"] = record.purchasedLineColors;
  doc["currentBackground"] = record.currentBackground;
  doc["purchasedBackgrounds"] = record.purchasedBackgrounds;
  // Escaping everything outside ASCII keeps the promise the cloud copy relies on (one
  // byte per character) whatever an identifier holds, and the replace handler keeps a
  // stray invalid byte from throwing in the middle of a save.
  return doc.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

std::optional<Data> SaveLoadManager::ParseJsonText(std::string_view text, std::string* why) {
  std::string reason;
  auto fail = [&]() -> std::optional<Data> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    reason = e.what();
    return fail();
  }
  if (!doc.is_object()) {
    reason = std::string("a JSON ") + doc.type_name() + ", not an object";
    return fail();
  }
  Data record;
  if (!ReadField(doc, "currentLevel", record.currentLevel, reason) ||
      !ReadField(doc, "coins", record.coins, reason) ||
      !ReadField(doc, "currentHead", record.currentHead, reason) ||
      !ReadField(doc, "purchasedHeads", record.purchasedHeads, reason) ||
      !ReadField(doc, "currentLineColor", record.currentLineColor, reason) ||
      !ReadField(doc, "purchasedLineColors", record.purchasedLineColors, reason) ||
      !ReadField(doc, "currentBackground", record.currentBackground, reason) ||
      !ReadField(doc, "purchasedBackgrounds", record.purchasedBackgrounds, reason))
    return fail();
  return record;
}

void SaveLoadManager::Load() {
  PreferenceStore& prefs = scene().prefs();
  if (prefs.HasKey(SAVE_NAME)) {
    const std::string text = prefs.GetString(SAVE_NAME).value_or("");
    std::string why;
    if (auto read = TryGetData(text, &why)) {
      data = std::move(*read);
      SetData(data);
    } else {
      // Played as a first run: data stays blank, so the first NewLevel saves over it.
      KeepUnreadable(text, why);
    }
  }
  // The record as read stays in data, so needSave sees the corrected values as changes
  // and the next save writes them.
  GameManager& game = *GameManager::instance();
  if (game.currentLevel <= 0) game.currentLevel = 1;
  if (game.coins < 0) game.coins = 0;
  CheckData();
  CopyData(data, lastSaveData);
  DebugManager::instance()->addLog("Local load");
}

void SaveLoadManager::KeepUnreadable(const std::string& text, const std::string& why) {
  PreferenceStore& prefs = scene().prefs();
  Console& console = scene().console();
  if (text.empty()) {
    console.Warning("Local load: the saved progress is empty; starting without it");
    return;
  }
  // An earlier unreadable text is never replaced: the same text again (a restart before
  // anything was saved over it) finds its copy, a different one gets the next free key.
  std::string key(kUnreadableKey);
  for (int n = 2; prefs.HasKey(key) && prefs.GetString(key) != text; ++n)
    key = std::string(kUnreadableKey) + "." + std::to_string(n);
  // The copy is written before anything else: a kill between the two writes leaves the
  // text in both places, never in neither. Should this write not be durable, the copy is
  // still in the store's memory and reaches the disk with the next save that is.
  if (!prefs.HasKey(key) && !prefs.SetString(key, text))
    console.Warning("Local load: could not store the unreadable progress under " + key);
  console.Warning("Local load: the saved progress is not a record (" + why + "); kept under " + key +
                  ", starting without it");
}

void SaveLoadManager::Save(const std::string& from) {
  const std::string text = GetDataString();
  if (!scene().prefs().SetString(SAVE_NAME, text)) {
    // The snapshot stays as it was, so needSave keeps asking for a save and the next
    // occasion tries again.
    scene().console().Warning("Local save " + from + ": the store could not keep the progress");
    DebugManager::instance()->addLog("Local save failed " + from);
    saveFailureNotice_.Saved(false);
    return;
  }
  saveFailureNotice_.Saved(true);
  CopyData(data, lastSaveData);
  DebugManager::instance()->addLog("Local save " + from);
}

std::string SaveLoadManager::GetDataString() {
  const GameManager& game = *GameManager::instance();
  data.currentLevel = game.currentLevel;
  data.coins = game.coins;
  data.currentHead = game.currentHead;
  data.purchasedHeads = game.purchasedHeads;
  data.currentLineColor = game.currentLineColor;
  data.purchasedLineColors = game.purchasedLineColors;
  data.currentBackground = game.currentBackground;
  data.purchasedBackgrounds = game.purchasedBackgrounds;
  return ToJsonText(data);
}

Data SaveLoadManager::GetData(const std::string& JsonData) {
  std::string why;
  if (auto record = TryGetData(JsonData, &why)) return std::move(*record);
  scene().console().Warning("not a save record (" + why + ")");
  return Data{};
}

std::optional<Data> SaveLoadManager::TryGetData(const std::string& JsonData, std::string* why) {
  Console& console = scene().console();
  console.Log("================");
  console.Log(JsonData);
  console.Log("Data");
  return ParseJsonText(JsonData, why);
}

void SaveLoadManager::SetData(const Data& _data) {
  GameManager& game = *GameManager::instance();
  game.currentLevel = _data.currentLevel;
  game.coins = _data.coins;
  game.currentHead = _data.currentHead;
  game.purchasedHeads = _data.purchasedHeads;
  game.currentLineColor = _data.currentLineColor;
  game.purchasedLineColors = _data.purchasedLineColors;
  game.currentBackground = _data.currentBackground;
  game.purchasedBackgrounds = _data.purchasedBackgrounds;
}

void SaveLoadManager::CopyData(const Data& dataFrom, Data& dataTo) { dataTo = dataFrom; }

void SaveLoadManager::CheckData() {
  GameManager& game = *GameManager::instance();
  // A missing choice is replaced and marked owned even when already listed, and a
  // background needs no owned list to be chosen: saved records depend on both.
  if (game.currentHead.empty()) {
    game.currentHead = kDefaultHead;
    game.purchasedHeads.emplace_back(kDefaultHead);
  }
  if (game.purchasedHeads.empty()) game.purchasedHeads.push_back(game.currentHead);
  if (game.currentLineColor.empty()) {
    game.currentLineColor = kDefaultLineColor;
    game.purchasedLineColors.emplace_back(kDefaultLineColor);
  }
  if (game.purchasedLineColors.empty()) game.purchasedLineColors.push_back(game.currentLineColor);
  if (game.currentBackground.empty()) {
    game.currentBackground = kDefaultBackground;
    game.purchasedBackgrounds.emplace_back(kDefaultBackground);
  }
}

bool SaveLoadManager::needSave() {
  const GameManager& game = *GameManager::instance();
  DebugManager::instance()->addLog(std::to_string(game.currentLevel) + "\\" +
                                   std::to_string(lastSaveData.currentLevel) + " " + std::to_string(game.coins) +
                                   "\\" + std::to_string(lastSaveData.coins));
  return game.currentLevel != lastSaveData.currentLevel || game.coins != lastSaveData.coins;
}

}  // namespace qm
