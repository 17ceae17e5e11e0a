#pragma once
// UIManager drives the screens around the puzzle: the start menu, the in-level panel,
// the win panel with its reward, the coin and level texts, the progress bar, the sound
// switch and the two finger-view switches. Its operations are the handlers the scene's
// controls are wired to.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/singleton.hpp"
#include "engine/math.hpp"
#include "engine/routine.hpp"

namespace qm {

class Slider;
class Text;
class Image;

class UIManager final : public Singleton<UIManager> {
 public:
  GameObject* panelNextLevel = nullptr;
  GameObject* panelStartMenu = nullptr;
  Text* textLevel = nullptr;
  GameObject* panelInGame = nullptr;
  Text* hintCountText = nullptr;
  Text* coinsText = nullptr;
  Text* addCoinsText = nullptr;
  Text* addCoinsShadowText = nullptr;
  GameObject* addCoinsX3Button = nullptr;
  GameObject* panelGameServices = nullptr;
  GameObject* panelShop = nullptr;
  GameObject* buttonShop = nullptr;
  Text* addCoinsTextInLevel = nullptr;
  Text* getHintCoins = nullptr;
  Text* openLevelProgressCoins = nullptr;
  GameObject* panelError = nullptr;
  Text* panelErrorText = nullptr;
  Text* textVersionApp = nullptr;
  GameObject* levelProgressButton = nullptr;
  Slider* levelProgressSlider = nullptr;
  GameObject* levelProgressSliderFillGreen = nullptr;
  GameObject* levelProgressSliderFillRed = nullptr;
  Image* BackgroundCanvasImage = nullptr;
  std::vector<std::string> listBackgrounds;
  std::map<std::string, std::string> backgrounds;
  // The end-of-level reward's multiplier: 1 from each win, 3 once the x3 video was
  // watched. The one-letter name is the game's given one, which the scene and the state
  // dump use, so it stays.
  std::int32_t k = 1;
  GameObject* AudioSource = nullptr;
  GameObject* ImageAudioOn = nullptr;
  GameObject* ImageAudioOff = nullptr;
  // Asks before Reset wipes the player's progress; its confirm control calls Reset.
  GameObject* panelResetConfirm = nullptr;

  // The coin counter, the fixed texts (prices, version) and the current background.
  void Init();
  // Builds the current level afresh (a level left half-drawn starts over) and shows the
  // in-level screen; level 1 teaches the rule.
  void TapPlay();
  // The moment the line covers the board: reports the level (analytics, achievements,
  // leaderboard) before the number moves on, then shows the win panel with +30. The
  // reward is paid later, by NextLevel.
  void WinLevel();
  // The reward shown as x1 (+30) or, after a watched video, x3 (+90, x3 control hidden).
  void setAddCoinx1();
  void GetX3();
  void setAddCoinx3();
  // Next on the win panel: counts a level for the interstitial cadence, which may show
  // one, then NextLevel.
  void TapNextLevel();
  // Pays the reward times k and builds the next level.
  void NextLevel();
  void TapToHomeMenu();
  // The confirmed reset: the record wiped, the shop and board redrawn, level 1 started.
  void Reset();
  // The restart control: loads the main scene again, as a new launch would.
  void LoadScene();
  // The in-level video button: asks for a rewarded video (40 coins when watched).
  void TapRewardedAds();
  void SetTextLevel();
  void ReDrawCoins();
  // The sound switch; SetAudio applies audioOnOff to the icons and the cues.
  void AudioOnOff();
  void SetAudio();
  // Flip the finger-view switches: the camera with its panel (V1), the marker under
  // the finger (V2). InputManager acts on them during a touch.
  void TapV1();
  void TapV2();
  // Shows the question before a Reset; CloseResetConfirm takes it away unanswered.
  void OpenResetConfirm();
  void CloseResetConfirm();
  // Hints and the progress peek, each paid in coins; short of them the error panel says
  // "not enough coins" and nothing is charged. A hint is charged only when it revealed
  // something.
  void TapHint();
  void OpenLevelProgress();
  // The hints and the peek paid for on this level before the game was ended (a kill, a
  // phone closing it), shown again as the launch's first level is built, so the coins
  // they cost were not spent for nothing. Later level starts of the session begin with
  // none, as starting a level again always has, and the kept ones are dropped with them.
  void ShowPaidAids();
  // A rise pulses the bar green, an unchanged value flashes it red, a fall neither.
  void SetLevelProgressSlider(float value);
  // "x" + hintCount. No caller: hints are paid in coins and nothing changes hintCount;
  // a given operation kept for the scene to wire.
  void ReDrawHintCount();
  // Shows "not enough coins" (or any message) on the error panel for three seconds.
  Routine PanelErrorRoutine(std::string text);
  void ShowPanelError(const std::string& text);
  // Binds the background pictures by position in listBackgrounds; setBackground shows
  // the current one.
  void setDictBackgrounds();
  void setBackground();

  // The shop. While it is open (gameInMenu) the board takes no touches.
  void OpenCloseShopTapButton();
  void openShop();
  void closeShop();
  // Redraw one page: every owned item in the owned look, the current one marked.
  void setHeads();
  void setLineColors();
  void setBackgrounds();
  void buyHead(GameObject& button);
  void buyLineColor(GameObject& button);
  // Choose the owned item named by the button: the board or background shows it at once
  // and the choice is saved.
  void getHead(GameObject& button);
  void getLineColor(GameObject& button);
  void getBackground(GameObject& button);
  // One item button in the owned look (price hidden, "Use" shown).
  void reDrawHeadLineBackgroundColor(GameObject& button);
  // Show or hide the selected mark of the named item, where its page is shown.
  void setActiveHead(const std::string& name, bool value);
  void setActiveLineColor(const std::string& name, bool value);
  void setActiveBackground(const std::string& name, bool value);
  // The purchase every family shares: tap event, coin check, ownership, owned look,
  // selection (which saves), coins redrawn, purchase event.
  void BuyItem(GameObject& button, const char* tapEvent, std::int32_t price, std::vector<std::string>& owned,
               void (UIManager::*select)(GameObject&), const char* getEvent);

 private:
  // The rule, as the first level teaches it.
  static constexpr const char* kRule = "Draw one line through every square";
  // A new player's first level shows a finger tracing the way, with the rule, until the
  // first touch.
  void Teach();
  // Keeps what was just paid for, then the coins it cost: ended between the two, the
  // next launch shows the aid unpaid rather than charge for nothing.
  void KeepPaidAid(bool peek, const char* why);
  bool paidAidsShown_ = false;
  // The win's moment: a light along the line, the panel coming up, the coins flying to
  // the counter, which rolls up.
  static constexpr double kWinLightSeconds = 0.6;
  static constexpr double kCoinFlightSeconds = 0.6;
  // The coin beside the counter, in canvas units.
  static constexpr Vec2 kCoinCounter{1010, 90};
  void PlayWinMoment();
  void RollCounter(std::int64_t from, std::int64_t to, double delay);
  // Turns every owned item of a page to the owned look and marks the current one.
  void RedrawPage(const std::vector<std::string>& owned, const std::string& current);
  // After the record was wiped: every shop item back to the look of an item not owned
  // and not in use, and the board and background in the record's looks again.
  void ShowRecordLooks();
};

}  // namespace qm
