#pragma once
// ShopManager switches the shop's three pages (heads, line colours, backgrounds) and buys
// backgrounds; UIManager draws the items' owned and selected state and applies a choice.
#include "game/core/singleton.hpp"

namespace qm {

class ShopManager final : public Singleton<ShopManager> {
 public:
  GameObject* HeadsPanel = nullptr;
  GameObject* LinesPanel = nullptr;
  GameObject* BackgroundsPanel = nullptr;
  GameObject* HeadsButton = nullptr;
  GameObject* LinesButton = nullptr;
  GameObject* BackgroundsButton = nullptr;

  static constexpr Color kActiveTab{1, 235.0f / 255.0f, 4.0f / 255.0f, 1};
  static constexpr Color kIdleTab{1, 1, 1, 1};

  // Always opens on the heads page.
  void OpenShop() { TapHeadsButton(); }
  // Show one page with its tab highlighted, and redraw its owned and selected marks.
  void TapHeadsButton();
  void TapLinesButton();
  void TapBackgroundsButton();
  // Backgrounds are bought here rather than in UIManager, where heads and line colours
  // are: the game's given split, which the scene's wiring follows.
  void buyBackground(GameObject& button);

 private:
  void ShowPage(GameObject* page, GameObject* tab);
};

}  // namespace qm
