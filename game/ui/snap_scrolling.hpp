#pragma once
// SnapScrolling sits on the moving content of a horizontally scrolled strip of pages.
// While the player drags the strip it only tracks the nearest page; once the drag ends it
// glides the content, frame by frame along a smooth-step curve, onto that page.
#include <vector>

#include "engine/math.hpp"
#include "engine/scene.hpp"

namespace qm {

class RectTransform;

class SnapScrolling final : public Component {
 public:
  std::vector<GameObject*> pages;  // the pages of the strip, in order (set in the scene)
  std::vector<Vec2> pagesPosition;
  RectTransform* contentRect = nullptr;
  Vec2 contentVector{0, 0};
  int selectedPanID = 0;
  bool isScrolling = false;

  static constexpr float snapSpeed = 8;
  // Closer to its page than this (canvas units), the content counts as settled.
  static constexpr float kSettled = 0.05f;

  // Takes each page's place once, when the scene starts: pages added later are not known.
  void Start() override;
  void Update() override;
  // Called by the strip as a drag begins (true) and ends (false).
  void Scrolling(bool scroll) { isScrolling = scroll; }
};

}  // namespace qm
