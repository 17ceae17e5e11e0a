#include "levels/catalogue_listing.hpp"

#include <ostream>
#include <string>

#include "levels/level_manager.hpp"

namespace qm {

void PrintCatalogue(std::ostream& out) {
  // The catalogue is LevelManager's; build it the same way the game does, without a scene.
  LevelManager levels;
  levels.Init();
  const auto& entries = levels.catalogue();
  std::string line;
  for (size_t n = 1; n < entries.size(); ++n) {
    line = std::to_string(n) + ":";
    for (const std::int32_t b : entries[n]) line += " " + std::to_string(b);
    line += '\n';
    out << line;
  }
}

}  // namespace qm
