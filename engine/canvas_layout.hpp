#pragma once
// Where the canvas's UI objects land on the screen, and which of them takes a press. The
// canvas is laid out in reference pixels of a 1080 x 1920 portrait screen and scaled
// uniformly into the window, centred, so a window of another shape gets bars rather than
// stretched controls. Engine-neutral: the window's mouse and fingers and the scenario
// runner's taps all go through the one hit test here.
#include <optional>
#include <string>
#include <vector>

#include "engine/math.hpp"
#include "engine/scene.hpp"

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

// What takes a press at a canvas point: the topmost shown node there that is a control
// or covers what lies under it (a shown image: a panel over the menu takes the press
// from the controls below; the full-screen background never does). Null: the press
// reaches the board.
const CanvasNode* TopmostAt(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint);

// The control a press at a canvas point goes to: that of the topmost node there, or of
// the nearest control it lies in (a picture on a control presses the control); null
// when that control is not interactable or a panel covers the point.
const Button* HitButton(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint);

// Where a press on a control lands: the centre of its shown area, or nullopt when none
// of it is shown (hidden, or scrolled out of its strip's window).
std::optional<Vec2> PressPoint(const std::vector<CanvasNode>& nodes, const GameObject& control);

// The object named as what covers `control` when `cover` takes its press: the
// outermost part of the cover that does not hold the control too (the shop panel rather
// than a tile inside it).
const GameObject& CoveringPart(const GameObject& cover, const GameObject& control);

// The scrolled strip whose window holds a canvas point, unless something shown above
// the strip covers the point; with its node.
const CanvasNode* HitStrip(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint);

// Something a client draws over the whole canvas that takes every press while it is up
// (the game-services client's screen), with the few controls of its own it answers to.
struct CanvasCover {
  std::string name;  // as `tap` and `dump controls` name what covers a control
  Rect2 rect;        // canvas units
  struct Control {
    std::string operation;
    Rect2 rect;
  };
  std::vector<Control> controls;
};

// What lies over the canvas now, bottom first. The window routes its presses to these
// before the canvas sees them; the scenario runner's taps and `dump controls` ask here, so
// both see the same covering. A new overlay of a client is one more entry.
std::vector<CanvasCover> CanvasCovers(const Scene& scene);
// The name of the shown ad's cover.
inline constexpr std::string_view kAdOverlayCover = "adOverlay";

// The game-services screen's card and its Close control, in canvas units.
inline constexpr Rect2 kServicesCard{50, 150, 980, 1620};
inline constexpr Rect2 kServicesClose{kServicesCard.x + kServicesCard.w - 250, kServicesCard.y + 24, 220, 132};

// Who takes a press on the centre of a shown control: nullopt when it is not shown at
// all; an empty name when the control itself takes it; otherwise the name of what covers
// it (a cover, or the outermost part of the canvas's panel over it).
std::optional<std::string> CoveredBy(const std::vector<CanvasNode>& nodes, const std::vector<CanvasCover>& covers,
                                     const Button& control);

}  // namespace qm
