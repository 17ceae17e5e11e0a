#include "game/persistence/save_load_manager.hpp"

#include <nlohmann/json.hpp>
#include <tuple>
#include <type_traits>

#include "game/core/game_manager.hpp"
#include "engine/console.hpp"
#include "engine/json_text.hpp"
#include "engine/prefs.hpp"
#include "game/services/debug_manager.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;

// A record is a few hundred bytes of flat JSON; these bounds leave it ample room and stop
// a hostile text at the door.
constexpr JsonLimits kRecordLimits{64u << 10, 8};

// One field of the record. The writer, the reader and the two copies between the record
// and GameManager all walk kFields, so a field is named in one place only. The field's
// kind is its type; idPrefix is what the entries of an owned list start with.
template <class T>
struct Field {
  using Type = T;
  const char* name;
  T Data::*record;
  T GameManager::*game;
  const char* idPrefix = nullptr;
};

constexpr auto kFields = std::make_tuple(
    Field<std::int32_t>{"currentLevel", &Data::currentLevel, &GameManager::currentLevel},
    Field<std::int32_t>{"coins", &Data::coins, &GameManager::coins},
    Field<std::string>{"currentHead", &Data::currentHead, &GameManager::currentHead},
    Field<std::vector<std::string>>{"purchasedHeads", &Data::purchasedHeads, &GameManager::purchasedHeads, "Head_"},
    Field<std::string>{"currentLineColor", &Data::currentLineColor, &GameManager::currentLineColor},
    Field<std::vector<std::string>>{"purchasedLineColors", &Data::purchasedLineColors,
                                    &GameManager::purchasedLineColors, "LineColor_"},
    Field<std::string>{"currentBackground", &Data::currentBackground, &GameManager::currentBackground},
    Field<std::vector<std::string>>{"purchasedBackgrounds", &Data::purchasedBackgrounds,
                                    &GameManager::purchasedBackgrounds, "BG_"});

// A member added to Data but not to kFields would be neither saved nor loaded.
constexpr std::size_t kFieldBytes = std::apply(
    [](const auto&... field) { return (sizeof(typename std::remove_cvref_t<decltype(field)>::Type) + ...); },
    kFields);
static_assert(kFieldBytes == sizeof(Data), "every member of Data needs its line in kFields");

template <class F>
void ForEachField(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, kFields);
}

