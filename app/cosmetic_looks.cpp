#include "app/cosmetic_looks.hpp"

#include "ui/ui_manager.hpp"
#include "view/view_manager.hpp"

namespace qm {

void AddCosmeticLooks(ViewManager&, UIManager&, MaterialLibrary&) {}

}  // namespace qm
