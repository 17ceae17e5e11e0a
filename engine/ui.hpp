#pragma once
// UI elements of the scene's canvas. A UI object is a game object with a RectTransform
// and any of the elements below; showing and hiding it is its active switch. Layout is
// in reference pixels of a 1080 x 1920 portrait canvas that the renderer scales.
#include <functional>
#include <string>

#include "engine/math.hpp"
#include "engine/scene.hpp"

namespace qm {

class RectTransform final : public CloneableComponent<RectTransform> {
 public:
  Vec2 anchor{0.5f, 0.5f};  // point of the parent's rectangle (0..1, top-left origin)
  Vec2 position{0, 0};      // offset of this rectangle's centre from the anchor
  Vec2 size{100, 100};
};

class Text final : public CloneableComponent<Text> {
 public:
  std::string text;
  int fontSize = 48;
  Color color{1, 1, 1, 1};
  // Titles and numbers wear the bolder display face; everything else the body face.
  bool display = false;
};

class Image final : public CloneableComponent<Image> {
 public:
  std::string picture;  // name of a picture of the app; empty: a plain rectangle
  // Which of the game art's painters draws `picture` (engine/art.hpp); empty: the art's
  // own named pictures. What a name means is the art's alone.
  std::string painter;
  // The window's backdrop: drawn under the board, across the whole window (the bars
  // beside a canvas of another shape too), and never taking a press.
  bool backdrop = false;
  Color color{1, 1, 1, 1};
};

class Slider final : public CloneableComponent<Slider> {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value() const { return value_; }
  // Clamped to [minValue, maxValue], as a slider control does.
  void SetValue(float v) { value_ = v < minValue ? minValue : (v > maxValue ? maxValue : v); }

 private:
  float value_ = 0;
};

// Stacks the children of its object from the top of its rectangle, each at its own
// height plus spacing, in child order, ignoring their anchors and offsets; when they do
// not all fit, the last ones are kept in view (a log shows its newest lines).
class VerticalLayout final : public CloneableComponent<VerticalLayout> {
 public:
  float spacing = 4;
};

// Lays the shown children of its object side by side, centred in its rectangle as one
// row with `spacing` between them, each centred on the row's middle height, ignoring
// their anchors and offsets: hiding one closes the gap it leaves.
class HorizontalLayout final : public CloneableComponent<HorizontalLayout> {
 public:
  float spacing = 0;
};

// A row of pages the player scrolls sideways. Its object is the moving content (the
// pages are its children) and its parent's rectangle is the window onto them: only what
// lies inside that window is shown or can be pressed. The backend moves the content's
// RectTransform with the finger or the mouse wheel and calls onScrolling(true) as a drag
// begins and onScrolling(false) as it ends; where the content settles is the game's
// business.
class ScrollStrip final : public CloneableComponent<ScrollStrip> {
 public:
  std::function<void(bool scrolling)> onScrolling;
};

// A control that calls one operation of the game when pressed. `operation` names it
// (the scenario runner presses controls by that name), `item` tells apart controls of
// one operation that act on different items.
class Button final : public CloneableComponent<Button> {
 public:
  std::string operation;
  std::string item;
  bool interactable = true;
  std::function<void()> onClick;
  // The operation runs in the control's own scene, whichever scene was current before.
  void Press() const {
    if (!interactable || !onClick) return;
    const Scene::Driving driving(gameObject().scene());
    gameObject().scene().PlayCue("button");
    onClick();
  }
};

// A board text drawn under this many pixels tall could not be read, and is left out.
inline constexpr float kSmallestBoardTextPixels = 6;

// A text lying flat on the board at its object's position, as a printed label would,
// seen through the main camera like the cells; `height` is the height of its letters in
// world units. Too small on the screen to read, it is not drawn.
class BoardText final : public CloneableComponent<BoardText> {
 public:
  std::string text;
  float height = 1;
  Color color{1, 1, 1, 1};
};

}  // namespace qm
