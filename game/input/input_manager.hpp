#pragma once
// InputManager turns the first touch into the player's line: each frame it finds the
// cell under the finger and extends the path by one orthogonal neighbour of its head or
// cuts it back, then has the line redrawn, updates the progress bar and checks the win.
#include <cstddef>
#include <vector>

#include "game/core/singleton.hpp"
#include "engine/math.hpp"

namespace qm {

class InputManager final : public Singleton<InputManager> {
 public:
  std::vector<Vec2> path;  // the player's path, start cell first

  void Update() override;
  bool InPath(Vec2 p) const;
  void ShrinkPath(Vec2 p);
  bool IsCorrectCell(Vec2 p) const;
  void LevelProgress();
  // Lines begun on the board since the count was last reset (each press on a cell):
  // how many tries a level took.
  int tries() const { return tries_; }
  void ResetTries() { tries_ = 0; }

 private:
  int tries_ = 0;
  // The answer a player sees and hears to a step, a refused move and a backtrack.
  void Answer(Vec2 square, bool accepted, size_t before);
  // The square the finger was last over while drawing, so a refusal answers once as the
  // finger enters a square rather than on every frame it stays there.
  bool overSquare_ = false;
  Vec2 lastSquare_{-1, -1};
  bool stranded_ = false;  // the cut-off cells have pulsed for the line as it stands
};

}  // namespace qm
