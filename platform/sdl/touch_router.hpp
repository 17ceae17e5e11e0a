#pragma once
// Decides where each frame's touch goes. A touch that begins on a shown control of the
// canvas belongs to that control for its whole life: the board never sees it, and the
// control is pressed when the touch is released over it (sliding off lets the player
// change their mind, as on any phone). Every other touch goes to the scene's input in
// screen pixels, the same pixels the main camera projects to.
#include <memory>
#include <optional>

#include "platform/scene.hpp"

namespace qm {

class Button;

// Sets the main camera's screen to the drawable size, so touches and drawing agree.
void FitCameraToScreen(Scene& scene, int pixelWidth, int pixelHeight);

class TouchRouter {
 public:
  // Call once per frame, after FitCameraToScreen and before the frame's Tick.
  void Route(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight);
  // The control held down with the pointer over it (drawn pressed), or null.
  const GameObject* pressedControl() const;

 private:
  std::weak_ptr<Button> captured_;
  bool over_ = false;     // the captured touch is over its control
  bool toBoard_ = false;  // the current touch goes to the scene
};

}  // namespace qm
