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
  std::int32_t k = 1;
  GameObject* AudioSource = nullptr;
  GameObject* ImageAudioOn = nullptr;
  GameObject* ImageAudioOff = nullptr;
  // Asks before Reset wipes the player's progress; its confirm control calls Reset.
  GameObject* panelResetConfirm = nullptr;

  void Init();
  void TapPlay();
  void WinLevel();
  void setAddCoinx1();
  void GetX3();
  void setAddCoinx3();
  void TapNextLevel();
  void NextLevel();
  void TapToHomeMenu();
  void Reset();
  void LoadScene();
  void TapRewardedAds();
  void SetTextLevel();
  void ReDrawCoins();
  void AudioOnOff();
  void SetAudio();
  void TapV1();
  void TapV2();
  // Shows the question before a Reset; CloseResetConfirm takes it away unanswered.
  void OpenResetConfirm();
  void CloseResetConfirm();
  // Hints and the progress peek.
  void TapHint();
  void OpenLevelProgress();
  void SetLevelProgressSlider(float value);
  void ReDrawHintCount();
  // Shows "not enough coins" (or any message) on the error panel for three seconds.
  Routine PanelErrorRoutine(std::string text);
  void ShowPanelError(const std::string& text);
  void setDictBackgrounds();
  void setBackground();

  // The shop.
  void OpenCloseShopTapButton();
  void openShop();
  void closeShop();
  void setHeads();
  void setLineColors();
  void setBackgrounds();
  void buyHead(GameObject& button);
  void buyLineColor(GameObject& button);
  void getHead(GameObject& button);
  void getLineColor(GameObject& button);
  void getBackground(GameObject& button);
  void reDrawHeadLineBackgroundColor(GameObject& button);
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
