// What any parse of a save record must hold to, whatever bytes it is given: it refuses
// them or gives a record, and a record it gives writes out as ASCII text that the same
// parse reads back to the very same record. The local record and the cloud copy share
// the check: a fuzz target for another way in (a cloud copy's bytes) passes its own
// parse to CheckRecordParse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/persistence/data.hpp"
#include "game/persistence/save_load_manager.hpp"

namespace qm::fuzz {

// parse: std::string_view -> std::optional<Data>. Traps (the fuzzer reports a crash) when
// a property breaks.
template <class Parse>
void CheckRecordParse(std::string_view bytes, Parse&& parse) {
  const std::optional<Data> record = parse(bytes);
  if (!record) return;
  const std::string text = SaveLoadManager::ToJsonText(*record);
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) __builtin_trap();
  const std::optional<Data> again = parse(std::string_view(text));
  if (!again || !(*again == *record)) __builtin_trap();
  // Written out again, the text does not change: the form has one spelling per record.
  if (SaveLoadManager::ToJsonText(*again) != text) __builtin_trap();
}

}  // namespace qm::fuzz