// An item identifier of the kind prefix names: the prefix and three digits.
bool IsIdentifier(const std::string& text, const char* prefix) {
  const std::string_view p(prefix);
  if (text.size() != p.size() + 3 || !text.starts_with(p)) return false;
  for (std::size_t i = p.size(); i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Each Read leaves out untouched, as for a missing key, and returns a note for the
// warning when the value cannot be used; an empty note when all of it could.
std::string Read(const Json& value, std::int32_t& out, const char*) {
  if (const auto v = JsonToInt32(value)) {
    out = *v;
    return {};
  }
  return DescribeJsonValue(value) + ", not a 32-bit integer";
}

std::string Read(const Json& value, std::string& out, const char*) {
  if (!value.is_string()) return DescribeJsonValue(value) + ", not a string";
  out = value.get<std::string>();
  return {};
}

std::string Read(const Json& value, std::vector<std::string>& out, const char* idPrefix) {
  if (!value.is_array()) return DescribeJsonValue(value) + ", not a list";
  std::size_t dropped = 0;
  for (const Json& item : value) {
    if (item.is_string() && IsIdentifier(item.get_ref<const std::string&>(), idPrefix)) {
      out.push_back(item.get<std::string>());
    } else {
      ++dropped;
    }
  }
  if (dropped == 0) return {};
  return std::to_string(dropped) + (dropped == 1 ? " entry that is not" : " entries that are not") +
         " an identifier, dropped";
}

}  // namespace

std::string SaveLoadManager::ToJsonText(const Data& record) {
  // ordered_json keeps the keys in insertion order; the plain one would sort them.
  nlohmann::ordered_json doc;
  ForEachField([&](const auto& field) { doc[field.name] = record.*field.record; });
  // Escaping everything outside ASCII keeps the promise the cloud copy relies on (one
  // byte per character) whatever an identifier holds, and the replace handler keeps a
  // stray invalid byte from throwing in the middle of a save.
  return doc.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

namespace {

// The record's object when its text does not parse as a whole but each field can be taken
// on its own: a value that cannot be read (a number too large for a double, a byte that
// is not UTF-8) is then lost alone, noted in *notes, rather than the whole progress. A
// text cut short or out of shape is not guessed at.
std::optional<Json> SalvageRecord(std::string_view text, std::string* notes) {
  if (text.size() > kRecordLimits.maxBytes) return std::nullopt;
  const auto members = SplitJsonObject(text);
  if (!members) return std::nullopt;
  Json doc = Json::object();
  for (const RawJsonMember& member : *members) {
    const auto key = ParseJsonKey(member.key);
    const auto value = ParseBoundedJson(member.value, {kRecordLimits.maxBytes, kRecordLimits.maxDepth - 1});
    if (key && value) {
      doc[*key] = *value;  // a key given twice takes its last value, as a parse of the whole would
      continue;
    }
    if (!notes->empty()) *notes += "; ";
    // Named by its letters and digits only: a note describes, it never quotes.
    std::string name;
    for (const char c : key ? key->substr(0, 64) : std::string("a key"))
      name.push_back((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ? c : '_');
    *notes += name + ": a value that cannot be read";
  }
  return doc;
}

}  // namespace

std::optional<Data> SaveLoadManager::ParseJsonText(std::string_view text, std::string* why) {
  std::string reason;
  std::string notes;
  auto doc = ParseBoundedJson(text, kRecordLimits, &reason);
  if (!doc) doc = SalvageRecord(text, &notes);
  if (doc && !doc->is_object()) reason = DescribeJsonValue(*doc) + ", not an object";
  if (!doc || !doc->is_object()) {
    if (why) *why = std::move(reason);
    return std::nullopt;
  }
  // What can be read is kept: a field that cannot is left blank, as if its key were
  // missing, so one bad value does not cost the player the rest of the progress.
  Data record;
  ForEachField([&](const auto& field) {
    const auto it = doc->find(field.name);
    if (it == doc->end()) return;
    const std::string note = Read(*it, record.*field.record, field.idPrefix);
    if (note.empty()) return;
    if (!notes.empty()) notes += "; ";
    notes += std::string(field.name) + ": " + note;
  });
  if (why) *why = std::move(notes);
  return record;
}

void SaveLoadManager::Load() {
  PreferenceStore& prefs = scene().prefs();
  MoveOldCopiesAside();
  if (prefs.HasKey(SAVE_NAME)) {
    const std::string text = prefs.GetString(SAVE_NAME).value_or("");
    std::string why;
    if (auto read = TryGetData(text, &why)) {
      data = std::move(*read);
      SetData(data);
      if (!why.empty()) {
        // The unreadable values would be gone after the next save, so the text as it
        // was is kept too.
        scene().console().Warning("Local load: fields of the saved progress could not be read (" + why +
                                  "); they start blank, the text is kept " + KeepAside(text));
      }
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

namespace {

std::string OldCopyKey(int n) {
  std::string key(SaveLoadManager::kUnreadableKey);
  if (n > 1) key += "." + std::to_string(n);
  return key;
}

}  // namespace

void SaveLoadManager::MoveOldCopiesAside() {
  // Copies kept among the values made every later save rewrite them. They move out all
  // together or not at all, so the numbered keys left behind never have a gap.
  PreferenceStore& prefs = scene().prefs();
  int count = 0;
  while (prefs.HasKey(OldCopyKey(count + 1))) ++count;
  if (count == 0) return;
  for (int n = 1; n <= count; ++n)
    if (!prefs.SetAside(SAVE_NAME, prefs.GetString(OldCopyKey(n)).value_or(""))) return;
  for (int n = 1; n <= count; ++n) prefs.DeleteKey(OldCopyKey(n));
}

std::string SaveLoadManager::KeepAside(const std::string& text) {
  PreferenceStore& prefs = scene().prefs();
  if (auto place = prefs.SetAside(SAVE_NAME, text)) return "in " + *place;
  // Nowhere of its own to go (a full disk, say): among the values it is at least not
  // lost. An earlier copy there is never replaced: the same text again finds its copy,
  // a different one gets the next free key.
  int n = 1;
  while (prefs.HasKey(OldCopyKey(n)) && prefs.GetString(OldCopyKey(n)) != text) ++n;
  const std::string key = OldCopyKey(n);
  if (!prefs.HasKey(key)) prefs.SetString(key, text);
  return "under the key " + key;
}

void SaveLoadManager::KeepUnreadable(const std::string& text, const std::string& why) {
  Console& console = scene().console();
  if (text.empty()) {
    console.Warning("Local load: the saved progress is empty; starting without it");
    return;
  }
  // The copy is made before anything is saved over the text: a kill in between leaves
  // it in both places, never in neither.
  console.Warning("Local load: the saved progress is not a record (" + why + "); kept " + KeepAside(text) +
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

bool SaveLoadManager::SaveLevelAids(const LevelAids& aids) {
  nlohmann::ordered_json doc;
  doc["level"] = aids.level;
  doc["hintCell"] = aids.hintCell;
  doc["peek"] = aids.peek;
  if (scene().prefs().SetString(kLevelAidsKey, doc.dump())) return true;
  scene().console().Warning("Local save: the store could not keep the hints and the peek paid on level " +
                            std::to_string(aids.level));
  return false;
}

LevelAids SaveLoadManager::LoadLevelAids(std::int32_t level) {
  const auto text = scene().prefs().GetString(kLevelAidsKey);
  if (!text) return LevelAids{level};
  // Written by this game only; anything it cannot read gives back no aids, never a guess.
  const auto doc = ParseBoundedJson(*text, {1024, 2});
  if (!doc || !doc->is_object()) return LevelAids{level};
  const auto stored = doc->find("level"), hintCell = doc->find("hintCell"), peek = doc->find("peek");
  if (stored == doc->end() || JsonToInt32(*stored) != level) return LevelAids{level};
  LevelAids aids{level};
  if (hintCell != doc->end())
    if (const auto n = JsonToInt32(*hintCell); n && *n > 0) aids.hintCell = *n;
  if (peek != doc->end() && peek->is_boolean()) aids.peek = peek->get<bool>();
  return aids;
}

void SaveLoadManager::ForgetLevelAids() {
  if (scene().prefs().HasKey(kLevelAidsKey)) scene().prefs().DeleteKey(kLevelAidsKey);
}

std::string SaveLoadManager::GetDataString() {
  const GameManager& game = *GameManager::instance();
  ForEachField([&](const auto& field) { data.*field.record = game.*field.game; });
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
  // A text too long to be a record would only flood the log.
  console.Log(JsonData.size() <= kRecordLimits.maxBytes
                  ? JsonData
                  : "(" + std::to_string(JsonData.size()) + " bytes, too long to be a record)");
  console.Log("Data");
  return ParseJsonText(JsonData, why);
}

void SaveLoadManager::SetData(const Data& _data) {
  GameManager& game = *GameManager::instance();
  ForEachField([&](const auto& field) { game.*field.game = _data.*field.record; });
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
