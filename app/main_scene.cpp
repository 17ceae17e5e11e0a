#include "app/main_scene.hpp"

#include "app/canvas_builder.hpp"
#include "app/cosmetic_looks.hpp"
#include "app/shop_scene.hpp"

#include <functional>
#include <string>

#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "game/view/board_looks.hpp"
#include "game/art/game_art.hpp"
#include "engine/ui.hpp"
#include "game/services/ads_manager.hpp"
#include "game/services/analytics_manager.hpp"
#include "game/services/debug_manager.hpp"
#include "game/services/game_services_manager.hpp"
#include "game/services/mobile_notification_manager.hpp"
#include "game/ui/shop_manager.hpp"
#include "game/ui/snap_scrolling.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

#ifndef QM_VERSION
#define QM_VERSION "dev"
#endif

namespace qm {

const Material& MaterialLibrary::Get(const std::string& name, Color color) {
  for (const Material& m : materials_)
    if (m.name == name) return m;
  materials_.push_back({name, color});
  return materials_.back();
}

namespace {

// Each manager gets its own object and its entry in the scene's registry, which is what
// T::instance() reads.
template <class T>
T& AddManager(Scene& scene, const char* name) {
  GameObject& object = scene.CreateObject(name);
  object.AddComponent<T>();
  const std::shared_ptr<T> manager = object.GetComponentShared<T>();
  scene.RegisterManager(manager);
  return *manager;
}

}  // namespace

void BuildMainScene(Scene& scene, MaterialLibrary& materials) {
  // Managers, and the scene's registry of them. The debug log comes first so that it takes lines from its own start on,
  // before GameManager's start step runs the start-up sequence and reports the load.
  DebugManager& debug = AddManager<DebugManager>(scene, "DebugManager");
  GameManager& game = AddManager<GameManager>(scene, "GameManager");
  game.version = QM_VERSION;
  AddManager<LevelManager>(scene, "LevelManager");
  AddManager<InputManager>(scene, "InputManager");
  ViewManager& view = AddManager<ViewManager>(scene, "ViewManager");
  UIManager& ui = AddManager<UIManager>(scene, "UIManager");
  ShopManager& shopManager = AddManager<ShopManager>(scene, "ShopManager");
  AddManager<SaveLoadManager>(scene, "SaveLoadManager");
  std::string gameId = scene.settings().Get(AdsManager::kGameIdSetting, AdsManager::kDefaultGameId);
  if (gameId.empty()) {
    // The network would refuse an app with no identifier; like any value that cannot be
    // used, it keeps its default, in the window and headless alike.
    scene.console().Warning(std::string("setting ") + AdsManager::kGameIdSetting + " is empty; using \"" +
                            AdsManager::kDefaultGameId + "\"");
    gameId = AdsManager::kDefaultGameId;
  }
  AdsManager& ads = scene.CreateObject("AdsManager").AddComponent<AdsManager>(gameId);
  std::string adsWarning;
  ads.testMode = scene.settings().GetBool(AdsManager::kTestModeSetting, ads.testMode, &adsWarning);
  if (!adsWarning.empty()) scene.console().Warning(adsWarning);
  AddManager<AnalyticsManager>(scene, "AnalyticsManager");
  AddManager<GameServicesManager>(scene, "GameServicesManager");
  AddManager<MobileNotificationManager>(scene, "MobileNotificationManager");

  // Camera.
  GameObject& cameraObject = scene.CreateObject("Main Camera");
  cameraObject.position = {0, 12, -7};
  Camera& camera = cameraObject.AddComponent<Camera>();
  camera.pitchDegrees = kCameraPitchDegrees;
  camera.verticalFovDegrees = kCameraFovDegrees;
  scene.SetMainCamera(&camera);

  // Board templates. Only the cell carries a collider, so nothing drawn above the cells
  // can stop the touch ray before it reaches them; it is the box the cell is drawn as,
  // so a press lands on the cell the player sees under the finger.
  GameObject& cellP = scene.CreateTemplate("cell");
  cellP.tag = "Cell";
  cellP.mesh = board::kCellMesh;
  cellP.material = &materials.Get("Cell", {0.93f, 0.93f, 0.96f, 1});
  cellP.AddComponent<BoxCollider>().size = board::kCellBlockSize;
  cellP.AddComponent<CellPosition>();
  GameObject& dotP = scene.CreateTemplate("startDot");
  dotP.mesh = board::kStartDotMesh;
  dotP.material = &materials.Get("StartDot", {0.2f, 0.45f, 0.9f, 1});
  GameObject& dotLineP = scene.CreateTemplate("segment");
  dotLineP.mesh = board::kSegmentMesh;
  dotLineP.material = &materials.Get("Line", {0.2f, 0.45f, 0.9f, 1});
  GameObject& dotHintP = scene.CreateTemplate("hint");
  dotHintP.mesh = board::kHintMesh;
  dotHintP.material = &materials.Get("Hint", {1.0f, 0.75f, 0.1f, 1});

  GameObject& board = scene.CreateObject("Board");
  view.cellP = &cellP;
  view.dotP = &dotP;
  view.dotLineP = &dotLineP;
  view.dotHintP = &dotHintP;
  view.field_cells = &scene.CreateObject("field_cells", &board);
  view.field_dots = &scene.CreateObject("field_dots", &board);
  view.startDots = &scene.CreateObject("startDots", &board);
  view.field_hints = &scene.CreateObject("field_hints", &board);
  GameObject& head = scene.CreateObject("head", &board);
  head.mesh = board::kHeadMesh;
  head.material = &materials.Get("Head", {0.2f, 0.45f, 0.9f, 1});
  head.position = {0, ViewManager::kHeadHeight, 0};
  view.head = &head;
  // The finger view: a close-up camera with its panel, and two markers.
  auto fingerObject = [&](const char* name, float height, std::string_view mesh) {
    GameObject& o = scene.CreateObject(name, &board);
    o.position = {0, height, 0};
    o.mesh = mesh;
    o.SetActive(false);
    return &o;
  };
  view.fingerCamera = fingerObject(board::kFingerCameraName.data(), 4, "");
  view.fingerPanel = fingerObject("fingerPanel", 1, board::kFingerPanelMesh);
  view.finger = fingerObject("finger", 0.5f, board::kFingerMesh);
  view.underFinger = fingerObject("underFinger", 0.3f, board::kUnderFingerMesh);
  view.viewFingerPanel = false;
  AddCosmeticLooks(view, ui, materials);

  // Canvas. Every control is at least 132 units (44 dp at a 360 dp wide phone) both ways,
  // and its caption stands out of its fill by 4.5:1 at least: white on the deep fills,
  // ink on the bright ones.
  CanvasBuilder ui_(scene);
  const Color blue{0.1f, 0.4f, 0.8f, 1}, green{0.1f, 0.48f, 0.22f, 1}, ink{0.1f, 0.1f, 0.15f, 1};
  auto inkCaption = [](GameObject& control) {
    for (GameObject* child : control.children())
      if (Text* t = child->GetComponent<Text>()) t->color = {0.1f, 0.1f, 0.15f, 1};
    return &control;
  };
  GameObject& canvas = ui_.Rect("Canvas", nullptr, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
  ui.BackgroundCanvasImage = ui_.Panel("BackgroundCanvasImage", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920},
                                      {0.08f, 0.1f, 0.16f, 1})
                                 .GetComponent<Image>();
  ui.BackgroundCanvasImage->backdrop = true;
  // Top bar: level, coins, sound.
  GameObject& topBar = ui_.Rect("TopBar", &canvas, {0.5f, 0}, {0, 90}, {1080, 180});
  // The coin count with a coin beside it, the level number under a small caption.
  ui.coinsText = &ui_.Label("coinsText", &topBar, {1, 0.5f}, {-250, 0}, {300, 100}, "0", 68);
  ui.coinsText->display = true;
  ui_.Picture("CoinIcon", &topBar, {1, 0.5f}, {-70, 0}, {76, 76}, board::kIconCoin);
  ui.textLevel = &ui_.Label("textLevel", &topBar, {0.5f, 0.5f}, {0, 16}, {300, 110}, "1", 84);
  ui.textLevel->display = true;
  ui_.Label("textLevelCaption", &ui.textLevel->gameObject(), {0.5f, 0}, {0, -14}, {300, 36}, "LEVEL", 28,
            {0.75f, 0.8f, 0.95f, 1});
  ui.textLevel->gameObject().SetActive(false);
  GameObject& audioButton = ui_.Control("ButtonAudio", &topBar, {0, 0.5f}, {100, 0}, {140, 140}, "AudioOnOff",
                                        [] { UIManager::instance()->AudioOnOff(); }, "", blue);
  // The sound switch: a speaker, sounding or crossed out, over its state.
  auto audioState = [&](const char* name, std::string_view icon, const char* state) {
    GameObject& o = ui_.Rect(name, &audioButton, {0.5f, 0.5f}, {0, 0}, {140, 140});
    ui_.Picture(std::string(name) + "Icon", &o, {0.5f, 0.5f}, {0, -16}, {76, 68}, icon);
    ui_.Label(std::string(name) + "Text", &o, {0.5f, 1}, {0, -24}, {140, 36}, state, 30);
    return &o;
  };
  ui.ImageAudioOn = audioState("ImageAudioOn", board::kIconSpeaker, "On");
  ui.ImageAudioOff = audioState("ImageAudioOff", board::kIconSpeakerOff, "Off");
  ui.ImageAudioOn->SetActive(false);
  ui.buttonShop = inkCaption(ui_.Control("buttonShop", &topBar, {0, 0.5f}, {260, 0}, {140, 140},
                                         "OpenCloseShopTapButton",
                                         [] { UIManager::instance()->OpenCloseShopTapButton(); }, "Shop",
                                         {0.95f, 0.7f, 0.2f, 1}));
  GameObject& audioSource = scene.CreateObject("AudioSource");
  audioSource.AddComponent<AudioSource>().clip = std::string(looks::kTuneClip);
  audioSource.SetActive(false);
  ui.AudioSource = &audioSource;

  // Start menu.
  GameObject& start = ui_.Panel("panelStartMenu", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920}, {0, 0, 0, 0.55f});
  ui.panelStartMenu = &start;
  // The title above the board and Play below it, so the level waiting behind the menu
  // shows; the developer's switches are grouped apart at the bottom, each with its state.
  ui_.Label("Title", &start, {0.5f, 0}, {0, 330}, {900, 200}, "Quillmarch", 120).display = true;
  ui_.Label("Tagline", &start, {0.5f, 0}, {0, 440}, {700, 60},
            "One line, every square: " + std::to_string(kLastLevel) + " puzzles", 36, {0.85f, 0.88f, 0.97f, 1});
  ui_.Control("ButtonPlay", &start, {0.5f, 0}, {0, 1470}, {520, 170}, "TapPlay",
              [] { UIManager::instance()->TapPlay(); }, "Play", blue);
  GameObject& developer =
      ui_.Panel("DeveloperControls", &start, {0.5f, 1}, {0, -205}, {1000, 210}, {0.1f, 0.11f, 0.17f, 1});
  ui_.Label("DeveloperCaption", &developer, {0.5f, 0}, {0, 30}, {600, 40}, "Developer", 30, {0.7f, 0.72f, 0.8f, 1});
  const Color devColour{0.3f, 0.31f, 0.42f, 1};
  ui_.Control("ButtonReset", &developer, {0.5f, 0.6f}, {-360, 0}, {220, 132}, "OpenResetConfirm",
              [] { UIManager::instance()->OpenResetConfirm(); }, "Reset", {0.6f, 0.25f, 0.25f, 1});
  ui_.Control("ButtonRestart", &developer, {0.5f, 0.6f}, {-120, 0}, {220, 132}, "LoadScene",
              [] { UIManager::instance()->LoadScene(); }, "Restart", devColour);
  // A switch's caption says what it is and whether it is on.
  auto devSwitch = [&](const char* name, float x, const char* operation, void (UIManager::*flip)(),
                       const char* label, bool ViewManager::*state) {
    GameObject& control = ui_.Control(name, &developer, {0.5f, 0.6f}, {x, 0}, {220, 132}, operation, {}, "", devColour);
    Text& caption = ui_.Label(std::string(name) + "Caption", &control, {0.5f, 0.5f}, {0, 0}, {220, 132},
                              std::string(label) + ": Off", 36);
    caption.display = true;
    Image& face = *control.GetComponent<Image>();
    control.GetComponent<Button>()->onClick = [flip, state, label, &caption, &face, devColour] {
      (UIManager::instance()->*flip)();
      const bool on = ViewManager::instance()->*state;
      caption.text = std::string(label) + (on ? ": On" : ": Off");
      face.color = on ? Color{0.12f, 0.48f, 0.28f, 1} : devColour;
    };
  };
  devSwitch("ButtonV1", 120, "TapV1", &UIManager::TapV1, "View 1", &ViewManager::viewFingerPanel);
  devSwitch("ButtonV2", 360, "TapV2", &UIManager::TapV2, "View 2", &ViewManager::viewUnderFinger);

