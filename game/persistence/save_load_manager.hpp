#pragma once
// SaveLoadManager keeps the player's progress on the device as one JSON record in the
// preference store. It loads that record into GameManager at start-up (filling in the
// default cosmetics), writes it back on request, and keeps a snapshot of what it last
// read or wrote so the game can ask cheaply whether a save is worth making. The cloud
// copy reuses the record text and the parse and apply operations.
#include <optional>
#include <string>
#include <string_view>

#include "game/core/singleton.hpp"
#include "game/persistence/data.hpp"
#include "game/persistence/save_failure_notice.hpp"

namespace qm {

class SaveLoadManager final : public Singleton<SaveLoadManager> {
 public:
  // The preference key of the record, and the name of the cloud copy.
  static constexpr std::string_view SAVE_NAME = "data";
  // A stored text that could not be read whole is set aside by the store (beside it, not
  // among its values), so the next save cannot destroy what might still be rescued by
  // hand. Older versions kept such texts among the values under this key (then
  // "data.unreadable.2", ...); Load moves them out, and a store that cannot set a text
  // aside still gets it there.
  static constexpr std::string_view kUnreadableKey = "data.unreadable";
  // The preference key of the level's paid aids (LevelAids), a device's own: the cloud
  // copy does not carry them.
  static constexpr std::string_view kLevelAidsKey = "levelAids";
  // The defaults a player always owns.
  static constexpr const char* kDefaultHead = "Head_007";
  static constexpr const char* kDefaultLineColor = "LineColor_007";
  static constexpr const char* kDefaultBackground = "BG_000";

  // The record last read, or the progress as it stood at the last serialisation.
  Data data;
  // data as it was right after the last local read or write; needSave compares with it.
  Data lastSaveData;

  // Run by GameManager's start-up sequence, before the sign-in.
  void Init() { Load(); }
  // Reads the stored record into GameManager, corrects an impossible level or balance,
  // fills in the default cosmetics and takes the snapshot. A stored text that is no
  // record counts as no record at all; one with fields that cannot be read loads the
  // rest. Either way the text is set aside first and a warning names what was wrong.
  void Load();
  // Writes the current progress under SAVE_NAME; `from` names the occasion in the log.
  void Save(const std::string& from);
  // The current progress as record text (also refreshes data, never lastSaveData).
  std::string GetDataString();
  // The record in a text, with no effect on the game; a text that is no record gives a
  // blank one, fields that cannot be read are left blank. Logs the text to the console
  // for diagnosis.
  Data GetData(const std::string& JsonData);
  // The same, telling a text that is no record (nullopt, the reason in *why) from a
  // record that happens to be blank. With a record, *why names the fields that could
  // not be read (empty when all could).
  std::optional<Data> TryGetData(const std::string& JsonData, std::string* why = nullptr);
  // Copies the record's fields into GameManager; nothing else.
  void SetData(const Data& _data);
  // Every field by value, so that dataTo shares nothing with dataFrom.
  static void CopyData(const Data& dataFrom, Data& dataTo);
  // Makes sure GameManager has a chosen (and owned) head, line colour and background.
  void CheckData();
  // True when the level or the coins differ from the last local read or write.
  bool needSave();

  // The aids paid for on the level in play, kept at once; false when the store could not
  // make them durable (the failure is logged; the record's own save tells the player).
  bool SaveLevelAids(const LevelAids& aids);
  // The aids kept for level, or none (nothing kept, kept for another level, unreadable).
  LevelAids LoadLevelAids(std::int32_t level);
  // Drops the kept aids (a reset: level 1 played again has none).
  void ForgetLevelAids();

  // The record's text: compact JSON, the fields in declaration order, ASCII only.
  static std::string ToJsonText(const Data& record);
  // The record in a text; nullopt with the reason in *why when the text is not a JSON
  // object (or is too long or too deeply nested to be a record). Keys that are not fields
  // are ignored; missing ones leave the field blank, and so do values that cannot be
  // read: the wrong type, a number that is no 32-bit integer (12.0 reads as 12). Entries
  // of an owned list that are not identifiers of its kind are dropped. *why then names
  // each such field and what it held, by kind only (empty when there was none).
  static std::optional<Data> ParseJsonText(std::string_view text, std::string* why = nullptr);

 private:
  void KeepUnreadable(const std::string& text, const std::string& why);
  SaveFailureNotice saveFailureNotice_;
  // Sets text aside and says where, for the warning.
  std::string KeepAside(const std::string& text);
  void MoveOldCopiesAside();
};

}  // namespace qm
