#pragma once
// The shop's part of the main scene: three tabbed pages, each a strip of pages that
// glides to the nearest one, holding one item button per identifier on sale.
#include "app/canvas_builder.hpp"
#include "app/main_scene.hpp"

namespace qm {

class ShopManager;
class UIManager;
class ViewManager;

void BuildShop(CanvasBuilder& canvas, GameObject& panelShop, ShopManager& shop, const UIManager& ui,
               const ViewManager& view);

}  // namespace qm
