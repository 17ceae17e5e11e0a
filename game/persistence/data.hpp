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

}  // namespace qm
