#pragma once
// SaveLoadManager keeps the player's progress on the device as one JSON record in the
// preference store. (The record, its loading and its snapshot arrive with the save work;
// until then nothing is stored and nothing asks for a save.)
#include <string>

#include "core/singleton.hpp"

namespace qm {

class SaveLoadManager final : public Singleton<SaveLoadManager> {
 public:
  void Init() {}
  bool needSave() { return false; }
  void Save(const std::string& /*origin*/) {}
  void CheckData() {}
};

}  // namespace qm
