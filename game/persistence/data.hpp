#pragma once
// Data is the player's progress as it is saved: level, coins and the chosen and owned
// cosmetics. The same record, as JSON text, is kept on the device and in the cloud copy.
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// A fresh record is blank (zeros, empty texts, empty lists): a level of 0 is how a record
// that was never written differs from any real progress.
struct Data {
  std::int32_t currentLevel = 0;
  std::int32_t coins = 0;
  std::string currentHead;
  std::vector<std::string> purchasedHeads;
  std::string currentLineColor;
  std::vector<std::string> purchasedLineColors;
  std::string currentBackground;
  std::vector<std::string> purchasedBackgrounds;

  friend bool operator==(const Data&, const Data&) = default;
};

// What the player has paid for on the level in play and would lose with it: the hint
// marks shown (as LevelManager::currentHintCell counts them) and the uncovered progress
// bar. Kept beside the record, never in it, so the record and its cloud copy keep their
// eight fields; it is good only while currentLevel is still level.
struct LevelAids {
  std::int32_t level = 0;
  std::int32_t hintCell = 0;
  bool peek = false;

  friend bool operator==(const LevelAids&, const LevelAids&) = default;
};

}  // namespace qm
