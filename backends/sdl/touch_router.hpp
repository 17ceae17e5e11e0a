#pragma once
// Decides where each frame's touch goes. A touch that begins on a shown control of the
// canvas belongs to that control for its whole life: the board never sees it, and the
// control is pressed when the touch is released over it (sliding off lets the player
// change their mind, as on any phone). A touch that begins inside a scrolled strip's
// window and travels more than a few pixels drags the strip instead, even when it began
// on one of the strip's controls, which is then not pressed. Every other touch goes to
// the scene's input in screen pixels, the same pixels the main camera projects to.
#include <memory>
#include <optional>

#include "engine/scene.hpp"

namespace qm {

class Button;
class ScrollStrip;

// Sets the main camera's screen to the drawable size, so touches and drawing agree.
void FitCameraToScreen(Scene& scene, int pixelWidth, int pixelHeight);

class TouchRouter {
 public:
  // Call once per frame, after FitCameraToScreen and before the frame's Tick.
  void Route(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight);
  // The mouse wheel turned over a pixel: a strip there moves `pages` pages on (negative:
  // back), gliding there as it would after a swipe.
  void Wheel(Scene& scene, Vec2 pixel, int pages, int pixelWidth, int pixelHeight);
  // The control held down with the pointer over it (drawn pressed), or null.
  const GameObject* pressedControl() const;
  bool dragging() const { return dragging_; }

 private:
  void EndDrag(bool flick);

  std::weak_ptr<Button> captured_;
  bool over_ = false;                 // the captured touch is over its control
  bool toBoard_ = false;              // the current touch goes to the scene
  std::weak_ptr<ScrollStrip> strip_;  // the strip the current touch began in
  bool dragging_ = false;
  Vec2 downAt_{};     // where the touch began, in pixels
  float startX_ = 0;  // the strip content's x then, in canvas units
  float travel_ = 0;  // of the drag so far, in canvas units
};

}  // namespace qm
