#pragma once
// AllLevels lays out the fields of many levels side by side, one slot per level in rows
// of 11, with one plain cell object per cell: a sheet for checking the catalogue at a
// glance. It does all its work when its scene starts and nothing afterwards; it uses the
// level catalogue and the field construction but none of the board's objects (no start
// dot, no line, no head, no grid position on its cells).
#include <cstdint>

#include "engine/math.hpp"
#include "engine/scene.hpp"
#include "game/levels/level_sizes.hpp"

namespace qm {

class AllLevels final : public Component {
 public:
  // One more than the last level number the catalogue holds.
  static constexpr std::int32_t kMaxLevels = kLastLevel + 1;
  static constexpr std::int32_t kSlotsPerRow = 11;

  GameObject* cellP = nullptr;        // copied for every cell
  GameObject* field_cells = nullptr;  // holds the copies
  float dx = 12;                      // between neighbouring slots along x, world units
  float dz = 12;                      // between neighbouring slots along z
  std::int32_t levels = kMaxLevels;   // one more than the last level shown

  // Lays out levels 1 to levels - 1, once, as its scene starts.
  void Start() override;
  // Where level n's slot lies: its board's column 0, row 0 is here, and the slots run in
  // rows of kSlotsPerRow.
  Vec3 SlotOrigin(std::int32_t n) const;
};

}  // namespace qm
