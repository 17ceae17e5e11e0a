/*
 * Flattens the canvas's object tree into a list of rectangles in canvas units and answers
 * questions about presses from that list. LayoutCanvas walks the tree with parents before
 * children, so list order is drawing order, and the hit tests walk it backwards to meet the
 * topmost node first. The nodes point into the scene and own nothing, so a list must not outlive
 * the objects it was made from. CoveredBy also weighs the client overlays from CanvasCovers, which
 * lie above the whole list.
 */
#include "engine/canvas_layout.hpp"

#include <algorithm>

#include "engine/ads.hpp"
#include "engine/game_services.hpp"
#include "engine/ui.hpp"

namespace qm {

// Rectangles that do not meet get a size clamped to zero, so Empty() holds: {0,0,10,10} and
// {20,0,5,5} give x0 = 20, x1 = 10 and so a width of 0.
Rect2 Rect2::Intersect(const Rect2& o) const {
  const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  const float x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

CanvasMapping CanvasMapping::ForWindow(int pixelWidth, int pixelHeight) {
  // At least one pixel each way keeps the scale above zero, since ToCanvas divides by it.
  const float w = static_cast<float>(std::max(pixelWidth, 1)), h = static_cast<float>(std::max(pixelHeight, 1));
  CanvasMapping m;
  // The smaller ratio fits both axes. A 1080 x 2400 window gives min(1, 1.25) = 1 and an offset of
  // (0, 240), a bar above and below.
  m.scale = std::min(w / kCanvasWidth, h / kCanvasHeight);
  m.offset = {(w - kCanvasWidth * m.scale) / 2, (h - kCanvasHeight * m.scale) / 2};
  return m;
}

namespace {

Rect2 Place(const RectTransform& t, const Rect2& parent) {
  // The anchor is a fraction of the parent and the position moves the centre from there: anchor
  // (0.5, 1) with position (0, -100) on the full canvas centres the object at (540, 1820).
  const float cx = parent.x + t.anchor.x * parent.w + t.position.x;
  const float cy = parent.y + t.anchor.y * parent.h + t.position.y;
  return {cx - t.size.x / 2, cy - t.size.y / 2, t.size.x, t.size.y};
}

struct Clip {
  bool on = false;
  Rect2 rect;
  // Nested windows only ever narrow. While `on` is false the zero-sized rect must not be
  // intersected, or everything would be cut away.
  Clip Within(const Rect2& r) const { return {true, on ? rect.Intersect(r) : r}; }
};

void Visit(const GameObject& object, const Rect2& rect, const Rect2& parentRect, Clip clip, const Slider* fillOf,
           std::vector<CanvasNode>& out) {
  CanvasNode node;
  node.object = &object;
  node.rect = rect;
  node.image = object.GetComponent<Image>();
  node.text = object.GetComponent<Text>();
  node.button = object.GetComponent<Button>();
  node.fillOf = fillOf;
  if (auto* strip = object.GetComponent<ScrollStrip>()) {
    node.strip = strip;
    // The window is the parent's rectangle, so the strip itself may be larger and slide beneath
    // it. `clip` is this call's own copy, so siblings of the strip stay unclipped.
    clip = clip.Within(parentRect);
  }
  node.clipped = clip.on;
  node.clip = clip.rect;
  // Wholly outside its window: neither drawn nor hit, and neither are its children.
  if (clip.on && node.Visible().Empty() && !node.strip) return;
  // A strip's node gets here even when none of it is visible, because HitStrip finds the window
  // through it.
  out.push_back(node);

  const Slider* slider = object.GetComponent<Slider>();
  // Hidden children are left out before anything is measured, so the layout groups below close up
  // instead of leaving gaps.
  std::vector<const GameObject*> shown;
  for (const GameObject* child : object.children())
    if (!child->destroyed() && child->activeSelf() && child->GetComponent<RectTransform>()) shown.push_back(child);

  if (const auto* layout = object.GetComponent<VerticalLayout>()) {
    // Spacing is counted after each line, the last included: three lines of 40 with spacing 10
    // make 150. In a height of 120 they start at -30, so the first is dropped and the others stand
    // at 20 and 70.
    float total = 0;
    for (const GameObject* child : shown) total += child->GetComponent<RectTransform>()->size.y + layout->spacing;
    // Too many lines: the first ones scroll off the top.
    float y = rect.y + std::min(0.0f, rect.h - total);
    for (const GameObject* child : shown) {
      const auto* t = child->GetComponent<RectTransform>();
      const Rect2 r{rect.x + (rect.w - t->size.x) / 2, y, t->size.x, t->size.y};
      y += t->size.y + layout->spacing;
      // A line that starts above the top is dropped whole, not cut; the half unit absorbs float
      // rounding.
      if (r.y >= rect.y - 0.5f) Visit(*child, r, rect, clip, nullptr, out);
    }
    return;
  }
  if (const auto* row = object.GetComponent<HorizontalLayout>()) {
    // Here spacing counts only between items, and the row is centred: two of width 100 with
    // spacing 20 make 220 and start 90 into a width of 400. The empty check keeps the unsigned
    // size() - 1 from wrapping.
    float total = 0;
    for (const GameObject* child : shown) total += child->GetComponent<RectTransform>()->size.x;
    if (!shown.empty()) total += row->spacing * static_cast<float>(shown.size() - 1);
    float x = rect.x + (rect.w - total) / 2;
    for (const GameObject* child : shown) {
      const auto* t = child->GetComponent<RectTransform>();
      Visit(*child, {x, rect.y + (rect.h - t->size.y) / 2, t->size.x, t->size.y}, rect, clip, nullptr, out);
      x += t->size.x + row->spacing;
    }
    return;
  }
  // Only children placed by their own anchors are marked as a slider's fill; the layout groups
  // above pass null.
  for (const GameObject* child : shown)
    Visit(*child, Place(*child->GetComponent<RectTransform>(), rect), rect, clip, slider, out);
}

bool Covers(const CanvasNode& n) {
  // An invisible rectangle (a layout group, a fully transparent image) lets presses through.
  return n.image && n.image->color.a > 0.01f && !n.image->backdrop;
}

}  // namespace

std::vector<CanvasNode> LayoutCanvas(const Scene& scene) {
  std::vector<CanvasNode> out;
  const GameObject* canvas = scene.Find("Canvas");
  if (!canvas || canvas->destroyed() || !canvas->activeInHierarchy()) return out;
  const auto* t = canvas->GetComponent<RectTransform>();
  if (!t) return out;
  const Rect2 screen{0, 0, kCanvasWidth, kCanvasHeight};
  Visit(*canvas, Place(*t, screen), screen, {}, nullptr, out);
  return out;
}

const CanvasNode* TopmostAt(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint) {
  // A button takes the press even without a visible image. The result points into `nodes`, so it
  // lasts only as long as that vector is unchanged.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (!it->Visible().Contains(canvasPoint)) continue;
    if (it->button || Covers(*it)) return &*it;
  }
  return nullptr;
}

const Button* HitButton(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint) {
  const CanvasNode* top = TopmostAt(nodes, canvasPoint);
  if (!top) return nullptr;
  // The nearest button upwards decides alone: if it is not interactable, the press is not passed
  // on to a button further out.
  for (const GameObject* o = top->object; o; o = o->parent())
    if (const Button* b = o->GetComponent<Button>()) return b->interactable ? b : nullptr;
  return nullptr;
}

std::optional<Vec2> PressPoint(const std::vector<CanvasNode>& nodes, const GameObject& control) {
  for (const CanvasNode& node : nodes)
    if (node.object == &control) {
      const Rect2 r = node.Visible();
      if (r.Empty()) return std::nullopt;
      return Vec2{r.x + r.w / 2, r.y + r.h / 2};
    }
  return std::nullopt;
}

const GameObject& CoveringPart(const GameObject& cover, const GameObject& control) {
  auto holds = [&control](const GameObject* o) {
    for (const GameObject* c = &control; c; c = c->parent())
      if (c == o) return true;
    return false;
  };
  // Climbs until the next parent would also hold the control. For a tile in a shop panel over a
  // menu button, both under Canvas, it stops at the shop panel.
  const GameObject* part = &cover;
  while (part->parent() && !holds(part->parent())) part = part->parent();
  return *part;
}

const CanvasNode* HitStrip(const std::vector<CanvasNode>& nodes, Vec2 canvasPoint) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    // The window is tested rather than the strip's rectangle, so gaps and ends of the strip can be
    // dragged too. A point outside this window may still lie in that of a strip further down.
    if (it->strip) {
      if (it->clip.Contains(canvasPoint)) return &*it;
      continue;
    }
    // Pages and items of a strip lie under its window; anything else shown above it
    // (a panel opened over the shop) takes the point.
    if (it->clipped || !it->Visible().Contains(canvasPoint)) continue;
    if (Covers(*it) || it->button) return nullptr;
  }
  return nullptr;
}

