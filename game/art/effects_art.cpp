// The scene's effects as the player sees them: painted over what the objects look like,
// from the effects' names, points and times alone (engine/effects.hpp), with the pen a
// backend lends.
#include "game/art/effects_art.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/scene.hpp"
#include "game/view/board_looks.hpp"
#include "game/art/looks.hpp"

namespace qm::looks {
namespace {

float EaseOut(float t) { return 1 - (1 - t) * (1 - t) * (1 - t); }
// Overshoots a little and settles, as a card pushed up into place would.
float EaseOutBack(float t) {
  const float c = 1.4f;
  const float u = t - 1;
  return 1 + (c + 1) * u * u * u + c * u * u;
}
// Effects fade in whole steps of the screen's 256 levels.
float Alpha(float a) { return static_cast<float>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255)) / 255; }
Color Rgb(int r, int g, int b, float alpha) {
  return {static_cast<float>(r) / 255, static_cast<float>(g) / 255, static_cast<float>(b) / 255, alpha};
}

// A point of the board on the screen, with the size of a cell there, in pixels.
struct OnScreen {
  Vec2 at;
  float cell = 0;
};
std::optional<OnScreen> Project(const Camera& camera, Vec3 world) {
  const auto a = camera.WorldToScreenPoint(world);
  const auto b = camera.WorldToScreenPoint(world + Vec3{1, 0, 0});
  if (!a || !b) return std::nullopt;
  return OnScreen{*a, std::hypot(b->x - a->x, b->y - a->y)};
}

bool Within(const GameObject* object, const GameObject* ancestor) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

std::string Rolled(const Effect& e, double now) {
  const double v = e.from + (e.to - e.from) * EaseOut(e.Progress(now));
  return e.text + std::to_string(static_cast<long long>(std::llround(v)));
}

// A soft glow or a ring of `size` pixels centred on a point, on whole pixels.
void Glow(EffectPen& pen, const char* picture, Color color, Vec2 centre, float size, bool additive) {
  const int side = std::max(4, static_cast<int>(std::lround(size)));
  if (side > 2048 || color.a <= 0) return;
  const float s = static_cast<float>(side);
  const std::string name = picture;
  pen.Sprite("fx " + name + ' ' + std::to_string(side),
             [name](paint::Image& im) {
               if (name == "ring")
                 PaintRing(im);
               else
                 PaintGlow(im);
             },
             color, {std::round(centre.x - s / 2), std::round(centre.y - s / 2), s, s}, additive);
}

void ListTeaching(const Scene& scene, const Effect& e, float scale, Vec2 offset, EffectPen& pen);
void ListToast(const Effect& e, double now, float scale, Vec2 offset, EffectPen& pen);

}  // namespace

float HeadShake(const Scene& scene) {
  const Effect* e = scene.effects().Find("headShake");
  if (!e) return 0;
  const double age = e->Age(scene.time());
  if (age < 0) return 0;
  // Three quick swings that die away: "no".
  return 0.12f * (1 - e->Progress(scene.time())) * static_cast<float>(std::sin(age * 2 * 3.14159265 * 12));
}

void ShapeCanvas(const Scene& scene, std::vector<CanvasNode>& nodes,
                 std::unordered_map<const GameObject*, std::string>& texts) {
  const double now = scene.time();
  for (const Effect& e : scene.effects().running()) {
    if (e.name == "panelRise") {
      for (const std::string& target : e.targets) {
        const GameObject* panel = scene.FindShown(target);
        if (!panel) continue;
        // From under the bottom edge of the screen to its place; the controls take
        // presses at their place all along.
        float top = kCanvasHeight;
        for (const CanvasNode& n : nodes)
          if (n.object == panel) top = n.rect.y;
        const float rise = (kCanvasHeight - top) * (1 - EaseOutBack(e.Progress(now)));
        for (CanvasNode& n : nodes)
          if (Within(n.object, panel)) n.rect.y += rise, n.clip.y += rise;
      }
    } else if (e.from != e.to && !e.targets.empty()) {
      if (e.Age(now) < 0) continue;
      for (const std::string& target : e.targets)
        if (const GameObject* label = scene.Find(target)) texts[label] = Rolled(e, now);
    }
  }
}

void ListBoardEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen) {
  const Camera* camera = scene.mainCamera();
  if (!camera || camera->gameObject().destroyed()) return;
  const double now = scene.time();
  for (const Effect& e : scene.effects().running()) {
    // Under the canvas, so a panel opened before the first touch (the shop) covers it.
    if (e.name == "tutorialFinger" || e.name == "tutorialRule") {
      ListTeaching(scene, e, scale, offset, pen);
      continue;
    }
    const double age = e.Age(now);
    if (age < 0) continue;
    const float t = e.Progress(now);
    if (e.name == "winLight" && !e.points.empty()) {
      // A light runs along the line from its start to the head; each cell it passes
      // flashes and settles back.
      const size_t n = e.points.size();
      const float along = t * static_cast<float>(n - 1);
      for (size_t i = 0; i < n; ++i) {
        const float passed = (along - static_cast<float>(i)) / static_cast<float>(std::max<size_t>(n - 1, 1));
        if (passed < 0) continue;
        const auto p = Project(*camera, e.points[i]);
        if (!p) continue;
        const float flash = std::max(0.0f, 1 - passed * 3);
        Glow(pen, "glow", Rgb(255, 205, 70, Alpha(0.6f * flash)), p->at, p->cell * 1.2f, false);
      }
      const size_t k = std::min(static_cast<size_t>(along), n - 1);
      const size_t k2 = std::min(k + 1, n - 1);
      const float f = along - static_cast<float>(k);
      const Vec3 at = e.points[k] + (e.points[k2] - e.points[k]) * f;
      if (const auto p = Project(*camera, at))
        Glow(pen, "glow", Rgb(255, 236, 150, Alpha(t < 1 ? 0.9f : 0)), p->at, p->cell * 1.1f, true);
    } else if (e.name == "cellPop" && !e.points.empty()) {
      // The cell just entered gives a small pop: a ring that opens and fades.
      if (const auto p = Project(*camera, e.points[0]))
        Glow(pen, "ring", Rgb(255, 255, 255, Alpha(0.8f * (1 - t))), p->at, p->cell * (0.55f + 0.5f * EaseOut(t)),
             false);
    } else if (e.name == "cutOffPulse") {
      // The cells the line can no longer reach, pulsing once in red.
      const float a = std::sin(t * 3.14159265f);
      for (const Vec3& point : e.points)
        if (const auto p = Project(*camera, point))
          Glow(pen, "glow", Rgb(255, 70, 70, Alpha(0.85f * a)), p->at, p->cell * 1.25f, false);
    }
  }
}

