#include "game/core/game_manager.hpp"

#include <limits>

#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "game/services/debug_manager.hpp"
#include "game/services/game_services_manager.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {

std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

void GameManager::Start() {
  LevelManager::instance()->Init();
  SaveLoadManager::instance()->Init();
  GameServicesManager::instance()->Init();
  ViewManager::instance()->Init();
  UIManager::instance()->Init();
  NewLevel();
  SetCostHeads();
  SetCostLineColors();
  SetCostBackgrounds();
}

void GameManager::NewLevel() {
  LevelManager& levels = *LevelManager::instance();
  levels.currentHintCell = 0;
  if (SaveLoadManager::instance()->needSave()) saveGame();
  InputManager::instance()->path.clear();
  levels.GetLevel();
  ViewManager& view = *ViewManager::instance();
  view.ReDrawPaths();
  view.GeneratedViewField();
  view.CameraMoveCentre();
  UIManager& ui = *UIManager::instance();
  ui.ReDrawCoins();
  ui.SetLevelProgressSlider(1.0f / static_cast<float>(levels.GetPath().size()));
}

bool GameManager::Win() const {
  return static_cast<std::int64_t>(InputManager::instance()->path.size()) >=
         LevelManager::instance()->cellsForFilling;
}

void GameManager::saveGame() {
  SaveLoadManager::instance()->Save("new level");
  GameServicesManager::instance()->SaveCloudData();
}

void GameManager::SaveCoins(const char* why) {
  SaveLoadManager& saves = *SaveLoadManager::instance();
  if (!saves.needSave()) return;
  saves.Save(why);
  GameServicesManager::instance()->SaveCloudDataAfterReads();
}

void GameManager::AddLevelNumber() { currentLevel = SaturatingAdd(currentLevel, 1); }

void GameManager::AddCoins(std::int32_t addCoins) {
  if (gameIsActive)
    coins = SaturatingAdd(coins, addCoins);
  else
    UIManager::instance()->setAddCoinx3();
  UIManager::instance()->ReDrawCoins();
  if (gameIsActive) SaveCoins("coins");
}

void GameManager::AddHint() {
  coins = SaturatingAdd(coins, 50);
  UIManager::instance()->ReDrawCoins();
}

namespace {
std::int32_t PriceOf(const std::map<std::string, std::int32_t>& prices, const std::string& name) {
  const auto it = prices.find(name);
  return it == prices.end() ? std::numeric_limits<std::int32_t>::max() : it->second;
}
}  // namespace

std::int32_t GameManager::getCostHead(const std::string& name) const { return PriceOf(costHeads, name); }
std::int32_t GameManager::getCostLineColor(const std::string& name) const {
  return PriceOf(costLineColors, name);
}
std::int32_t GameManager::getCostBackground(const std::string& name) const {
  return PriceOf(costBackgrounds, name);
}

void GameManager::ResetGame() {
  currentHead.clear();
  purchasedHeads.clear();
  currentLineColor.clear();
  purchasedLineColors.clear();
  currentBackground.clear();
  purchasedBackgrounds.clear();
  currentLevel = 1;
  coins = 0;
  SaveLoadManager::instance()->CheckData();
  SaveLoadManager::instance()->ForgetLevelAids();
  SaveLoadManager::instance()->Save("new level");
  GameServicesManager::instance()->OverwriteCloudData();
}

void GameManager::OnApplicationPause(bool paused) {
  if (paused) Leave(kPauseText);
}

void GameManager::OnApplicationQuit() { Leave(kQuitText); }

std::int64_t GameManager::PendingReward() const {
  const UIManager* ui = UIManager::instance();
  if (!ui || !ui->panelNextLevel || !ui->panelNextLevel->activeSelf()) return 0;
  return static_cast<std::int64_t>(addCoinsEndLevel) * ui->k;
}

// Pausing and quitting leave the same way: the save the game owes, its cloud copy, and the
// cloud calls still in flight finished, since the process may not come back.
void GameManager::Leave(const char* why) {
  GameServicesManager::instance()->BeginLeaving();
  // On the win panel the level is counted already and Next pays its reward. A game left
  // there may not come back, and the next launch starts past that panel, so the save made
  // now, and its cloud copy (written as its open completes), hold the reward as Next would
  // pay it; the coins shown wait for Next as before, and Next then saves that same record.
  const std::int32_t shownCoins = coins;
  const std::int32_t withReward = SaturatingAdd(coins, PendingReward());
  coins = withReward;
  if (SaveLoadManager::instance()->needSave()) {
    SaveLoadManager::instance()->Save(why);
    GameServicesManager::instance()->SaveCloudData();
  }
  GameServicesManager::instance()->FinishCloudCalls();
  // Unless a cloud copy further ahead was taken meanwhile, with coins of its own.
  if (coins == withReward) coins = shownCoins;
  DebugManager::instance()->addLog(why);
}

}  // namespace qm
