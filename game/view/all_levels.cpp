/*
 * Builds the sheet by loading levels one after another into the shared LevelManager and copying a
 * cell object for each filled square before the next load replaces the field. Afterwards
 * LevelManager is left holding the last level shown.
 */
#include "game/view/all_levels.hpp"

#include <string>

#include "game/levels/level_manager.hpp"
#include "engine/console.hpp"

namespace qm {

void AllLevels::Start() {
  LevelManager& levelManager = *LevelManager::instance();
  levelManager.Init();
  if (levels < 2) return;
  std::int32_t last = levels;
  if (last > kMaxLevels) {
    // Past the last entry the catalogue starts over, so the sheet would show levels
    // that do not exist under numbers that look real.
    scene().console().Error("AllLevels: levels " + std::to_string(levels) + " is past the catalogue; showing levels 1 to " +
                            std::to_string(kMaxLevels - 1));
    last = kMaxLevels;
  }
  for (std::int32_t n = 1; n < last; ++n) {
    // Columns, rows and field are read after this call, because they describe the level just
    // loaded.
    levelManager.GetLevel(n);
    const Vec3 slot = SlotOrigin(n);
    for (std::int32_t c = 0; c < levelManager.columns; ++c)
      for (std::int32_t r = 0; r < levelManager.rows; ++r) {
        const std::int32_t type = levelManager.field[static_cast<size_t>(c)][static_cast<size_t>(r)].type;
        if (type != 1 && type != 2) continue;
        scene().Instantiate(*cellP, {static_cast<float>(c) + slot.x, 0, static_cast<float>(r) + slot.z},
                            field_cells);
      }
  }
}

// Levels count from 1, so n - 1 gives the place: with the default spacing, level 13 has k = 12 %
// 11 = 1 and m = 12 / 11 = 1, which puts it at x 12, z 12.
Vec3 AllLevels::SlotOrigin(std::int32_t n) const {
  const auto k = static_cast<float>((n - 1) % kSlotsPerRow);
  const auto m = static_cast<float>((n - 1) / kSlotsPerRow);
  return {dx * k, 0, dz * m};
}

}  // namespace qm
