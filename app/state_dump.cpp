#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/scenario_runner.hpp"
#include "app/state_keys.hpp"
#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/headless/scripted_ads.hpp"
#include "backends/headless/scripted_notifications.hpp"
#include "engine/ui.hpp"
#include "game/services/ads_manager.hpp"
#include "game/services/debug_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "game/services/game_services_manager.hpp"
#include "game/ui/shop_manager.hpp"
#include "game/ui/snap_scrolling.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

using Json = nlohmann::ordered_json;

// World values are floats; four decimals keep the dump readable and stable.
double Round(float v) {
  const double r = std::round(static_cast<double>(v) * 10000.0) / 10000.0;
  return r == 0 ? 0.0 : r;
}
Json Grid(const std::vector<Vec2>& cells) {
  Json out = Json::array();
  for (const Vec2& c : cells) out.push_back({static_cast<int>(c.x), static_cast<int>(c.y)});
  return out;
}
// What the game-services client holds: the keys signedIn, cloud, achievements,
// leaderboard and the screen it shows.
void AddServices(Scene& scene, Json& j) {
  GameServicesClient* client = scene.gameServices();
  const GameServicesManager* manager = GameServicesManager::instance();
  j["signedIn"] = client && client->IsAuthenticated();
  const auto copy = client ? client->StoredCopy(std::string(SaveLoadManager::SAVE_NAME)) : std::nullopt;
  // A hostile copy may hold any bytes; the dump must stay one line of valid JSON.
  std::string text;
  if (copy)
    for (std::uint8_t b : *copy) text.push_back(b < 0x80 ? static_cast<char>(b) : '?');
  j["cloud"] = copy ? Json(text) : Json();
  Json achievements = Json::object();
  if (client)
    for (const auto& a : client->AchievementStates()) achievements[a.id] = {{"unlocked", a.unlocked}, {"steps", a.steps}};
  j["achievements"] = achievements;
  const auto best = client && manager ? client->BestScore(manager->ids.leaderboard_player_level) : std::nullopt;
  j["leaderboard"] = best ? Json(*best) : Json();
  const auto screen = client ? client->Screen() : std::nullopt;
  if (screen) {
    Json rows = Json::array();
    for (const auto& r : screen->rows) rows.push_back(r.title + ": " + r.detail + (r.highlighted ? " *" : ""));
    j["servicesScreen"] = {{"title", screen->title}, {"subtitle", screen->subtitle}, {"rows", rows}};
  } else {
    j["servicesScreen"] = nullptr;
  }
}

Json Xyz(Vec3 v) { return Json::array({Round(v.x), Round(v.y), Round(v.z)}); }
Json LiveChildren(const GameObject* parent, bool withTurn) {
  Json out = Json::array();
  if (!parent) return out;
  for (const GameObject* child : parent->children()) {
    if (child->destroyed()) continue;
    Json item = Json::array({Round(child->position.x), Round(child->position.z)});
    if (withTurn) item.push_back(Round(child->rotationY));
    out.push_back(item);
  }
  return out;
}

// Each board cell as [column, row, x, y, z]: the grid position it answers to and where it
// stands, y being its height, so a script can check the board's placement.
Json CellsJson(const GameObject* parent) {
  Json out = Json::array();
  if (!parent) return out;
  for (const GameObject* child : parent->children()) {
    if (child->destroyed()) continue;
    const auto* cell = child->GetComponent<CellPosition>();
    out.push_back(Json::array({cell ? Json(static_cast<int>(cell->position.x)) : Json(),
                               cell ? Json(static_cast<int>(cell->position.y)) : Json(), Round(child->position.x),
                               Round(child->position.y), Round(child->position.z)}));
  }
  return out;
}

Json TurnsJson(const GameObject* parent) {
  Json out = Json::array();
  if (parent)
    for (const GameObject* child : parent->children())
      if (!child->destroyed()) out.push_back(Round(child->rotationY));
  return out;
}

Json ColorJson(const Color& c) { return Json::array({Round(c.r), Round(c.g), Round(c.b), Round(c.a)}); }

// The shop as a player sees it: the page shown, the tab colours, where each strip rests
// and which of the shown items are owned or in use (items in neither state are left out).
Json ShopJson(Scene& scene) {
  const ShopManager& shop = *ShopManager::instance();
  Json out;
  std::string page;
  for (const GameObject* p : {shop.HeadsPanel, shop.LinesPanel, shop.BackgroundsPanel})
    if (p && p->activeInHierarchy()) page = p->name;
  out["page"] = page;
  Json tabs = Json::object();
  for (const GameObject* t : {shop.HeadsButton, shop.LinesButton, shop.BackgroundsButton})
    if (t)
      if (const auto* image = t->GetComponent<Image>()) tabs[t->name] = ColorJson(image->color);
  out["tabs"] = tabs;
  Json strips = Json::object();
  Json items = Json::object();
  for (SnapScrolling* pager : scene.FindAll<SnapScrolling>()) {
    const GameObject& strip = pager->gameObject();
    if (const auto* rect = strip.GetComponent<RectTransform>())
      strips[strip.name] = Json::array({Round(rect->position.x), Round(rect->position.y), pager->selectedPanID});
    if (!strip.activeInHierarchy()) continue;
    for (const GameObject* sheet : strip.children())
      for (const GameObject* item : sheet->children()) {
        if (item->childCount() < 4) continue;
        std::string state;
        if (item->GetChild(3)->activeSelf()) state = "owned";
        if (item->GetChild(0)->activeSelf()) state += state.empty() ? "selected" : ",selected";
        if (!state.empty()) items[item->name] = state;
      }
  }
  out["strips"] = strips;
  out["items"] = items;
  return out;
}

}  // namespace