namespace {

void ListTeaching(const Scene& scene, const Effect& e, float scale, Vec2 offset, EffectPen& pen) {
  const float offsetX = offset.x, offsetY = offset.y;
  const double age = std::max(0.0, e.Age(scene.time()));
  // The rule, over the board, fading in.
  const float shown = static_cast<float>(std::min(1.0, age / 0.4));
  // Below the game-services buttons, above every level's cells.
  const Rect2 line{offsetX + 40 * scale, offsetY + 540 * scale, 1000 * scale, 110 * scale};
  const int size = std::max(4, static_cast<int>(std::lround(56 * scale)));
  pen.Text(e.text, size, Rgb(0, 0, 0, Alpha(0.5f * shown)), {line.x + 3 * scale, line.y + 4 * scale, line.w, line.h},
           true);
  pen.Text(e.text, size, Rgb(255, 255, 255, Alpha(shown)), line, true);
  const Camera* camera = scene.mainCamera();
  if (!camera || e.points.size() < 2) return;
  // A finger traces the way from the start, cell by cell, rests, and starts over.
  constexpr double kPerCell = 0.4, kRest = 0.8;
  const double lap = kPerCell * static_cast<double>(e.points.size() - 1) + kRest;
  const double along = std::min(std::fmod(age, lap) / kPerCell, static_cast<double>(e.points.size() - 1));
  const size_t k = std::min(static_cast<size_t>(along), e.points.size() - 2);
  const float f = static_cast<float>(along - static_cast<double>(k));
  // Smooth from cell to cell, as a finger slows at each square.
  const float eased = f * f * (3 - 2 * f);
  const Vec3 at = e.points[k] + (e.points[k + 1] - e.points[k]) * eased;
  // The trail it leaves, fading as the lap ends.
  const float fade = static_cast<float>(std::clamp((lap - std::fmod(age, lap)) / kRest, 0.0, 1.0));
  for (size_t i = 0; i <= k; ++i)
    if (const auto p = Project(*camera, e.points[i]))
      Glow(pen, "glow", Rgb(255, 230, 120, Alpha(0.55f * fade)), p->at, p->cell * 0.8f, false);
  const auto p = Project(*camera, at);
  if (!p) return;
  const float side = p->cell * 1.1f;
  // The fingertip is at the top of the picture, on the square.
  pen.Picture(board::kIconFinger, Rgb(255, 255, 255, Alpha(0.95f * shown)),
              {p->at.x - side * 0.42f, p->at.y - side * 0.08f, side, side});
}

void ListToast(const Effect& e, double now, float scale, Vec2 offset, EffectPen& pen) {
  const float offsetX = offset.x, offsetY = offset.y;
  const double age = e.Age(now);
  if (age < 0 || age > e.duration) return;
  // Down from above the top edge, a moment in view, and back up.
  constexpr double kSlide = 0.25;
  const float in = EaseOut(static_cast<float>(std::clamp(std::min(age, e.duration - age) / kSlide, 0.0, 1.0)));
  const float y = -150 + (250 + 150) * in;
  auto box = [&](float x, float yy, float w, float h) {
    return Rect2{offsetX + x * scale, offsetY + yy * scale, w * scale, h * scale};
  };
  const Rect2 card = box(140, y - 65, 800, 130);
  pen.Shadow(card, 24 * scale, scale);
  pen.Panel(Rgb(34, 30, 58, 1), card, 24 * scale);
  pen.Picture(board::kIconTrophy, Rgb(255, 255, 255, 1), box(165, y - 45, 90, 90));
  const int small = std::max(4, static_cast<int>(std::lround(28 * scale)));
  const int big = std::max(4, static_cast<int>(std::lround(46 * scale)));
  pen.Text("Achievement unlocked", small, Rgb(255, 214, 90, 1), box(270, y - 55, 650, 44), false);
  pen.Text(e.text, big, Rgb(255, 255, 255, 1), box(270, y - 12, 650, 64), true);
}

}  // namespace

void ListTopEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen) {
  const float offsetX = offset.x, offsetY = offset.y;
  const Camera* camera = scene.mainCamera();
  const double now = scene.time();
  for (const Effect& e : scene.effects().running()) {
    if (e.name == "toast") {
      ListToast(e, now, scale, offset, pen);
      continue;
    }
    if (e.name != "coinsFly" || e.Age(now) < 0 || e.points.empty() || !camera) continue;
    const auto from = Project(*camera, e.points[0]);
    if (!from) continue;
    const Vec2 to{offsetX + e.canvasTo.x * scale, offsetY + e.canvasTo.y * scale};
    // A few coins leave one after another and arc up to the counter.
    constexpr int kCoins = 6;
    const float size = 70 * scale;
    for (int i = 0; i < kCoins; ++i) {
      const float lag = 0.08f * static_cast<float>(i);
      const float u = std::clamp((e.Progress(now) - lag) / (1 - lag * 0.9f), 0.0f, 1.0f);
      if (u <= 0 || u >= 1) continue;
      const float s = EaseOut(u);
      // Through a point to the side, so each coin takes a curve of its own.
      const Vec2 bend{from->at.x + (static_cast<float>(i % 3) - 1) * 160 * scale, (from->at.y + to.y) / 2};
      const float a = (1 - s) * (1 - s), b = 2 * (1 - s) * s, c = s * s;
      const float x = a * from->at.x + b * bend.x + c * to.x, y = a * from->at.y + b * bend.y + c * to.y;
      const float shrink = 1 - 0.3f * s;
      pen.Picture(board::kIconCoin, Rgb(255, 255, 255, 1),
                  {x - size * shrink / 2, y - size * shrink / 2, size * shrink, size * shrink});
    }
  }
}

}  // namespace qm::looks
