#include "backends/sdl/touch_router.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/canvas_layout.hpp"
#include "engine/ui.hpp"

namespace qm {

void FitCameraToScreen(Scene& scene, int pixelWidth, int pixelHeight) {
  if (Camera* camera = scene.mainCamera()) {
    camera->pixelWidth = pixelWidth > 0 ? pixelWidth : 1;
    camera->pixelHeight = pixelHeight > 0 ? pixelHeight : 1;
  }
}

namespace {

// The content x at which each page of a strip is in its window, in page order.
std::vector<float> PageStops(const GameObject& strip) {
  std::vector<float> stops;
  for (const GameObject* page : strip.children())
    if (const auto* t = page->GetComponent<RectTransform>(); t && !page->destroyed()) stops.push_back(-t->position.x);
  return stops;
}

float PageWidth(const std::vector<float>& stops, const RectTransform& content) {
  return stops.size() > 1 ? std::fabs(stops.back() - stops.front()) / static_cast<float>(stops.size() - 1)
                          : content.size.x;
}

// Moves the content to within a little less than half a page of page `target`, so the
// strip's pager glides the rest of the way to it.
void HeadFor(RectTransform& content, const std::vector<float>& stops, size_t target) {
  const float half = PageWidth(stops, content) * 0.45f;
  const float at = stops[target];
  content.position.x = at + std::clamp(content.position.x - at, -half, half);
}

size_t Nearest(const std::vector<float>& stops, float x) {
  size_t best = 0;
  for (size_t i = 1; i < stops.size(); ++i)
    if (std::fabs(stops[i] - x) < std::fabs(stops[best] - x)) best = i;
  return best;
}

}  // namespace

void TouchRouter::EndDrag(bool flick) {
  const std::shared_ptr<ScrollStrip> strip = strip_.lock();
  strip_.reset();
  if (!dragging_) return;
  dragging_ = false;
  if (!strip) return;
  auto* content = strip->gameObject().GetComponent<RectTransform>();
  const std::vector<float> stops = PageStops(strip->gameObject());
  // A short, decided swipe turns the page, as on a phone; a hesitant one falls back.
  if (flick && content && !stops.empty()) {
    const size_t from = Nearest(stops, startX_), now = Nearest(stops, content->position.x);
    if (now == from && std::fabs(travel_) >= PageWidth(stops, *content) * 0.2f) {
      // The content moved the way the next page lies: that page comes in.
      const bool forward = stops.size() > 1 && (travel_ < 0) == (stops[1] < stops[0]);
      if (forward && from + 1 < stops.size()) HeadFor(*content, stops, from + 1);
      if (!forward && from > 0) HeadFor(*content, stops, from - 1);
    }
  }
  if (strip->onScrolling) strip->onScrolling(false);
}

void TouchRouter::Route(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight) {
  scene.input().SetTouches({});
  const CanvasMapping mapping = CanvasMapping::ForWindow(pixelWidth, pixelHeight);
  // A strip that went away mid-drag (the shop closed) lets go of the touch.
  if (const auto strip = strip_.lock(); dragging_ && (!strip || !strip->gameObject().activeInHierarchy()))
    EndDrag(false);
  if (!touch) {
    EndDrag(false);
    captured_.reset();
    toBoard_ = over_ = false;
    return;
  }
  const bool ends = touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Canceled;
  if (touch->phase == TouchPhase::Began) {
    EndDrag(false);
    captured_.reset();
    toBoard_ = over_ = false;
    const std::vector<CanvasNode> nodes = LayoutCanvas(scene);
    const Vec2 at = mapping.ToCanvas(touch->position);
    bool inStrip = false;
    if (const CanvasNode* s = HitStrip(nodes, at)) {
      strip_ = s->object->GetComponentShared<ScrollStrip>();
      downAt_ = touch->position;
      startX_ = s->object->GetComponent<RectTransform>()->position.x;
      travel_ = 0;
      inStrip = true;
    }
    if (const Button* b = HitButton(nodes, at)) {
      captured_ = b->gameObject().GetComponentShared<Button>();
      over_ = true;
      return;
    }
    // A press on a panel stays on the panel: only what no panel covers reaches the board.
    toBoard_ = !inStrip && !TopmostAt(nodes, at);
  }
  if (toBoard_) {
    scene.input().SetTouches({*touch});
    if (ends) toBoard_ = false;
    return;
  }

  if (const std::shared_ptr<ScrollStrip> strip = strip_.lock()) {
    // More than a few pixels of travel make the touch a drag of the strip.
    const float threshold = std::max(6.0f, 0.012f * static_cast<float>(std::min(pixelWidth, pixelHeight)));
    const float dx = touch->position.x - downAt_.x, dy = touch->position.y - downAt_.y;
    if (!dragging_ && std::hypot(dx, dy) > threshold) {
      dragging_ = true;
      captured_.reset();
      over_ = false;
      if (strip->onScrolling) strip->onScrolling(true);
    }
    if (dragging_) {
      if (auto* content = strip->gameObject().GetComponent<RectTransform>()) {
        travel_ = dx / mapping.scale;
        float x = startX_ + travel_;
        // Past the first or the last page the strip follows the finger only reluctantly.
        const std::vector<float> stops = PageStops(strip->gameObject());
        if (!stops.empty()) {
          const auto [lo, hi] = std::minmax_element(stops.begin(), stops.end());
          if (x > *hi) x = *hi + (x - *hi) * 0.3f;
          if (x < *lo) x = *lo + (x - *lo) * 0.3f;
        }
        content->position.x = x;
      }
      if (ends) EndDrag(touch->phase == TouchPhase::Ended);
      return;
    }
    if (ends) strip_.reset();
  }

  const std::shared_ptr<Button> held = captured_.lock();
  if (!held) return;  // its control went away (a scene load): the touch is spent
  over_ = HitButton(LayoutCanvas(scene), mapping.ToCanvas(touch->position)) == held.get();
  if (ends) {
    captured_.reset();
    const bool press = over_ && touch->phase == TouchPhase::Ended;
    over_ = false;
    if (press) held->Press();
  }
}

void TouchRouter::Wheel(Scene& scene, Vec2 pixel, int pages, int pixelWidth, int pixelHeight) {
  if (pages == 0 || dragging_) return;
  const CanvasMapping mapping = CanvasMapping::ForWindow(pixelWidth, pixelHeight);
  const std::vector<CanvasNode> nodes = LayoutCanvas(scene);
  const CanvasNode* node = HitStrip(nodes, mapping.ToCanvas(pixel));
  if (!node) return;
  auto* content = node->object->GetComponent<RectTransform>();
  const std::vector<float> stops = PageStops(*node->object);
  if (!content || stops.empty()) return;
  const long now = static_cast<long>(Nearest(stops, content->position.x));
  const long target = std::clamp(now + pages, 0L, static_cast<long>(stops.size()) - 1);
  HeadFor(*content, stops, static_cast<size_t>(target));
}

const GameObject* TouchRouter::pressedControl() const {
  const std::shared_ptr<Button> held = captured_.lock();
  return held && over_ ? &held->gameObject() : nullptr;
}

}  // namespace qm
