/*
 * Gives each touch one owner when it begins, a button or the board, and keeps that owner until it
 * ends. Route carries the choice between frames in captured_ and toBoard_, while over_ drives both
 * the pressed look and the final press. Buttons are found through the same canvas layout and
 * mapping that drawing uses.
 */
#include "platform/sdl/touch_router.hpp"

#include "platform/sdl/canvas_layout.hpp"
#include "platform/ui.hpp"

namespace qm {

void FitCameraToScreen(Scene& scene, int pixelWidth, int pixelHeight) {
  if (Camera* camera = scene.mainCamera()) {
    // A size of zero or less becomes 1, so the camera never gets an empty screen.
    camera->pixelWidth = pixelWidth > 0 ? pixelWidth : 1;
    camera->pixelHeight = pixelHeight > 0 ? pixelHeight : 1;
  }
}

namespace {

const Button* ButtonAt(const Scene& scene, Vec2 pixel, int pixelWidth, int pixelHeight) {
  const CanvasMapping mapping = CanvasMapping::ForWindow(pixelWidth, pixelHeight);
  return HitButton(LayoutCanvas(scene), mapping.ToCanvas(pixel));
}

}  // namespace

void TouchRouter::Route(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight) {
  // Last frame's touch is cleared first, so one held by a button leaves the scene with none.
  scene.input().SetTouches({});
  if (!touch) {
    captured_.reset();
    toBoard_ = over_ = false;
    return;
  }
  if (touch->phase == TouchPhase::Began) {
    captured_.reset();
    toBoard_ = over_ = false;
    if (const Button* b = ButtonAt(scene, touch->position, pixelWidth, pixelHeight)) {
      captured_ = b->gameObject().GetComponentShared<Button>();
      over_ = true;
      return;
    }
    toBoard_ = true;
  }
  if (toBoard_) {
    scene.input().SetTouches({*touch});
    if (touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Canceled) toBoard_ = false;
    return;
  }
  const std::shared_ptr<Button> held = captured_.lock();
  if (!held) return;  // its control went away (a scene load): the touch is spent
  over_ = ButtonAt(scene, touch->position, pixelWidth, pixelHeight) == held.get();
  if (touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Canceled) {
    // The router is reset before Press runs, and held keeps the button alive during the call.
    captured_.reset();
    const bool press = over_ && touch->phase == TouchPhase::Ended;
    over_ = false;
    if (press) held->Press();
  }
}

const GameObject* TouchRouter::pressedControl() const {
  const std::shared_ptr<Button> held = captured_.lock();
  return held && over_ ? &held->gameObject() : nullptr;
}

}  // namespace qm
