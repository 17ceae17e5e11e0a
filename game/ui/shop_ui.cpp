// The shop's side of UIManager: opening and closing, the pages' owned and selected looks,
// buying heads and line colours, the backgrounds bound to their pictures, and applying a
// choice to the board and the background.
#include <string>

#include "game/core/cosmetic_catalogue.hpp"
#include "game/core/game_manager.hpp"
#include "engine/console.hpp"
#include "engine/ui.hpp"
#include "game/services/analytics_manager.hpp"
#include "game/ui/shop_manager.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

// Item buttons are found by their identifier among the objects on screen; a page that is
// not shown has no buttons to find, and then there is nothing to redraw.
GameObject* ItemButton(Scene& scene, const std::string& id) { return scene.FindShown(id); }

void SetSelectedMark(Scene& scene, const std::string& id, bool shown) {
  if (GameObject* button = ItemButton(scene, id))
    if (GameObject* mark = button->GetChild(0)) mark->SetActive(shown);
}

// Pays for an item; false (after the error message) when the wallet is short or the
// item is not for sale.
bool Pay(UIManager& ui, std::int32_t price) {
  GameManager& game = *GameManager::instance();
  // An item with no price is never sold, not even to a wallet as full as its marker.
  if (game.coins < price || price >= cosmetics::kNotForSale) {
    ui.scene().StartRoutine(ui, ui.PanelErrorRoutine("not enough coins"));
    return false;
  }
  game.coins = SaturatingAdd(game.coins, -static_cast<std::int64_t>(price));
  return true;
}

// A choice among a family's owned items: the mark moves from the current item to id, the
// board or background shows it (show), and the choice is saved.
template <typename Show>
void Choose(UIManager& ui, std::string& current, const std::string& id,
            void (UIManager::*mark)(const std::string&, bool), Show show) {
  (ui.*mark)(current, false);
  current = id;
  show();
  (ui.*mark)(current, true);
  GameManager::instance()->saveGame();
}

}  // namespace

void UIManager::OpenCloseShopTapButton() {
  if (panelShop && panelShop->activeSelf())
    closeShop();
  else
    openShop();
}

void UIManager::openShop() {
  if (panelShop) panelShop->SetActive(true);
  ShopManager::instance()->OpenShop();
  GameManager::instance()->gameInMenu = true;
}

void UIManager::closeShop() {
  if (panelShop) panelShop->SetActive(false);
  GameManager::instance()->gameInMenu = false;
}

void UIManager::RedrawPage(const std::vector<std::string>& owned, const std::string& current) {
  for (const std::string& id : owned) {
    scene().console().Log("+-+-+-+ " + id);
    if (GameObject* button = ItemButton(scene(), id)) reDrawHeadLineBackgroundColor(*button);
    SetSelectedMark(scene(), current, true);
  }
}

void UIManager::setHeads() {
  const GameManager& game = *GameManager::instance();
  RedrawPage(game.purchasedHeads, game.currentHead);
}
void UIManager::setLineColors() {
  const GameManager& game = *GameManager::instance();
  RedrawPage(game.purchasedLineColors, game.currentLineColor);
}
void UIManager::setBackgrounds() {
  const GameManager& game = *GameManager::instance();
  RedrawPage(game.purchasedBackgrounds, game.currentBackground);
}

void UIManager::setDictBackgrounds() {
  std::size_t missing = 0;
  for (std::size_t k = 0; k < cosmetics::kBackgrounds.size(); ++k)
    if (const auto entry = cosmetics::PictureEntry(k))
      missing += !cosmetics::BindLook(listBackgrounds, *entry, std::string(cosmetics::kBackgrounds[k].id), backgrounds);
  cosmetics::WarnMissingLooks(*this, "listBackgrounds", missing, cosmetics::kBackgroundPictures);
}

void UIManager::setBackground() {
  const GameManager* game = GameManager::instance();
  if (!BackgroundCanvasImage || !game) return;
  const auto it = backgrounds.find(game->currentBackground);
  if (it != backgrounds.end()) BackgroundCanvasImage->picture = it->second;
}

void UIManager::ShowRecordLooks() {
  ShopManager& shop = *ShopManager::instance();
  // Item buttons are the children of the pages of each tab's strip.
  auto reset = [](GameObject& item) {
    if (item.childCount() < 4) return;
    item.GetChild(0)->SetActive(false);
    item.GetChild(2)->SetActive(true);
    item.GetChild(3)->SetActive(false);
  };
  for (GameObject* page : {shop.HeadsPanel, shop.LinesPanel, shop.BackgroundsPanel})
    if (page)
      for (GameObject* strip : page->children())
        for (GameObject* sheet : strip->children())
          for (GameObject* item : sheet->children()) reset(*item);
  ViewManager& view = *ViewManager::instance();
  view.setHead();
  view.ReDrawTail();
  setBackground();
}

void UIManager::reDrawHeadLineBackgroundColor(GameObject& button) {
  scene().console().Log(button.name + " (GameObject)====================================123");
  if (GameObject* price = button.GetChild(2)) price->SetActive(false);
  if (GameObject* owned = button.GetChild(3)) owned->SetActive(true);
}

void UIManager::setActiveHead(const std::string& name, bool value) { SetSelectedMark(scene(), name, value); }
void UIManager::setActiveLineColor(const std::string& name, bool value) { SetSelectedMark(scene(), name, value); }
void UIManager::setActiveBackground(const std::string& name, bool value) { SetSelectedMark(scene(), name, value); }

void UIManager::BuyItem(GameObject& button, const char* tapEvent, std::int32_t price,
                        std::vector<std::string>& owned, void (UIManager::*select)(GameObject&),
                        const char* getEvent) {
  AnalyticsManager::instance()->AddEvent(tapEvent);
  if (!Pay(*this, price)) return;
  scene().PlayCue("purchase");
  owned.push_back(button.name);
  reDrawHeadLineBackgroundColor(button);
  (this->*select)(button);
  ReDrawCoins();
  AnalyticsManager::instance()->AddEventBuy(getEvent, button.name);
}

void UIManager::buyHead(GameObject& button) {
  GameManager& game = *GameManager::instance();
  BuyItem(button, "tap_buyHead", game.getCostHead(button.name), game.purchasedHeads, &UIManager::getHead,
          "get_Head");
}

void UIManager::buyLineColor(GameObject& button) {
  GameManager& game = *GameManager::instance();
  BuyItem(button, "tap_buyLineColor", game.getCostLineColor(button.name), game.purchasedLineColors,
          &UIManager::getLineColor, "get_LineColor");
}

void UIManager::getHead(GameObject& button) {
  Choose(*this, GameManager::instance()->currentHead, button.name, &UIManager::setActiveHead, [] {
    ViewManager& view = *ViewManager::instance();
    view.setHead();
    view.setHeadPosition();
  });
}

void UIManager::getLineColor(GameObject& button) {
  Choose(*this, GameManager::instance()->currentLineColor, button.name, &UIManager::setActiveLineColor, [] {
    ViewManager& view = *ViewManager::instance();
    view.ReDrawPaths();
    view.ReDrawTail();
  });
}

void UIManager::getBackground(GameObject& button) {
  Choose(*this, GameManager::instance()->currentBackground, button.name, &UIManager::setActiveBackground,
         [this] { setBackground(); });
}

}  // namespace qm