  ui.textVersionApp = &ui_.Label("textVersionApp", &start, {0.5f, 1}, {0, -60}, {600, 60}, "", 32);
  // The top bar lies over the start menu: sound and the shop can be reached from it.
  scene.SetParent(topBar, &canvas);
  // In-level panel.
  GameObject& inGame = ui_.Rect("panelInGame", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
  inGame.SetActive(false);
  ui.panelInGame = &inGame;
  ui_.Control("ButtonHome", &inGame, {0, 1}, {130, -130}, {180, 140}, "TapToHomeMenu",
              [] { UIManager::instance()->TapToHomeMenu(); }, "Home", {0.35f, 0.35f, 0.45f, 1});
  GameObject& rewarded = ui_.Control("ButtonRewardedAds", &inGame, {1, 1}, {-160, -130}, {240, 140},
                                     "TapRewardedAds", [] { UIManager::instance()->TapRewardedAds(); }, "", blue);
  ui_.Picture("RewardedAdsIcon", &rewarded, {0, 0.5f}, {58, 0}, {64, 50}, board::kIconVideo);
  ui.addCoinsTextInLevel = &ui_.Label("addCoinsTextInLevel", &rewarded, {0.5f, 0.5f}, {30, 0}, {160, 140}, "", 48);
  ui.addCoinsTextInLevel->display = true;
  GameObject& hint = ui_.Control("ButtonHint", &inGame, {0.5f, 1}, {0, -130}, {260, 140}, "TapHint",
                                 [] { UIManager::instance()->TapHint(); }, "", {0.95f, 0.6f, 0.15f, 1});
  // A bulb with the hint's price beside it (and over it, the hints shown so far).
  ui_.Picture("HintIcon", &hint, {0, 0.5f}, {62, 0}, {80, 100}, board::kIconBulb);
  ui.getHintCoins = &ui_.Label("getHintCoins", &hint, {0.5f, 0.5f}, {40, 10}, {170, 60}, "", 48, ink);
  ui.getHintCoins->display = true;
  ui.hintCountText = &ui_.Label("hintCountText", &hint, {0.5f, 0.5f}, {40, -44}, {170, 40}, "", 30, ink);
  // The bar and the peek over it leave the top left corner to the debug switch.
  GameObject& sliderObject = ui_.Panel("levelProgressSlider", &inGame, {0.5f, 0}, {40, 260}, {780, 50},
                                       {0.2f, 0.2f, 0.25f, 1});
  ui.levelProgressSlider = &sliderObject.AddComponent<Slider>();
  ui.levelProgressSliderFillGreen =
      &ui_.Panel("levelProgressSliderFillGreen", &sliderObject, {0.5f, 0.5f}, {0, 0}, {780, 50}, {0.2f, 0.8f, 0.3f, 1});
  ui.levelProgressSliderFillRed =
      &ui_.Panel("levelProgressSliderFillRed", &sliderObject, {0.5f, 0.5f}, {0, 0}, {780, 50}, {0.9f, 0.2f, 0.2f, 1});
  ui.levelProgressSliderFillRed->SetActive(false);
  GameObject& peek = ui_.Panel("levelProgressButton", &inGame, {0.5f, 0}, {40, 260}, {800, 132}, {0.3f, 0.3f, 0.4f, 1});
  ui.levelProgressButton = &peek;
  Button& peekButton = peek.AddComponent<Button>();
  peekButton.operation = "OpenLevelProgress";
  peekButton.onClick = [] { UIManager::instance()->OpenLevelProgress(); };
  // What the price buys, beside it: a look at how far the line is right.
  ui_.Picture("LevelProgressIcon", &peek, {0.5f, 0.5f}, {-110, 0}, {110, 80}, board::kIconPeek);
  ui.openLevelProgressCoins = &ui_.Label("openLevelProgressCoins", &peek, {0.5f, 0.5f}, {40, 0}, {240, 132}, "", 48);
  ui.openLevelProgressCoins->display = true;

  // Win panel: a card along the bottom, so the solved board stays in sight above it; its
  // picture comes up from under the screen's edge once the win's light has run.
  GameObject& win = ui_.Panel("panelNextLevel", &canvas, {0.5f, 1}, {0, -330}, {1000, 560}, {0.12f, 0.14f, 0.23f, 1});
  win.SetActive(false);
  ui.panelNextLevel = &win;
  ui_.Label("TextLevelComplete", &win, {0.5f, 0}, {0, 80}, {900, 100}, "Level complete", 72).display = true;
  ui.addCoinsShadowText = &ui_.Label("addCoinsShadowText", &win, {0.5f, 0}, {-56, 215}, {400, 130}, "", 110,
                                     {0, 0, 0, 0.6f});
  ui.addCoinsShadowText->display = true;
  ui.addCoinsText = &ui_.Label("addCoinsText", &win, {0.5f, 0}, {-60, 210}, {400, 130}, "", 110,
                               {1, 0.85f, 0.2f, 1});
  ui.addCoinsText->display = true;
  ui_.Picture("RewardCoinIcon", &win, {0.5f, 0}, {170, 210}, {100, 100}, board::kIconCoin);
  // x3 and Next side by side; once x3 is used, Next stands alone in the middle.
  GameObject& winButtons = ui_.Rect("WinButtons", &win, {0.5f, 1}, {0, -105}, {940, 150});
  winButtons.AddComponent<HorizontalLayout>().spacing = 40;
  ui.addCoinsX3Button = &ui_.Control("addCoinsX3Button", &winButtons, {0.5f, 0.5f}, {0, 0}, {420, 150}, "GetX3",
                                     [] { UIManager::instance()->GetX3(); }, "", blue);
  ui_.Picture("X3Icon", ui.addCoinsX3Button, {0.5f, 0.5f}, {-70, 0}, {76, 58}, board::kIconVideo);
  ui_.Label("addCoinsX3ButtonCaption", ui.addCoinsX3Button, {0.5f, 0.5f}, {40, 0}, {200, 150}, "x3", 56).display =
      true;
  ui_.Control("ButtonNext", &winButtons, {0.5f, 0.5f}, {0, 0}, {420, 150}, "TapNextLevel",
              [] { UIManager::instance()->TapNextLevel(); }, "Next", green);

  // Game services, shop, error panel.
  // The game-services buttons sit in the band between the progress bar and the board,
  // where no level has cells: the highest cell any level shows starts below y = 505.
  ui.panelGameServices = &ui_.Rect("panelGameServices", &canvas, {0.5f, 0}, {0, 405}, {1080, 150});
  // Each an icon with its name beneath.
  auto servicesButton = [&](const char* name, Vec2 anchor, float x, const char* operation, std::function<void()> open,
                            std::string_view icon, const char* caption, Color colour) {
    GameObject& b = ui_.Control(name, ui.panelGameServices, anchor, {x, 0}, {150, 140}, operation, std::move(open),
                                "", colour);
    ui_.Picture(std::string(name) + "Icon", &b, {0.5f, 0.5f}, {0, -16}, {76, 76}, icon);
    // Wider than the button, so the longer name stays on one line.
    ui_.Label(std::string(name) + "Name", &b, {0.5f, 1}, {0, -20}, {190, 34}, caption, 21);
  };
  servicesButton("ButtonAchievements", {0, 0.5f}, 96, "OpenAchievementsPanel",
                 [] { GameServicesManager::instance()->OpenAchievementsPanel(); }, board::kIconTrophy, "Achievements",
                 {0.45f, 0.3f, 0.75f, 1});
  servicesButton("ButtonLeaderboard", {1, 0.5f}, -96, "OpenLeaderboard",
                 [] { GameServicesManager::instance()->OpenLeaderboard(); }, board::kIconPodium, "Leaderboard",
                 {0.12f, 0.42f, 0.68f, 1});
  // The shop is modal: a dimmed backdrop under its card takes every press below the top
  // bar (whose shop button closes it again), so nothing under the shop can be pressed.
  GameObject& shop = ui_.Panel("panelShop", &canvas, {0.5f, 0.5f}, {0, 0}, {1000, 1500}, {0, 0, 0, 0});
  shop.SetActive(false);
  ui.panelShop = &shop;
  ui_.Panel("ShopBackdrop", &shop, {0.5f, 0.5f}, {0, 90}, {1080, 1740}, {0, 0, 0, 0.5f});
  ui_.Panel("ShopCard", &shop, {0.5f, 0.5f}, {0, 0}, {1000, 1500}, {0.12f, 0.12f, 0.18f, 1});
  BuildShop(ui_, shop, shopManager, ui, view);
  // The shop's page strips follow the finger and the mouse wheel; their pagers settle them.
  for (SnapScrolling* pager : scene.FindAll<SnapScrolling>())
    pager->gameObject().AddComponent<ScrollStrip>().onScrolling = [pager](bool scrolling) {
      pager->Scrolling(scrolling);
    };
  // Reset asks first: one stray tap should not wipe a player's progress. The question
  // lies over the whole screen, the top bar and the game-services buttons included, so it
  // is made after everything it covers.
  GameObject& confirm =
      ui_.Panel("panelResetConfirm", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920}, {0, 0, 0, 0.6f});
  confirm.SetActive(false);
  ui.panelResetConfirm = &confirm;
  GameObject& question = ui_.Panel("ResetQuestion", &confirm, {0.5f, 0.5f}, {0, 0}, {860, 560}, {0.13f, 0.14f, 0.21f, 1});
  ui_.Label("ResetQuestionTitle", &question, {0.5f, 0}, {0, 100}, {760, 90}, "Reset all progress?", 60).display = true;
  ui_.Label("ResetQuestionText", &question, {0.5f, 0}, {0, 220}, {760, 120},
            "Your level, coins and everything bought will be lost.", 38, {0.8f, 0.82f, 0.9f, 1});
  ui_.Control("ButtonResetCancel", &question, {0.5f, 1}, {-200, -110}, {320, 140}, "CloseResetConfirm",
              [] { UIManager::instance()->CloseResetConfirm(); }, "Keep", devColour);
  ui_.Control("ButtonResetConfirm", &question, {0.5f, 1}, {200, -110}, {320, 140}, "Reset",
              [] { UIManager::instance()->Reset(); }, "Reset", {0.75f, 0.22f, 0.22f, 1});

