#pragma once
// The scene's ordered lists of cosmetic looks: head and line-colour materials for the
// board, background pictures for the canvas.
#include "app/main_scene.hpp"

namespace qm {

class UIManager;
class ViewManager;

void AddCosmeticLooks(ViewManager& view, UIManager& ui, MaterialLibrary& materials);

}  // namespace qm
