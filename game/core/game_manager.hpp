#pragma once
// GameManager owns the player's progress (level number, coins), the cosmetic choices
// and what is owned, the rewards and prices, and the two flags that say whether a level
// is in play. When the scene starts it runs the game's start-up sequence in its fixed
// order, and it saves the progress when the app goes to the background or quits.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/singleton.hpp"

namespace qm {

class GameManager final : public Singleton<GameManager> {
 public:
  std::int32_t currentLevel = 1;
  std::int32_t coins = 0;
  std::int32_t hintCount = 3;
  std::int32_t addCoinsEndLevel = 30;
  std::int32_t addCoinsAdInLevel = 40;
  std::int32_t openLevelProgressCoins = 35;
  std::int32_t hintCoins = 25;
  bool gameIsActive = false;
  bool gameInMenu = false;
  std::string version;
  std::string currentHead;
  std::vector<std::string> purchasedHeads;
  std::map<std::string, std::int32_t> costHeads;
  std::string currentLineColor;
  std::vector<std::string> purchasedLineColors;
  std::map<std::string, std::int32_t> costLineColors;
  std::string currentBackground;
  std::vector<std::string> purchasedBackgrounds;
  std::map<std::string, std::int32_t> costBackgrounds;
  bool audioOnOff = false;

  // The origin and debug-log texts of the two leaving occasions.
  static constexpr const char* kPauseText = "GM pause True";
  static constexpr const char* kQuitText = "GM quit";

  // Starts the level in currentLevel: saves if needed, rebuilds field, board and path.
  void NewLevel();
  // True when the player's path covers every cell of the level.
  bool Win() const;
  void saveGame();
  void AddLevelNumber();
  void AddCoins(std::int32_t addCoins);
  void AddHint();
  // Prices; 2147483647 for an identifier that is not on sale.
  std::int32_t getCostHead(const std::string& name) const;
  std::int32_t getCostLineColor(const std::string& name) const;
  std::int32_t getCostBackground(const std::string& name) const;
  void ResetGame();
  void SetCostHeads();
  void SetCostLineColors();
  void SetCostBackgrounds();

  void Start() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
};

// a + b, held at the limits of a 32-bit signed integer instead of overflowing.
std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b);

}  // namespace qm
