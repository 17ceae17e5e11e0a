#include "game/ui/ui_manager.hpp"

#include <string>

#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "engine/console.hpp"
#include "engine/ui.hpp"
#include "game/services/ads_manager.hpp"
#include "game/services/analytics_manager.hpp"
#include "game/services/debug_manager.hpp"
#include "game/services/game_services_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

void SetShown(GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}
void SetText(Text* text, std::string value) {
  if (text) text->text = std::move(value);
}

}  // namespace

// Shows the message and hides the panel three seconds after this routine began; routines
// are neither queued nor cancelled, so overlapping messages close with the first.
Routine UIManager::PanelErrorRoutine(std::string text) {
  SetShown(panelError, true);
  SetText(panelErrorText, text);
  scene().Trace("error-panel", text);
  scene().PlayCue("error");
  co_await WaitForSeconds{3.0};
  SetShown(panelError, false);
}

void UIManager::Init() {
  const GameManager& game = *GameManager::instance();
  ReDrawCoins();
  SetText(addCoinsTextInLevel, "+" + std::to_string(game.addCoinsAdInLevel));
  SetText(getHintCoins, "-" + std::to_string(game.hintCoins));
  SetText(openLevelProgressCoins, "-" + std::to_string(game.openLevelProgressCoins));
  SetText(textVersionApp, game.version);
  setDictBackgrounds();
  setBackground();
}

void UIManager::TapPlay() {
  GameManager& game = *GameManager::instance();
  game.NewLevel();
  SetShown(panelStartMenu, false);
  game.gameIsActive = true;
  if (textLevel) SetShown(&textLevel->gameObject(), true);
  SetShown(levelProgressButton, game.currentLevel > 10);
  ShowPaidAids();
  SetTextLevel();
  SetShown(panelInGame, true);
  Teach();
}

void UIManager::Teach() {
  const GameManager& game = *GameManager::instance();
  InputManager& input = *InputManager::instance();
  Scene& s = scene();
  s.effects().Stop("tutorialFinger");
  s.effects().Stop("tutorialRule");
  const bool first = game.currentLevel == 1;
  // Level 2 says the rule once more to a player whom level 1 took more than one try.
  const bool again = game.currentLevel == 2 && input.tries() > 1;
  if (first) input.ResetTries();
  if (!first && !again) return;
  Effect teach(first ? "tutorialFinger" : "tutorialRule", 0);
  teach.text = kRule;
  if (first) {
    const LevelManager& levels = *LevelManager::instance();
    for (const Vec2& p : LevelManager::instance()->GetPath()) teach.points.push_back(SquareTop(levels, p));
  }
  s.StartEffect(std::move(teach));
}

void UIManager::WinLevel() {
  GameManager& game = *GameManager::instance();
  AnalyticsManager::instance()->AddEventEndLevel(game.currentLevel);
  GameServicesManager::instance()->UnlockArchievents();
  GameServicesManager::instance()->UpdateLeaderboard();
  game.AddLevelNumber();
  const ViewManager& view = *ViewManager::instance();
  SetShown(view.fingerCamera, false);
  SetShown(view.fingerPanel, false);
  // The marker under the finger goes too: the touch that won ends after the level, when
  // touches no longer reach the board, so nothing else would take it away.
  SetShown(view.underFinger, false);
  game.gameIsActive = false;
  SetShown(panelInGame, false);
  SetShown(buttonShop, false);
  setAddCoinx1();
  SetShown(panelNextLevel, true);
  SetShown(panelGameServices, false);
  PlayWinMoment();
}

// The panel and its controls are there from this frame on; what follows only moves their
// picture and plays over the board, so the game is the same with or without it.
void UIManager::PlayWinMoment() {
  Scene& s = scene();
  const GameManager& game = *GameManager::instance();
  const LevelManager& levels = *LevelManager::instance();
  const std::vector<Vec2>& path = InputManager::instance()->path;
  Effect light("winLight", kWinLightSeconds);
  for (const Vec2& p : path) light.points.push_back(SquareTop(levels, p));
  const Vec3 from = light.points.empty() ? Vec3{0, board::kCellTop, 0} : light.points.back();
  s.StartEffect(std::move(light));
  s.PlayCue("win");
  Effect rise("panelRise", 0.4);
  rise.delay = kWinLightSeconds;
  rise.targets = {"panelNextLevel"};
  s.StartEffect(std::move(rise));
  Effect coins("coinsFly", kCoinFlightSeconds);
  coins.delay = kWinLightSeconds;
  coins.points = {from};
  coins.canvasTo = kCoinCounter;
  s.StartEffect(std::move(coins));
  s.PlayCue("coin", 0, kWinLightSeconds + kCoinFlightSeconds);
  RollCounter(game.coins, SaturatingAdd(game.coins, game.addCoinsEndLevel), kWinLightSeconds + kCoinFlightSeconds);
}

void UIManager::RollCounter(std::int64_t from, std::int64_t to, double delay) {
  // The counter shows the reward on its way in; the coins are the player's when the
  // level is left, as ever, and the counter's own text then says the same.
  Effect roll("counterRoll", 0.5);
  roll.delay = delay;
  roll.hold = true;
  roll.targets = {"coinsText"};
  roll.from = static_cast<double>(from);
  roll.to = static_cast<double>(to);
  scene().StartEffect(std::move(roll));
}

