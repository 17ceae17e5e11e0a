// The two paid aids of the in-level screen: hints that reveal the stored solution, and
// the peek that uncovers the progress bar; and the bar's flash and pulse.
#include <string>

#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/console.hpp"
#include "engine/ui.hpp"
#include "game/services/analytics_manager.hpp"
#include "game/services/game_services_manager.hpp"
#include "game/ui/ui_manager.hpp"

namespace qm {
namespace {

constexpr const char* kNotEnoughCoins = "not enough coins";

// Each change of the bar restores its normal look 0.1 s after its own start; routines are
// neither cancelled nor merged.
Routine RestoreSliderLook(UIManager& ui) {
  co_await WaitForSeconds{0.1};
  if (ui.levelProgressSliderFillRed) ui.levelProgressSliderFillRed->SetActive(false);
  if (ui.levelProgressSliderFillGreen) {
    ui.levelProgressSliderFillGreen->SetActive(true);
    ui.levelProgressSliderFillGreen->localScale = {1, 1, 1};
  }
}

}  // namespace

void UIManager::TapHint() {
  scene().console().Log("TapHint");
  AnalyticsManager::instance()->AddEvent("tap_hint");
  GameManager& game = *GameManager::instance();
  if (game.coins < game.hintCoins) {
    scene().StartRoutine(*this, PanelErrorRoutine(kNotEnoughCoins));
    return;
  }
  if (!LevelManager::instance()->ShowHint()) return;
  game.coins = SaturatingAdd(game.coins, -static_cast<std::int64_t>(game.hintCoins));
  ReDrawCoins();
  GameServicesManager::instance()->IncrementTapHint();
  AnalyticsManager::instance()->AddEvent("get_hint");
}

void UIManager::OpenLevelProgress() {
  AnalyticsManager::instance()->AddEvent("tap_OpenLevelProgress");
  GameManager& game = *GameManager::instance();
  if (game.coins < game.openLevelProgressCoins) {
    scene().StartRoutine(*this, PanelErrorRoutine(kNotEnoughCoins));
    return;
  }
  if (levelProgressButton) levelProgressButton->SetActive(false);
  game.coins = SaturatingAdd(game.coins, -static_cast<std::int64_t>(game.openLevelProgressCoins));
  ReDrawCoins();
  AnalyticsManager::instance()->AddEvent("get_OpenLevelProgress");
}

void UIManager::SetLevelProgressSlider(float value) {
  if (!levelProgressSlider) return;
  const float current = levelProgressSlider->value();
  if (value == current) {
    if (levelProgressSliderFillRed) levelProgressSliderFillRed->SetActive(true);
    if (levelProgressSliderFillGreen) levelProgressSliderFillGreen->SetActive(false);
    scene().StartRoutine(*this, RestoreSliderLook(*this));
  } else if (value > current) {
    if (levelProgressSliderFillGreen) levelProgressSliderFillGreen->localScale = {1, 1.3f, 1};
    scene().StartRoutine(*this, RestoreSliderLook(*this));
  }
  levelProgressSlider->SetValue(value);
}

void UIManager::ReDrawHintCount() {
  if (hintCountText) hintCountText->text = "x" + std::to_string(GameManager::instance()->hintCount);
}

}  // namespace qm
