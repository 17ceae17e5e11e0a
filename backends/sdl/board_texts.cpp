// Texts lying on the board (BoardText), drawn over the board's pictures and under the
// canvas. Kept apart from the board's pictures: a text is rendered by the font library
// at its size on the screen, not painted as a picture.
#include <algorithm>
#include <cmath>

#include "backends/sdl/scene_renderer.hpp"
#include "engine/ui.hpp"

namespace qm {

void SceneRenderer::ListBoardTexts(const Scene& scene) {
  const Camera* camera = scene.mainCamera();
  if (!camera || camera->gameObject().destroyed()) return;
  const float width = static_cast<float>(camera->pixelWidth), height = static_cast<float>(camera->pixelHeight);
  // Found through the scene's index rather than by asking every object, which late in a
  // session are mostly the debug log's lines.
  for (const BoardText* label : scene.FindAll<BoardText>()) {
    const GameObject& o = label->gameObject();
    if (label->text.empty() || label->color.a <= 0 || !o.activeInHierarchy()) continue;
    const auto at = camera->WorldToScreenPoint(o.position);
    const auto above = camera->WorldToScreenPoint(o.position + Vec3{0, 0, label->height});
    if (!at || !above) continue;
    const float size = std::hypot(above->x - at->x, above->y - at->y);
    if (size < kSmallestBoardTextPixels || size > 512) continue;  // unreadable, or one letter would fill the screen
    const float w = size * 12;
    if (at->x + w / 2 < 0 || at->x - w / 2 > width || at->y + size < 0 || at->y - size > height) continue;
    auto channel = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const SDL_Color color{channel(label->color.r), channel(label->color.g), channel(label->color.b),
                          channel(label->color.a)};
    ListText(label->text, static_cast<int>(std::lround(size)), color, {at->x - w / 2, at->y - size / 2, w, size},
             nullptr);
  }
}

}  // namespace qm