void UIManager::setAddCoinx1() {
  const std::string reward = "+" + std::to_string(GameManager::instance()->addCoinsEndLevel);
  SetText(addCoinsText, reward);
  SetText(addCoinsShadowText, reward);
  k = 1;
  SetShown(addCoinsX3Button, true);
}

void UIManager::setAddCoinx3() {
  const std::int32_t tripled = SaturatingAdd(0, 3LL * GameManager::instance()->addCoinsEndLevel);
  const std::string reward = "+" + std::to_string(tripled);
  SetText(addCoinsText, reward);
  SetText(addCoinsShadowText, reward);
  k = 3;
  SetShown(addCoinsX3Button, false);
  const GameManager& game = *GameManager::instance();
  Effect roll("rewardRoll", 0.6);
  roll.targets = {"addCoinsText", "addCoinsShadowText"};
  roll.from = static_cast<double>(game.addCoinsEndLevel);
  roll.to = static_cast<double>(tripled);
  roll.text = "+";
  scene().StartEffect(std::move(roll));
  scene().PlayCue("coin");
  RollCounter(SaturatingAdd(game.coins, game.addCoinsEndLevel), SaturatingAdd(game.coins, tripled), 0);
}

void UIManager::GetX3() {
  AnalyticsManager::instance()->AddEvent("tap_x3Coins");
  AdsManager::instance()->ShowRewardedVideo();
}

void UIManager::TapNextLevel() {
  scene().console().Log("tap nl");
  AdsManager& ads = *AdsManager::instance();
  ads.numberOfLevelsWithoutAds = SaturatingAdd(ads.numberOfLevelsWithoutAds, 1);
  ads.CheckAds();
  NextLevel();
}

void UIManager::NextLevel() {
  GameManager& game = *GameManager::instance();
  scene().console().Log("3 " + std::to_string(game.coins));
  game.coins = SaturatingAdd(game.coins, static_cast<std::int64_t>(game.addCoinsEndLevel) * k);
  ReDrawCoins();
  for (const char* shown : {"counterRoll", "rewardRoll", "winLight", "panelRise", "coinsFly"})
    scene().effects().Stop(shown);
  game.NewLevel();
  SetShown(panelNextLevel, false);
  SetShown(panelInGame, true);
  SetShown(buttonShop, true);
  SetShown(panelGameServices, true);
  SetShown(levelProgressButton, game.currentLevel > 10);
  ShowPaidAids();
  game.gameIsActive = true;
  SetTextLevel();
  Teach();
}

void UIManager::TapToHomeMenu() {
  // Play starts the level's teaching again.
  scene().effects().Stop("tutorialFinger");
  scene().effects().Stop("tutorialRule");
  SetShown(panelStartMenu, true);
  GameManager::instance()->gameIsActive = false;
  if (textLevel) SetShown(&textLevel->gameObject(), false);
  SetShown(panelInGame, false);
}

void UIManager::Reset() {
  CloseResetConfirm();
  GameManager::instance()->ResetGame();
  // A page redraw only ever turns items to owned, so what the wiped record no longer
  // owns would still offer its "Use" part; the shop and the board start over too.
  ShowRecordLooks();
  TapPlay();
}

void UIManager::LoadScene() { scene().LoadScene("MainScene"); }

void UIManager::TapRewardedAds() {
  DebugManager::instance()->addLog("tap_ShowRewardedVideo");
  scene().console().Log("tap_ShowRewardedVideo");
  AnalyticsManager::instance()->AddEvent("tap_ShowRewardedVideo");
  AdsManager::instance()->ShowRewardedVideo();
}

void UIManager::SetTextLevel() { SetText(textLevel, std::to_string(GameManager::instance()->currentLevel)); }

void UIManager::ReDrawCoins() { SetText(coinsText, std::to_string(GameManager::instance()->coins)); }

void UIManager::AudioOnOff() {
  GameManager& game = *GameManager::instance();
  game.audioOnOff = !game.audioOnOff;
  SetAudio();
}

void UIManager::SetAudio() {
  const bool on = GameManager::instance()->audioOnOff;
  SetShown(ImageAudioOn, on);
  SetShown(ImageAudioOff, !on);
  SetShown(AudioSource, on);
  scene().effects().SetSoundOn(on);
}

void UIManager::TapV1() {
  ViewManager& view = *ViewManager::instance();
  view.viewFingerPanel = !view.viewFingerPanel;
}

void UIManager::TapV2() {
  ViewManager& view = *ViewManager::instance();
  view.viewUnderFinger = !view.viewUnderFinger;
}

void UIManager::OpenResetConfirm() { SetShown(panelResetConfirm, true); }
void UIManager::CloseResetConfirm() { SetShown(panelResetConfirm, false); }

void UIManager::ShowPanelError(const std::string& text) { scene().StartRoutine(*this, PanelErrorRoutine(text)); }

}  // namespace qm
