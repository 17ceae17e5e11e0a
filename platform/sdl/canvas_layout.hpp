#pragma once
// Where the canvas's UI objects land on the screen. The canvas is laid out in reference
// pixels of a 1080 x 1920 portrait screen and scaled uniformly into the window, centred,
// so a window of another shape gets bars rather than stretched controls. Kept free of
// SDL so the hit testing that decides where a touch goes is tested on its own.
#include <vector>

#include "platform/math.hpp"
#include "platform/scene.hpp"

namespace qm {

class Button;
class Image;
class RectTransform;
class Slider;
class Text;

inline constexpr float kCanvasWidth = 1080;
inline constexpr float kCanvasHeight = 1920;

class ScrollStrip;

struct Rect2 {
  float x = 0, y = 0, w = 0, h = 0;  // top-left corner and size
  bool Contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  Rect2 Intersect(const Rect2& o) const;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// The uniform scale and offset from canvas units to window pixels.
struct CanvasMapping {
  float scale = 1;
  Vec2 offset{0, 0};

  static CanvasMapping ForWindow(int pixelWidth, int pixelHeight);
  Vec2 ToCanvas(Vec2 pixel) const { return {(pixel.x - offset.x) / scale, (pixel.y - offset.y) / scale}; }
  Rect2 ToPixels(const Rect2& r) const {
    return {offset.x + r.x * scale, offset.y + r.y * scale, r.w * scale, r.h * scale};
  }
};

// One shown UI object with its rectangle in canvas units, in drawing order (a parent
// before its children, siblings in child order), so the last one at a point is on top.
struct CanvasNode {
  const GameObject* object = nullptr;
  Rect2 rect;
  const Image* image = nullptr;
  const Text* text = nullptr;
  const Button* button = nullptr;
  // The slider this object fills (it is a child of a slider's object), or null.
  const Slider* fillOf = nullptr;
  // Inside a scrolled strip only the part within the strip's window shows: the node is
  // drawn and hit only within `clip`.
  bool clipped = false;
  Rect2 clip;
  // On the strip's own node: the strip, and its window is `clip`.
  ScrollStrip* strip = nullptr;
  // The shown area: its rectangle, cut to its clip.
  Rect2 Visible() const { return clipped ? rect.Intersect(clip) : rect; }
};

// Every object under the root "Canvas" that is active in hierarchy.
std::vector<CanvasNode> LayoutCanvas(const Scene& scene);

// The shown, interactable button under a canvas point, or null. A shown image above a
// button covers it (a panel over the menu takes the press from the controls below);
// the full-screen background never does.
const Button* HitButton(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint);

// The scrolled strip whose window holds a canvas point, unless something shown above
// the strip covers the point; with its node.
const CanvasNode* HitStrip(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint);

inline constexpr const char* kBackgroundImageName = "BackgroundCanvasImage";

}  // namespace qm
