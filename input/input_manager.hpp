#pragma once
// InputManager turns the first touch into the player's line: each frame it finds the
// cell under the finger and extends the path by one orthogonal neighbour of its head or
// cuts it back, then has the line redrawn, updates the progress bar and checks the win.
#include <vector>

#include "core/singleton.hpp"
#include "platform/math.hpp"

namespace qm {

class InputManager final : public Singleton<InputManager> {
 public:
  std::vector<Vec2> path;  // the player's path, start cell first

  void Update() override;
  bool InPath(Vec2 p) const;
  void ShrinkPath(Vec2 p);
  bool IsCorrectCell(Vec2 p) const;
  void LevelProgress();
};

}  // namespace qm