static nlohmann::ordered_json StateJson(Scene& scene) {
  const Scene::Driving driving(scene);  // the managers read below are this scene's
  const GameManager& game = *GameManager::instance();
  LevelManager& levels = *LevelManager::instance();
  const InputManager& input = *InputManager::instance();
  const ViewManager& view = *ViewManager::instance();
  const UIManager& ui = *UIManager::instance();
  Json j;
  j["currentLevel"] = game.currentLevel;
  j["coins"] = game.coins;
  j["currentHead"] = game.currentHead;
  j["purchasedHeads"] = game.purchasedHeads;
  j["currentLineColor"] = game.currentLineColor;
  j["purchasedLineColors"] = game.purchasedLineColors;
  j["currentBackground"] = game.currentBackground;
  j["purchasedBackgrounds"] = game.purchasedBackgrounds;
  j["gameIsActive"] = game.gameIsActive;
  j["gameInMenu"] = game.gameInMenu;
  j["audioOnOff"] = game.audioOnOff;
  j["path"] = Grid(input.path);
  j["solution"] = Grid(levels.GetPath());
  j["cellsForFilling"] = levels.cellsForFilling;
  j["currentHintCell"] = levels.currentHintCell;
  j["hints"] = LiveChildren(view.field_hints, false);
  j["segments"] = LiveChildren(view.field_dots, true);
  j["startDots"] = LiveChildren(view.startDots, false);
  j["head"] = Xyz(view.head->position);
  j["headScale"] = Xyz(view.head->localScale);
  const Camera* camera = scene.mainCamera();
  j["camera"] = camera ? Xyz(camera->gameObject().position) : Json();
  j["slider"] = ui.levelProgressSlider ? Json(Round(ui.levelProgressSlider->value())) : Json();
  j["k"] = ui.k;
  j["numberOfLevelsWithoutAds"] = AdsManager::instance()->numberOfLevelsWithoutAds;
  j["dateTimeAds"] = FormatLocalDateTime(AdsManager::instance()->dateTimeAds);
  // Read past the twin's transcript, so that a dump adds no `ads:` lines of its own.
  if (const auto* twin = dynamic_cast<const ScriptedAds*>(scene.ads()))
    j["ads"] = {{"initialised", twin->initialized()}, {"supported", twin->supported()}};
  else if (AdsClient* client = scene.ads())
    j["ads"] = {{"initialised", client->IsInitialized()}, {"supported", client->IsSupported()}};
  else
    j["ads"] = {{"initialised", false}, {"supported", false}};
  Json notifications = Json::array();
  if (const auto* twin = dynamic_cast<const ScriptedNotifications*>(scene.notifications()))
    for (const auto& n : twin->known())
      notifications.push_back(
          {{"title", n.content.title},
           {"status", NotificationStatusName(twin->statusesAvailable() ? n.status : NotificationStatus::Unavailable)}});
  j["notifications"] = notifications;
  Json panels = Json::object();
  auto panel = [&](const char* name, const GameObject* o) { panels[name] = o ? Json(o->activeSelf()) : Json(); };
  panel("panelStartMenu", ui.panelStartMenu);
  panel("panelInGame", ui.panelInGame);
  panel("panelNextLevel", ui.panelNextLevel);
  panel("panelShop", ui.panelShop);
  panel("panelError", ui.panelError);
  panel("panelGameServices", ui.panelGameServices);
  panel("levelProgressButton", ui.levelProgressButton);
  panel("addCoinsX3Button", ui.addCoinsX3Button);
  panel("buttonShop", ui.buttonShop);
  panel("DebugPanel", DebugManager::instance()->DebugPanel);
  panel("textLevel", ui.textLevel ? &ui.textLevel->gameObject() : nullptr);
  panel("levelProgressSliderFillGreen", ui.levelProgressSliderFillGreen);
  panel("levelProgressSliderFillRed", ui.levelProgressSliderFillRed);
  panel("ImageAudioOn", ui.ImageAudioOn);
  panel("ImageAudioOff", ui.ImageAudioOff);
  panel("AudioSource", ui.AudioSource);
  panel("fingerCamera", view.fingerCamera);
  panel("fingerPanel", view.fingerPanel);
  panel("underFinger", view.underFinger);
  j["panels"] = panels;
  Json texts = Json::object();
  auto text = [&](const char* name, const Text* t) { texts[name] = t ? Json(t->text) : Json(); };
  text("coinsText", ui.coinsText);
  text("textLevel", ui.textLevel);
  text("addCoinsText", ui.addCoinsText);
  text("addCoinsShadowText", ui.addCoinsShadowText);
  text("panelErrorText", ui.panelErrorText);
  text("addCoinsTextInLevel", ui.addCoinsTextInLevel);
  text("getHintCoins", ui.getHintCoins);
  text("openLevelProgressCoins", ui.openLevelProgressCoins);
  text("hintCountText", ui.hintCountText);
  j["texts"] = texts;
  const GameObject* log = DebugManager::instance()->log;
  j["debugLogLines"] = log ? log->childCount() : 0;
  j["viewFingerPanel"] = view.viewFingerPanel;
  j["viewUnderFinger"] = view.viewUnderFinger;
  j["shop"] = ShopJson(scene);
  j["sliderGreenScale"] =
      ui.levelProgressSliderFillGreen ? Xyz(ui.levelProgressSliderFillGreen->localScale) : Json();
  // What the board and the background wear, by material and picture name.
  Json looks;
  looks["head"] = view.head->material ? Json(view.head->material->name) : Json();
  auto names = [](const GameObject* parent) {
    Json out = Json::array();
    if (parent)
      for (const GameObject* child : parent->children())
        if (!child->destroyed() && child->material &&
            std::find(out.begin(), out.end(), Json(child->material->name)) == out.end())
          out.push_back(child->material->name);
    return out;
  };
  looks["line"] = names(view.field_dots);
  looks["startDots"] = names(view.startDots);
  looks["hints"] = names(view.field_hints);
  looks["background"] = ui.BackgroundCanvasImage ? Json(ui.BackgroundCanvasImage->picture) : Json();
  j["looks"] = looks;
  j["cells"] = CellsJson(view.field_cells);
  j["hintTurns"] = TurnsJson(view.field_hints);
  Json finger = Json::object();
  for (const auto& [name, object] : {std::pair{"fingerCamera", view.fingerCamera}, std::pair{"fingerPanel", view.fingerPanel},
                                     std::pair{"finger", view.finger}, std::pair{"underFinger", view.underFinger}})
    finger[name] = object ? Json{{"shown", object->activeSelf()}, {"position", Xyz(object->position)}} : Json();
  j["fingerView"] = finger;
  AddServices(scene, j);
  return j;
}

