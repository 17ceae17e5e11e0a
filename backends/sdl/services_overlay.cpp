/*
 * Turns the game-services client's current screen into panels and text, and decides whether the
 * frame's touch belongs to it. Routing and drawing each ask the scene's client afresh, so no state
 * is kept here between frames. Both work in canvas units through CanvasMapping and share one Close
 * rectangle, so the button is hit where it is drawn. ServicesOverlayRows picks row indexes, and
 * the drawing stacks them in that order.
 */
#include "backends/sdl/services_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_services.hpp"
#include "backends/sdl/scene_renderer.hpp"

namespace qm {
namespace {

constexpr Rect2 kCard = kServicesCard;
constexpr float kRowsTop = 420, kRowHeight = 100;

// Channels are clamped before the cast, since a value past 255 would not fit a Uint8; 0.5 becomes
// 127.5 and rounds to 128.
SDL_Color Sdl(float r, float g, float b, float a = 1) {
  auto c = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return {c(r), c(g), c(b), c(a)};
}

}  // namespace

Rect2 ServicesOverlayCloseRect() { return kServicesClose; }

std::vector<size_t> ServicesOverlayRows(const ServicesScreen& screen) {
  // The cast drops the fraction, so a row that would only partly fit is left out, and 30 units
  // stay free at the bottom. With the card's lower edge at 1700, (1700 - 30 - 420) / 100 = 12.5
  // gives 12 rows.
  const auto fits = static_cast<size_t>((kCard.y + kCard.h - 30 - kRowsTop) / kRowHeight);
  std::vector<size_t> shown;
  for (size_t i = 0; i < screen.rows.size() && i < fits; ++i) shown.push_back(i);
  // On a long leaderboard the player's own rank takes the last place rather than
  // falling off the card.
  if (screen.kind == ServicesScreen::Kind::Leaderboard && screen.rows.size() > fits && fits > 0) {
    // The search starts past the rows already shown, so a highlighted row among those changes
    // nothing. With room for 12 and the player at index 40, the result is 0 to 10, then 40.
    for (size_t i = fits; i < screen.rows.size(); ++i)
      if (screen.rows[i].highlighted) {
        shown.back() = i;
        break;
      }
  }
  return shown;
}

bool RouteServicesOverlay(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight) {
  GameServicesClient* client = scene.gameServices();
  if (!client || !client->Screen()) return false;
  if (touch && touch->phase == TouchPhase::Ended) {
    const Vec2 at = CanvasMapping::ForWindow(pixelWidth, pixelHeight).ToCanvas(touch->position);
    const Rect2 close = ServicesOverlayCloseRect();
    if (at.x >= close.x && at.x <= close.x + close.w && at.y >= close.y && at.y <= close.y + close.h)
      client->CloseScreen();
  }
  // Still true on the frame that closes the screen, so the same release does not also reach what
  // lies under the card.
  return true;
}

void ListServicesOverlay(SceneRenderer& r, const Scene& scene, int pixelWidth, int pixelHeight) {
  GameServicesClient* client = scene.gameServices();
  const std::optional<ServicesScreen> screen = client ? client->Screen() : std::nullopt;
  if (!screen) return;
  const CanvasMapping m = CanvasMapping::ForWindow(pixelWidth, pixelHeight);
  auto box = [&](float x, float y, float w, float h) {
    const Rect2 p = m.ToPixels({x, y, w, h});
    return SDL_FRect{p.x, p.y, p.w, p.h};
  };
  // At least 1, so a tiny window never asks for text of size 0.
  auto size = [&](float canvasUnits) { return std::max(1, static_cast<int>(std::lround(canvasUnits * m.scale))); };
  const SDL_Color white = Sdl(1, 1, 1), soft = Sdl(0.75f, 0.78f, 0.88f);

  r.ListPanel(Sdl(0, 0, 0, 0.6f), {0, 0, static_cast<float>(pixelWidth), static_cast<float>(pixelHeight)}, 0, nullptr);
  r.ListPanel(Sdl(0.11f, 0.12f, 0.2f, 0.98f), box(kCard.x, kCard.y, kCard.w, kCard.h), 40 * m.scale, nullptr);
  r.ListText(screen->title, size(62), white, box(kCard.x + 20, kCard.y + 30, 700, 110), nullptr, true);
  const Rect2 close = ServicesOverlayCloseRect();
  r.ListPanel(Sdl(0.72f, 0.25f, 0.3f), box(close.x, close.y, close.w, close.h), 24 * m.scale, nullptr);
  r.ListText("Close", size(44), white, box(close.x, close.y, close.w, close.h), nullptr);
  r.ListText(screen->subtitle, size(40), soft, box(kCard.x, kCard.y + 160, kCard.w, 70), nullptr);

  // The levels won, where the game told them (engine/effects.hpp's "cardProgress").
  std::optional<std::int32_t> won;
  if (const Effect* e = scene.effects().Find("cardProgress")) won = static_cast<std::int32_t>(e->from);
  const std::vector<size_t> shown = ServicesOverlayRows(*screen);
  for (size_t slot = 0; slot < shown.size(); ++slot) {
    const ServicesScreen::Row& row = screen->rows[shown[slot]];
    const float y = kRowsTop + kRowHeight * static_cast<float>(slot);
    const SDL_Color back = row.highlighted ? Sdl(0.2f, 0.42f, 0.3f) : Sdl(0.18f, 0.2f, 0.3f);
    r.ListPanel(back, box(90, y, 900, kRowHeight - 10), 18 * m.scale, nullptr);
    r.ListText(row.title, size(38), white, box(100, y + 4, 560, 64), nullptr, true);
    std::string detail = row.detail;
    float fill = std::clamp(row.progress, 0.0f, 1.0f);
    // Requiring levels above 0 keeps the clamp's bounds in order and avoids dividing by zero. 60
    // won of 50 shows as "50 / 50"; 26 of 50 fills 0.52 of the bar's 840 units, or 436.8.
    if (row.levels > 0 && !row.highlighted && won) {
      // "26 / 50": the levels won so far on the way to this one.
      const std::int32_t levels = std::clamp(*won, 0, row.levels);
      detail = std::to_string(levels) + " / " + std::to_string(row.levels);
      fill = static_cast<float>(levels) / static_cast<float>(row.levels);
    }
    r.ListText(detail, size(38), row.highlighted ? Sdl(1, 0.88f, 0.4f) : soft, box(660, y + 4, 320, 64), nullptr);
    r.ListPanel(Sdl(0.08f, 0.09f, 0.14f), box(120, y + 70, 840, 12), 6 * m.scale, nullptr);
    if (fill > 0) r.ListPanel(Sdl(1, 0.78f, 0.2f), box(120, y + 70, 840 * fill, 12), 6 * m.scale, nullptr);
  }
}

}  // namespace qm
