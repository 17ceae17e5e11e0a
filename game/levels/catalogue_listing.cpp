#include "game/levels/catalogue_listing.hpp"

#include <ostream>

#include "game/levels/level_manager.hpp"

namespace qm {

void PrintCatalogue(std::ostream& out) {
  // The catalogue is LevelManager's; build it the same way the game does, without a scene.
  LevelManager levels;
  levels.Init();
  const auto& entries = levels.catalogue();
  for (size_t n = 1; n < entries.size(); ++n) {
    out << n << ':';
    for (const std::int32_t b : entries[n]) out << ' ' << b;
    out << '\n';
  }
}

}  // namespace qm