std::vector<CanvasCover> CanvasCovers(const Scene& scene) {
  std::vector<CanvasCover> covers;
  if (const GameServicesClient* client = scene.gameServices(); client && client->Screen())
    covers.push_back({"servicesScreen", {0, 0, kCanvasWidth, kCanvasHeight}, {{"CloseScreen", kServicesClose}}});
  // A shown ad is painted over everything, the services screen included, and takes every
  // press; its close control is the ad client's own.
  if (const AdsClient* ads = scene.ads(); ads && ads->overlay())
    covers.push_back({std::string(kAdOverlayCover), {0, 0, kCanvasWidth, kCanvasHeight}, {}});
  return covers;
}

std::optional<std::string> CoveredBy(const std::vector<CanvasNode>& nodes, const std::vector<CanvasCover>& covers,
                                     const Button& control) {
  const GameObject& object = control.gameObject();
  if (!object.activeInHierarchy()) return std::nullopt;
  const std::optional<Vec2> at = PressPoint(nodes, object);
  if (!at) return std::nullopt;
  // Overlays come first since they take presses before the canvas does; scanning from the back
  // finds the uppermost one.
  for (auto it = covers.rbegin(); it != covers.rend(); ++it)
    if (it->rect.Contains(*at)) return it->name;
  const CanvasNode* top = TopmostAt(nodes, *at);
  // The HitButton test accepts a picture or label lying on the control, whose press climbs to the
  // control itself.
  if (!top || top->object == &object || HitButton(nodes, *at) == &control) return std::string();
  return CoveringPart(*top->object, object).name;
}

}  // namespace qm
