// The two paid aids of the in-level screen: hints that reveal the stored solution, and
// the peek that uncovers the progress bar; and the bar's flash and pulse.
#include <string>
#include <utility>

#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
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
  // Both looks are undone, whichever was set. With changes at 0 s and 0.06 s, the first routine
  // restores the bar at 0.1 s, so the second look lasts only 0.04 s.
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
  // A wallet exactly equal to the price is enough.
  if (game.coins < game.hintCoins) {
    scene().StartRoutine(*this, PanelErrorRoutine(kNotEnoughCoins));
    return;
  }
  // Runs before the charge, so a false here leaves the coins untouched and nothing is saved.
  if (!LevelManager::instance()->ShowHint()) return;
  // Widened before the minus so that the negation happens in 64 bits; 120 coins at a price of 50
  // leave 70.
  game.coins = SaturatingAdd(game.coins, -static_cast<std::int64_t>(game.hintCoins));
  ReDrawCoins();
  // Comes after both the reveal and the charge, since it stores the hint position and the coins as
  // they stand now.
  KeepPaidAid(false, "hint");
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
  // Hiding the button is the whole effect of the peek; ShowPaidAids does the same for a stored
  // one.
  if (levelProgressButton) levelProgressButton->SetActive(false);
  game.coins = SaturatingAdd(game.coins, -static_cast<std::int64_t>(game.openLevelProgressCoins));
  ReDrawCoins();
  KeepPaidAid(true, "peek");
  AnalyticsManager::instance()->AddEvent("get_OpenLevelProgress");
}

void UIManager::KeepPaidAid(bool peek, const char* why) {
  GameManager& game = *GameManager::instance();
  SaveLoadManager& saves = *SaveLoadManager::instance();
  LevelAids aids = saves.LoadLevelAids(game.currentLevel);
  aids.hintCell = LevelManager::instance()->currentHintCell;
  // A hint bought after a peek passes false here and must not erase the peek already paid for.
  aids.peek = aids.peek || peek;
  saves.SaveLevelAids(aids);
  game.SaveCoins(why);
}

void UIManager::ShowPaidAids() {
  SaveLoadManager& saves = *SaveLoadManager::instance();
  // The first call on this object restores the stored aids; each later call forgets them instead.
  if (std::exchange(paidAidsShown_, true)) {
    saves.ForgetLevelAids();
    return;
  }
  const GameManager& game = *GameManager::instance();
  const LevelAids aids = saves.LoadLevelAids(game.currentLevel);
  // Restoring calls ShowHint directly rather than TapHint, so nothing is charged a second time.
  LevelManager& levels = *LevelManager::instance();
  // ShowHint reveals three marks at a time, as they were bought, and stops at the end.
  while (levels.currentHintCell < aids.hintCell && levels.ShowHint()) {
  }
  if (aids.peek && levelProgressButton) levelProgressButton->SetActive(false);
}

void UIManager::SetLevelProgressSlider(float value) {
  if (!levelProgressSlider) return;
  // Read before SetValue overwrites it, as the look depends on the direction: 0.4 to 0.4 flashes
  // red, 0.4 to 0.6 stretches the green fill to 1.3, and 0.6 to 0.2 moves the bar with no effect.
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
