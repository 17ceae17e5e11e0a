#include "app/main_scene.hpp"

#include "app/canvas_builder.hpp"
#include "app/cosmetic_looks.hpp"
#include "app/shop_scene.hpp"

#include <functional>
#include <string>

#include "core/game_manager.hpp"
#include "input/input_manager.hpp"
#include "levels/level_manager.hpp"
#include "persistence/save_load_manager.hpp"
#include "platform/ui.hpp"
#include "services/ads_manager.hpp"
#include "services/analytics_manager.hpp"
#include "services/debug_manager.hpp"
#include "services/game_services_manager.hpp"
#include "services/mobile_notification_manager.hpp"
#include "ui/shop_manager.hpp"
#include "ui/snap_scrolling.hpp"
#include "ui/ui_manager.hpp"
#include "view/view_manager.hpp"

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
  AdsManager& ads = scene.CreateObject("AdsManager").AddComponent<AdsManager>(
      scene.settings().Get(AdsManager::kGameIdSetting, AdsManager::kDefaultGameId));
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
  // can stop the touch ray before it reaches them.
  GameObject& cellP = scene.CreateTemplate("cell");
  cellP.tag = "Cell";
  cellP.mesh = "cell";
  cellP.material = &materials.Get("Cell", {0.93f, 0.93f, 0.96f, 1});
  cellP.AddComponent<BoxCollider>().size = {1, 0.2f, 1};
  cellP.AddComponent<CellPosition>();
  GameObject& dotP = scene.CreateTemplate("startDot");
  dotP.mesh = "dot";
  dotP.material = &materials.Get("StartDot", {0.2f, 0.45f, 0.9f, 1});
  GameObject& dotLineP = scene.CreateTemplate("segment");
  dotLineP.mesh = "segment";
  dotLineP.material = &materials.Get("Line", {0.2f, 0.45f, 0.9f, 1});
  GameObject& dotHintP = scene.CreateTemplate("hint");
  dotHintP.mesh = "hint";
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
  head.mesh = "head";
  head.material = &materials.Get("Head", {0.2f, 0.45f, 0.9f, 1});
  head.position = {0, ViewManager::kHeadHeight, 0};
  view.head = &head;
  // The finger view: a close-up camera with its panel, and two markers.
  auto fingerObject = [&](const char* name, float height, const char* mesh) {
    GameObject& o = scene.CreateObject(name, &board);
    o.position = {0, height, 0};
    o.mesh = mesh;
    o.SetActive(false);
    return &o;
  };
  view.fingerCamera = fingerObject("fingerCamera", 4, "");
  view.fingerPanel = fingerObject("fingerPanel", 1, "fingerPanel");
  view.finger = fingerObject("finger", 0.5f, "finger");
  view.underFinger = fingerObject("underFinger", 0.3f, "underFinger");
  view.viewFingerPanel = false;
  AddCosmeticLooks(view, ui, materials);

  // Canvas.
  CanvasBuilder ui_(scene);
  GameObject& canvas = ui_.Rect("Canvas", nullptr, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
  ui.BackgroundCanvasImage = ui_.Panel("BackgroundCanvasImage", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920},
                                      {0.08f, 0.1f, 0.16f, 1})
                                 .GetComponent<Image>();
  // Top bar: level, coins, sound.
  GameObject& topBar = ui_.Rect("TopBar", &canvas, {0.5f, 0}, {0, 90}, {1080, 180});
  ui.coinsText = &ui_.Label("coinsText", &topBar, {1, 0.5f}, {-200, 0}, {300, 100}, "0", 64);
  ui.textLevel = &ui_.Label("textLevel", &topBar, {0.5f, 0.5f}, {0, 0}, {300, 120}, "1", 80);
  ui.textLevel->gameObject().SetActive(false);
  GameObject& audioButton = ui_.Control("ButtonAudio", &topBar, {0, 0.5f}, {110, 0}, {120, 120}, "AudioOnOff",
                                        [] { UIManager::instance()->AudioOnOff(); }, "");
  ui.ImageAudioOn = &ui_.Label("ImageAudioOn", &audioButton, {0.5f, 0.5f}, {0, 0}, {120, 120}, "On", 40)
                         .gameObject();
  ui.ImageAudioOff = &ui_.Label("ImageAudioOff", &audioButton, {0.5f, 0.5f}, {0, 0}, {120, 120}, "Off", 40)
                          .gameObject();
  ui.ImageAudioOn->SetActive(false);
  ui.buttonShop = &ui_.Control("buttonShop", &topBar, {0, 0.5f}, {260, 0}, {120, 120}, "OpenCloseShopTapButton",
                               [] { UIManager::instance()->OpenCloseShopTapButton(); }, "Shop",
                               {0.95f, 0.7f, 0.2f, 1});
  GameObject& audioSource = scene.CreateObject("AudioSource");
  audioSource.AddComponent<AudioSource>().clip = "tune";
  audioSource.SetActive(false);
  ui.AudioSource = &audioSource;

  // Start menu.
  GameObject& start = ui_.Panel("panelStartMenu", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920}, {0, 0, 0, 0.55f});
  ui.panelStartMenu = &start;
  ui_.Label("Title", &start, {0.5f, 0.2f}, {0, 0}, {900, 200}, "Quillmarch", 110);
  ui_.Control("ButtonPlay", &start, {0.5f, 0.6f}, {0, 0}, {520, 180}, "TapPlay",
              [] { UIManager::instance()->TapPlay(); }, "Play");
  ui_.Control("ButtonReset", &start, {0.5f, 0.72f}, {-150, 0}, {260, 110}, "Reset",
              [] { UIManager::instance()->Reset(); }, "Reset", {0.6f, 0.25f, 0.25f, 1});
  ui_.Control("ButtonRestart", &start, {0.5f, 0.72f}, {150, 0}, {260, 110}, "LoadScene",
              [] { UIManager::instance()->LoadScene(); }, "Restart", {0.35f, 0.35f, 0.45f, 1});
  ui_.Control("ButtonV1", &start, {0.5f, 0.8f}, {-150, 0}, {260, 100}, "TapV1",
              [] { UIManager::instance()->TapV1(); }, "View 1", {0.35f, 0.35f, 0.45f, 1});
  ui_.Control("ButtonV2", &start, {0.5f, 0.8f}, {150, 0}, {260, 100}, "TapV2",
              [] { UIManager::instance()->TapV2(); }, "View 2", {0.35f, 0.35f, 0.45f, 1});
  ui.textVersionApp = &ui_.Label("textVersionApp", &start, {0.5f, 1}, {0, -60}, {600, 60}, "", 32);

  // In-level panel.
  GameObject& inGame = ui_.Rect("panelInGame", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
  inGame.SetActive(false);
  ui.panelInGame = &inGame;
  ui_.Control("ButtonHome", &inGame, {0, 1}, {130, -130}, {180, 140}, "TapToHomeMenu",
              [] { UIManager::instance()->TapToHomeMenu(); }, "Home", {0.35f, 0.35f, 0.45f, 1});
  GameObject& rewarded = ui_.Control("ButtonRewardedAds", &inGame, {1, 1}, {-160, -130}, {240, 140},
                                     "TapRewardedAds", [] { UIManager::instance()->TapRewardedAds(); }, "");
  ui.addCoinsTextInLevel = &ui_.Label("addCoinsTextInLevel", &rewarded, {0.5f, 0.5f}, {0, 0}, {240, 140}, "", 44);
  GameObject& hint = ui_.Control("ButtonHint", &inGame, {0.5f, 1}, {0, -130}, {260, 140}, "TapHint",
                                 [] { UIManager::instance()->TapHint(); }, "", {0.95f, 0.6f, 0.15f, 1});
  ui.getHintCoins = &ui_.Label("getHintCoins", &hint, {0.5f, 0.5f}, {0, 30}, {260, 60}, "", 40);
  ui.hintCountText = &ui_.Label("hintCountText", &hint, {0.5f, 0.5f}, {0, -30}, {260, 60}, "", 40);
  GameObject& sliderObject = ui_.Panel("levelProgressSlider", &inGame, {0.5f, 0}, {0, 260}, {900, 50},
                                       {0.2f, 0.2f, 0.25f, 1});
  ui.levelProgressSlider = &sliderObject.AddComponent<Slider>();
  ui.levelProgressSliderFillGreen =
      &ui_.Panel("levelProgressSliderFillGreen", &sliderObject, {0.5f, 0.5f}, {0, 0}, {900, 50}, {0.2f, 0.8f, 0.3f, 1});
  ui.levelProgressSliderFillRed =
      &ui_.Panel("levelProgressSliderFillRed", &sliderObject, {0.5f, 0.5f}, {0, 0}, {900, 50}, {0.9f, 0.2f, 0.2f, 1});
  ui.levelProgressSliderFillRed->SetActive(false);
  GameObject& peek = ui_.Panel("levelProgressButton", &inGame, {0.5f, 0}, {0, 260}, {920, 80}, {0.3f, 0.3f, 0.4f, 1});
  ui.levelProgressButton = &peek;
  Button& peekButton = peek.AddComponent<Button>();
  peekButton.operation = "OpenLevelProgress";
  peekButton.onClick = [] { UIManager::instance()->OpenLevelProgress(); };
  ui.openLevelProgressCoins = &ui_.Label("openLevelProgressCoins", &peek, {0.5f, 0.5f}, {0, 0}, {600, 80}, "", 40);

  // Win panel.
  GameObject& win = ui_.Panel("panelNextLevel", &canvas, {0.5f, 0.5f}, {0, 0}, {900, 900}, {0.1f, 0.12f, 0.2f, 0.95f});
  win.SetActive(false);
  ui.panelNextLevel = &win;
  ui_.Label("TextLevelComplete", &win, {0.5f, 0.15f}, {0, 0}, {800, 120}, "Level complete", 72);
  ui.addCoinsShadowText = &ui_.Label("addCoinsShadowText", &win, {0.5f, 0.38f}, {4, 4}, {600, 140}, "", 110,
                                     {0, 0, 0, 0.6f});
  ui.addCoinsText = &ui_.Label("addCoinsText", &win, {0.5f, 0.38f}, {0, 0}, {600, 140}, "", 110,
                               {1, 0.85f, 0.2f, 1});
  ui.addCoinsX3Button = &ui_.Control("addCoinsX3Button", &win, {0.5f, 0.62f}, {0, 0}, {520, 140}, "GetX3",
                                     [] { UIManager::instance()->GetX3(); }, "x3");
  ui_.Control("ButtonNext", &win, {0.5f, 0.84f}, {0, 0}, {520, 150}, "TapNextLevel",
              [] { UIManager::instance()->TapNextLevel(); }, "Next", {0.2f, 0.7f, 0.35f, 1});

  // Game services, shop, error panel.
  ui.panelGameServices = &ui_.Rect("panelGameServices", &canvas, {0, 0.5f}, {80, 0}, {140, 400});
  ui_.Control("ButtonAchievements", ui.panelGameServices, {0.5f, 0.5f}, {0, -90}, {130, 130}, "OpenAchievementsPanel",
              [] { GameServicesManager::instance()->OpenAchievementsPanel(); }, "Ach", {0.55f, 0.4f, 0.85f, 1});
  ui_.Control("ButtonLeaderboard", ui.panelGameServices, {0.5f, 0.5f}, {0, 90}, {130, 130}, "OpenLeaderboard",
              [] { GameServicesManager::instance()->OpenLeaderboard(); }, "Top", {0.25f, 0.6f, 0.85f, 1});
  GameObject& shop = ui_.Panel("panelShop", &canvas, {0.5f, 0.5f}, {0, 0}, {1000, 1500}, {0.12f, 0.12f, 0.18f, 0.97f});
  shop.SetActive(false);
  ui.panelShop = &shop;
  BuildShop(ui_, shop, shopManager, ui, view);
  // The shop's page strips follow the finger and the mouse wheel; their pagers settle them.
  for (SnapScrolling* pager : scene.FindAll<SnapScrolling>())
    pager->gameObject().AddComponent<ScrollStrip>().onScrolling = [pager](bool scrolling) {
      pager->Scrolling(scrolling);
    };
  GameObject& error = ui_.Panel("panelError", &canvas, {0.5f, 0.5f}, {0, -300}, {900, 200}, {0.75f, 0.15f, 0.15f, 0.95f});
  error.SetActive(false);
  ui.panelError = &error;
  ui.panelErrorText = &ui_.Label("panelErrorText", &error, {0.5f, 0.5f}, {0, 0}, {860, 180}, "", 56);

  // Debug log panel and its switch.
  GameObject& debugPanel =
      ui_.Panel("DebugPanel", &canvas, {0.5f, 0.5f}, {0, 0}, {1040, 1500}, {0, 0, 0, 0.85f});
  debugPanel.SetActive(false);
  debug.DebugPanel = &debugPanel;
  debug.log = &ui_.Rect("log", &debugPanel, {0.5f, 0.5f}, {0, -65}, {1000, 1330});
  debug.log->AddComponent<VerticalLayout>();
  GameObject& logMessage = scene.CreateTemplate("logMessage");
  logMessage.AddComponent<RectTransform>().size = {1000, 40};
  logMessage.AddComponent<Text>().fontSize = 28;
  debug.logMessage = &logMessage;
  // The advertising client's debug hooks, under the log they write to.
  ui_.Control("ButtonShowVideoDebug", &debugPanel, {0.5f, 1}, {-255, -75}, {490, 110}, "ShowVideoDebug",
              [] { AdsManager::instance()->ShowVideoDebug(); }, "Show video", {0.35f, 0.35f, 0.45f, 1});
  ui_.Control("ButtonInitAdsDebug", &debugPanel, {0.5f, 1}, {255, -75}, {490, 110}, "InitAdsDebug",
              [] { AdsManager::instance()->InitAdsDebug(); }, "Init ads", {0.35f, 0.35f, 0.45f, 1});
  ui_.Control("ButtonDebug", &canvas, {1, 1}, {-50, -40}, {80, 60}, "OnOffDebugPanel",
              [] { DebugManager::instance()->OnOffDebugPanel(); }, "", {0.3f, 0.3f, 0.3f, 0.5f});

}

void RegisterMainScene(Scene& scene, MaterialLibrary& materials) {
  scene.RegisterScene(kMainSceneName, [&materials](Scene& s) { BuildMainScene(s, materials); });
}

}  // namespace qm
