/*
 * Switches between the shop's pages and starts background purchases. Each tab handler shows its
 * page through ShowPage and then has UIManager redraw the owned and selected marks. That order
 * matters, because the redraw finds item buttons only among the objects on screen.
 */
#include "game/ui/shop_manager.hpp"

#include "game/core/game_manager.hpp"
#include "engine/ui.hpp"
#include "game/ui/ui_manager.hpp"

namespace qm {
namespace {

void Tint(GameObject* tab, Color color) {
  if (!tab) return;
  if (auto* image = tab->GetComponent<Image>()) image->color = color;
}

}  // namespace

void ShopManager::ShowPage(GameObject* page, GameObject* tab) {
  for (GameObject* p : {HeadsPanel, LinesPanel, BackgroundsPanel})
    if (p) p->SetActive(false);
  // All tabs go idle first, so just the one passed in ends up highlighted.
  for (GameObject* t : {HeadsButton, LinesButton, BackgroundsButton}) Tint(t, kIdleTab);
  if (page) page->SetActive(true);
  Tint(tab, kActiveTab);
}

void ShopManager::TapHeadsButton() {
  ShowPage(HeadsPanel, HeadsButton);
  UIManager::instance()->setHeads();
}

void ShopManager::TapLinesButton() {
  ShowPage(LinesPanel, LinesButton);
  UIManager::instance()->setLineColors();
}

void ShopManager::TapBackgroundsButton() {
  ShowPage(BackgroundsPanel, BackgroundsButton);
  UIManager::instance()->setBackgrounds();
}

void ShopManager::buyBackground(GameObject& button) {
  GameManager& game = *GameManager::instance();
  // The owned list goes in by reference: BuyItem appends the button's name once paid, then selects
  // the item through getBackground.
  UIManager::instance()->BuyItem(button, "tap_buyBackground", game.getCostBackground(button.name),
                                 game.purchasedBackgrounds, &UIManager::getBackground, "get_Background");
}

}  // namespace qm
