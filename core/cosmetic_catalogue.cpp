// The cosmetic catalogue: identifiers, prices, head records and the material and
// picture bindings of every head, line colour and background.
#include "core/game_manager.hpp"
#include "ui/ui_manager.hpp"
#include "view/view_manager.hpp"

namespace qm {

void GameManager::SetCostHeads() {}
void GameManager::SetCostLineColors() {}
void GameManager::SetCostBackgrounds() {}
void ViewManager::setHeads() {}
void ViewManager::setDictHeads() {}
void ViewManager::setDictLineColors() {}
void UIManager::setDictBackgrounds() {}
void UIManager::setBackground() {}

}  // namespace qm
