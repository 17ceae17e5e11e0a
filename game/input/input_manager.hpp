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

  // Only while a level is in play and the shop is closed.
  void Update() override;
  bool InPath(Vec2 p) const;
  // Cuts the path back until p is its head (a backtrack onto a square of the line).
  void ShrinkPath(Vec2 p);
  // Whether p is an orthogonal neighbour of the path's head.
  bool IsCorrectCell(Vec2 p) const;
  // The bar shows how much of the stored solution the path follows from its start, so
  // a line that leaves it stops the bar even while it still fills the board.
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
