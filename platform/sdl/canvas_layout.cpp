/*
 * Turns the scene's canvas tree into a flat list of rectangles and finds the button under a point.
 * LayoutCanvas places the root in the 1080 x 1920 reference area, Visit walks down adding each
 * object before its children, and HitButton reads the list backwards, so its order decides what is
 * on top.
 */
#include "platform/sdl/canvas_layout.hpp"

#include <algorithm>

#include "platform/ui.hpp"

namespace qm {

// A 1080 x 1080 window gives scale 0.5625 and a bar of 236.25 pixels at each side. The minimum
// size of 1 keeps the scale above zero, since ToCanvas divides by it.
CanvasMapping CanvasMapping::ForWindow(int pixelWidth, int pixelHeight) {
  const float w = static_cast<float>(std::max(pixelWidth, 1)), h = static_cast<float>(std::max(pixelHeight, 1));
  CanvasMapping m;
  m.scale = std::min(w / kCanvasWidth, h / kCanvasHeight);
  m.offset = {(w - kCanvasWidth * m.scale) / 2, (h - kCanvasHeight * m.scale) / 2};
  return m;
}

namespace {

Rect2 Place(const RectTransform& t, const Rect2& parent) {
  // The anchor is a fraction of the parent, and position leads from there to the centre, not the
  // corner.
  const float cx = parent.x + t.anchor.x * parent.w + t.position.x;
  const float cy = parent.y + t.anchor.y * parent.h + t.position.y;
  return {cx - t.size.x / 2, cy - t.size.y / 2, t.size.x, t.size.y};
}

void Visit(const GameObject& object, const Rect2& rect, const Slider* fillOf, std::vector<CanvasNode>& out) {
  CanvasNode node;
  node.object = &object;
  node.rect = rect;
  node.image = object.GetComponent<Image>();
  node.text = object.GetComponent<Text>();
  node.button = object.GetComponent<Button>();
  node.fillOf = fillOf;
  out.push_back(node);

  const Slider* slider = object.GetComponent<Slider>();
  std::vector<const GameObject*> shown;
  for (const GameObject* child : object.children())
    if (!child->destroyed() && child->activeSelf() && child->GetComponent<RectTransform>()) shown.push_back(child);

  if (const auto* layout = object.GetComponent<VerticalLayout>()) {
    // Spacing counts after the last line too. Three lines of 40 with spacing 10 make 150; in a
    // height of 100 they start 50 above the top, so the first is dropped and the second begins at
    // the top edge.
    float total = 0;
    for (const GameObject* child : shown) total += child->GetComponent<RectTransform>()->size.y + layout->spacing;
    // Too many lines: the first ones scroll off the top.
    float y = rect.y + std::min(0.0f, rect.h - total);
    for (const GameObject* child : shown) {
      const auto* t = child->GetComponent<RectTransform>();
      const Rect2 r{rect.x + (rect.w - t->size.x) / 2, y, t->size.x, t->size.y};
      y += t->size.y + layout->spacing;
      if (r.y >= rect.y - 0.5f) Visit(*child, r, nullptr, out);
    }
    return;
  }
  for (const GameObject* child : shown)
    Visit(*child, Place(*child->GetComponent<RectTransform>(), rect), slider, out);
}

}  // namespace

std::vector<CanvasNode> LayoutCanvas(const Scene& scene) {
  std::vector<CanvasNode> out;
  const GameObject* canvas = scene.Find("Canvas");
  if (!canvas || canvas->destroyed() || !canvas->activeInHierarchy()) return out;
  const auto* t = canvas->GetComponent<RectTransform>();
  if (!t) return out;
  Visit(*canvas, Place(*t, {0, 0, kCanvasWidth, kCanvasHeight}), nullptr, out);
  return out;
}

const Button* HitButton(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (!it->rect.Contains(canvasPoint)) continue;
    // A disabled button still stops the search, so it shields what lies beneath.
    if (it->button) return it->button->interactable ? it->button : nullptr;
    // An invisible rectangle (a layout group, a fully transparent image) lets presses through.
    if (it->image && it->image->color.a > 0.01f && it->object->name != kBackgroundImageName) return nullptr;
  }
  return nullptr;
}

}  // namespace qm
