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
  // Saves the progress locally and then to the cloud copy: every change the player makes
  // (a new level, a choice in the shop, a reset) goes through here.
  void saveGame();
  // The same for a change of the coins in the middle of a level (a reward, a hint or the
  // peek paid): saved when it happens, since a game ended before the next level (a kill,
  // a phone closing the app) would lose it, and copied to the cloud so another device
  // never takes a balance from before it. A change it is not, a save it does not make.
  void SaveCoins(const char* why);
  // currentLevel + 1, held at the 32-bit limit.
  void AddLevelNumber();
  // During a level the coins are paid at once; on the win panel (no level in play) the
  // reward is tripled instead and paid by Next.
  void AddCoins(std::int32_t addCoins);
  // +50 coins, hintCount untouched. No control calls it: a given operation kept for the
  // scene to wire (a reward button, say), so its name stays although it adds no hint.
  void AddHint();
  // Prices; 2147483647 for an identifier that is not on sale.
  std::int32_t getCostHead(const std::string& name) const;
  std::int32_t getCostLineColor(const std::string& name) const;
  std::int32_t getCostBackground(const std::string& name) const;
  // Wipes the record back to level 1, no coins and the default cosmetics, and saves it
  // locally and over the cloud copy, which nothing asked before the reset brings back.
  // The shop's and board's looks are UIManager::Reset's.
  void ResetGame();
  // Fill the price maps from the cosmetic catalogue; run once at the start.
  void SetCostHeads();
  void SetCostLineColors();
  void SetCostBackgrounds();

  // The start-up sequence: levels, record, sign-in, board, screens, then the first level.
  void Start() override;
  // Going to the background and quitting save (when needSave says so) and wait for the
  // cloud calls in flight, since no frame may follow; the return does nothing here.
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  void Leave(const char* why);
  // The reward the win panel shows and Next will pay (0 while it is not up).
  std::int64_t PendingReward() const;
};

// a + b, held at the limits of a 32-bit signed integer instead of overflowing.
std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b);

}  // namespace qm
