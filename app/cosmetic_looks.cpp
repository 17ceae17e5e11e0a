#include "app/cosmetic_looks.hpp"

#include <cstdint>
#include <string>

#include "game/core/cosmetic_catalogue.hpp"
#include "game/view/board_looks.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

constexpr Color FromRgb(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, 1};
}

}  // namespace

// The lists follow the catalogue's rows, so each item's look is the one its row names.
// The colour is what the headless scene and a renderer without a drawing for the look
// show.
void AddCosmeticLooks(ViewManager& view, UIManager& ui, MaterialLibrary& materials) {
  view.listHeads.clear();
  for (const auto& h : cosmetics::kHeads)
    view.listHeads.push_back(&materials.Get(std::string(board::NameOf(h.look)), FromRgb(h.colour)));
  view.listLineColors.clear();
  for (const auto& l : cosmetics::kLineColors)
    view.listLineColors.push_back(&materials.Get(std::string(l.material), FromRgb(l.colour)));
  // BG_000, the free one, wears the plain night sky the screens were designed on.
  ui.listBackgrounds.clear();
  for (const auto& b : cosmetics::kBackgrounds)
    if (b.picture) ui.listBackgrounds.emplace_back(board::NameOf(*b.picture));
}

}  // namespace qm