  GameObject& error = ui_.Panel("panelError", &canvas, {0.5f, 0.5f}, {0, -300}, {900, 200}, {0.75f, 0.15f, 0.15f, 1});
  error.SetActive(false);
  ui.panelError = &error;
  ui.panelErrorText = &ui_.Label("panelErrorText", &error, {0.5f, 0.5f}, {0, 0}, {860, 180}, "", 56);
  ui.panelErrorText->display = true;

  // Debug log panel and its switch. The panel ends above the start menu's developer
  // group, whose switches stay in reach while the log is up.
  GameObject& debugPanel =
      ui_.Panel("DebugPanel", &canvas, {0.5f, 0.5f}, {0, -80}, {1080, 1420}, {0, 0, 0, 0.85f});
  debugPanel.SetActive(false);
  debug.DebugPanel = &debugPanel;
  debug.log = &ui_.Rect("log", &debugPanel, {0.5f, 0.5f}, {0, -70}, {1000, 1240});
  debug.log->AddComponent<VerticalLayout>();
  GameObject& logMessage = scene.CreateTemplate("logMessage");
  logMessage.AddComponent<RectTransform>().size = {1000, 40};
  logMessage.AddComponent<Text>().fontSize = 28;
  debug.logMessage = &logMessage;
  // The advertising client's debug hooks, under the log they write to.
  ui_.Control("ButtonShowVideoDebug", &debugPanel, {0.5f, 1}, {-255, -80}, {490, 132}, "ShowVideoDebug",
              [] { AdsManager::instance()->ShowVideoDebug(); }, "Show video", {0.35f, 0.35f, 0.45f, 1});
  ui_.Control("ButtonInitAdsDebug", &debugPanel, {0.5f, 1}, {255, -80}, {490, 132}, "InitAdsDebug",
              [] { AdsManager::instance()->InitAdsDebug(); }, "Init ads", {0.35f, 0.35f, 0.45f, 1});
  // The developer's switch of the debug log sits under the top bar's left end, clear of
  // every player's control and of every level's cells.
  GameObject& debugSwitch = ui_.Control("ButtonDebug", &canvas, {0, 0}, {74, 256}, {132, 132}, "OnOffDebugPanel",
              [] { DebugManager::instance()->OnOffDebugPanel(); }, "", {0.2f, 0.21f, 0.28f, 0.85f});
  // A bug over its name, so nobody takes the square for a missing picture or a player's
  // control.
  ui_.Picture("ButtonDebugIcon", &debugSwitch, {0.5f, 0.5f}, {0, -18}, {64, 64}, board::kIconBug,
              {0.85f, 0.87f, 0.92f, 1});
  ui_.Label("ButtonDebugCaption", &debugSwitch, {0.5f, 1}, {0, -24}, {132, 36}, "Log", 28, {0.8f, 0.82f, 0.9f, 1});

}

void RegisterMainScene(Scene& scene, MaterialLibrary& materials) {
  scene.RegisterScene(kMainSceneName, [&materials](Scene& s) { BuildMainScene(s, materials); });
}

}  // namespace qm
