/*
 * Switches the shop between its heads, lines and backgrounds pages and sells backgrounds. Each tap
 * goes through ShowPage before calling UIManager for that page; a purchase takes the coins and
 * records the background in GameManager before the interface is redrawn.
 */
#include "ui/shop_manager.hpp"

#include "core/game_manager.hpp"
#include "platform/ui.hpp"
#include "services/analytics_manager.hpp"
#include "ui/ui_manager.hpp"

namespace qm {
namespace {

void Tint(GameObject* tab, Color color) {
  if (!tab) return;
  if (auto* image = tab->GetComponent<Image>()) image->color = color;
}

}  // namespace

void ShopManager::ShowPage(GameObject* page, GameObject* tab) {
  // Everything is hidden and dimmed first, so no earlier page or tab stays active; null panels are
  // skipped.
  for (GameObject* p : {HeadsPanel, LinesPanel, BackgroundsPanel})
    if (p) p->SetActive(false);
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
  AnalyticsManager::instance()->AddEvent("tap_buyBackground");
  GameManager& game = *GameManager::instance();
  UIManager& ui = *UIManager::instance();
  const std::string id = button.name;
  const std::int32_t price = game.getCostBackground(id);
  // Having exactly the price is enough: 50 coins buy a background costing 50 and leave 0.
  if (game.coins < price) {
    scene().StartRoutine(ui, ui.PanelErrorRoutine("not enough coins"));
    return;
  }
  // The price is widened before it is negated, so the negation cannot overflow 32 bits.
  game.coins = SaturatingAdd(game.coins, -static_cast<std::int64_t>(price));
  game.purchasedBackgrounds.push_back(id);
  ui.reDrawHeadLineBackgroundColor(button);
  ui.getBackground(button);
  ui.ReDrawCoins();
  AnalyticsManager::instance()->AddEventBuy("get_Background", id);
}

}  // namespace qm
