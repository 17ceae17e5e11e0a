#include "game/ui/snap_scrolling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ui.hpp"

namespace qm {

void SnapScrolling::Start() {
  contentRect = gameObject().GetComponent<RectTransform>();
  pagesPosition.assign(pages.size(), {});
  for (size_t i = 0; i < pages.size(); ++i)
    if (const auto* rect = pages[i] ? pages[i]->GetComponent<RectTransform>() : nullptr)
      pagesPosition[i] = {-rect->position.x, -rect->position.y};
}

void SnapScrolling::Update() {
  // A strip without pages has nowhere to glide to; leave it where it is.
  if (!contentRect || pagesPosition.empty()) return;
  const float x = contentRect->position.x;
  float best = std::numeric_limits<float>::max();
  for (size_t j = 0; j < pagesPosition.size(); ++j) {
    const float d = std::fabs(x - pagesPosition[j].x);
    if (d < best) {
      best = d;
      selectedPanID = static_cast<int>(j);
    }
  }
  if (isScrolling) return;
  const float b = pagesPosition[static_cast<size_t>(selectedPanID)].x;
  const float t = std::clamp(snapSpeed * scene().deltaTime(), 0.0f, 1.0f);
  const float s = 3 * t * t - 2 * t * t * t;
  contentVector.x = x + (b - x) * s;
  contentRect->position = {contentVector.x, contentVector.y};
  // The glide never quite arrives; once it is within a tenth of a pixel of the page
  // nobody can see it move, and the screen may rest.
  if (std::fabs(b - contentVector.x) > kSettled) scene().KeepFramesComing();
}

}  // namespace qm