// Every shown control, keyed by its operation (and item), with its shown rectangle in
// canvas units and what takes a press on it instead, as the window's hit test decides.
Json ControlsJson(const Scene& scene) {
  const std::vector<CanvasNode> nodes = LayoutCanvas(scene);
  const std::vector<CanvasCover> covers = CanvasCovers(scene);
  auto number = [](float v) {
    const double r = Round(v);
    return r == std::floor(r) ? Json(static_cast<long long>(r)) : Json(r);
  };
  auto rect = [&number](const Rect2& r) { return Json{number(r.x), number(r.y), number(r.w), number(r.h)}; };
  Json out = Json::object();
  for (const CanvasNode& node : nodes) {
    if (!node.button) continue;
    const std::optional<std::string> by = CoveredBy(nodes, covers, *node.button);
    if (!by) continue;
    std::string key = node.button->operation + (node.button->item.empty() ? "" : " " + node.button->item);
    // Two controls wired to one operation (none today) would still both be listed.
    for (int n = 2; out.contains(key); ++n) key = node.button->operation + " #" + std::to_string(n);
    out[key] = {{"rect", rect(node.Visible())}, {"covered", by->empty() ? Json() : Json(*by)}};
  }
  for (const CanvasCover& cover : covers)
    for (const CanvasCover::Control& c : cover.controls) out[c.operation] = {{"rect", rect(c.rect)}, {"covered", nullptr}};
  return out;
}

// Text read from files (an account, an achievement id, a cloud copy) may hold bytes that
// are not UTF-8; they are shown replaced rather than throwing away the transcript.
std::string DumpState(Scene& scene) {
  return StateJson(scene).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> DumpState(Scene& scene, const std::vector<std::string>& keys, std::string* unknown) {
  // The controls are not part of the whole state (they would make every dump a page
  // long); they are printed when asked for by name.
  Json all = StateJson(scene);
  if (std::find(keys.begin(), keys.end(), "controls") != keys.end()) all["controls"] = ControlsJson(scene);
  // Only on request: the full state stays what it was before any effect ran.
  Json effects = Json::array();
  for (const Effect& e : scene.effects().running())
    if (e.start <= scene.time() + 1e-9) effects.push_back(e.name);
  all["effects"] = effects;
  return PickStateKeys(all, keys, unknown);
}

}  // namespace qm
