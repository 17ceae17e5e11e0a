#pragma once
// AllLevels lays out the fields of many levels side by side, one slot per level in rows
// of 11, with one plain cell object per cell: a sheet for checking the catalogue at a
// glance. It does all its work when its scene starts and nothing afterwards; it uses the
// level catalogue and the field construction but none of the board's objects (no start
// dot, no line, no head, no grid position on its cells).
#include <cstdint>

#include "engine/scene.hpp"

namespace qm {

class AllLevels final : public Component {
 public:
  // One more than the last level number the catalogue holds (1101).
  static constexpr std::int32_t kMaxLevels = 1102;
  static constexpr std::int32_t kSlotsPerRow = 11;

  GameObject* cellP = nullptr;        // copied for every cell
  GameObject* field_cells = nullptr;  // holds the copies
  float dx = 12;                      // between neighbouring slots along x, world units
  float dz = 12;                      // between neighbouring slots along z
  std::int32_t levels = kMaxLevels;   // one more than the last level shown

  // Lays out levels 1 to levels - 1, once, as its scene starts.
  void Start() override;
};

}  // namespace qm
