// The background pictures, painted by code. Each is designed on a 9 x 16 portrait frame
// (x across, y down, in those units) and cropped to the shape it is shown at. The broad
// parts (skies, hills, water) are painted at a reduced size and smoothly enlarged, which
// keeps a full-screen picture quick to make at start-up; the small sharp parts (stars,
// blossoms, glints) are then painted at full size on top.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <functional>
#include <vector>

#include "game/art/looks.hpp"

namespace qm::looks {
namespace {

using paint::Box;
using paint::Capsule;
using paint::Circle;
using paint::Ellipse;
using paint::Fbm;
using paint::Hash01;
using paint::Mix;
using paint::Noise;
using paint::Painter;
using paint::Rgb;
using paint::Shade;
using paint::Shape;
using paint::Turned;
using paint::Union;
using paint::WithAlpha;

constexpr float kW = 9, kH = 16;

struct Stop {
  float at;
  Color color;
};

Color Gradient(const std::vector<Stop>& stops, float at) {
  if (at <= stops.front().at) return stops.front().color;
  for (size_t i = 1; i < stops.size(); ++i)
    if (at <= stops[i].at) {
      const float t = (at - stops[i - 1].at) / std::max(stops[i].at - stops[i - 1].at, 1e-6f);
      return Mix(stops[i - 1].color, stops[i].color, t * t * (3 - 2 * t));
    }
  return stops.back().color;
}

// Everything below a ridge line y = ridge(x), with an edge a pixel wide.
Shape Below(std::function<float(float)> ridge, float top) {
  return {[ridge = std::move(ridge)](Vec2 p) { return ridge(p.x) - p.y; }, {-1, top}, {kW + 1, kH + 1}};
}

struct Frame {
  Vec2 min, max;
};

// The part of the portrait frame an image of this shape shows: all of it across and a
// centred band of it for a wider image, all of it down and a centred band across for a
// narrower one.
Frame Crop(int width, int height) {
  const float a = static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
  if (a < kW / kH) {
    const float half = kH * a / 2;
    return {{kW / 2 - half, 0}, {kW / 2 + half, kH}};
  }
  const float half = kW / a / 2;
  return {{0, kH / 2 - half}, {kW, kH / 2 + half}};
}

struct Layers {
  std::function<void(Painter&)> broad;   // painted small, then enlarged
  std::function<void(Painter&)> detail;  // painted at full size
  // How much smaller the broad layer may be painted: pictures with nothing but sky in it
  // take a quarter of the width, those with hills and trees a third.
  int reduce = 3;
};

// A cloud as a few soft puffs side by side.
void Cloud(Painter& p, Vec2 at, float width, Color c, std::uint32_t seed) {
  for (int i = 0; i < 5; ++i) {
    const auto k = static_cast<std::uint32_t>(i);
    const float x = at.x + (static_cast<float>(i) - 2) * width * 0.2f, r = width * (0.1f + 0.08f * Hash01(k, seed));
    p.Soft(Ellipse({x, at.y - r * 0.3f}, r * 1.4f, r * 0.55f), c, r * 0.8f);
  }
}

// Stars strewn over [x0, x1] x [y0, y1], fewer and fainter towards y1.
void Stars(Painter& p, std::uint32_t seed, int count, float y0, float y1, float fade) {
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<std::uint32_t>(i);
    const float x = Hash01(k, seed, 1) * kW, y = y0 + Hash01(k, seed, 2) * (y1 - y0);
    // None behind the top bar's numbers, where a star reads as a full stop.
    if (y < 1.7f && x > 2.6f && x < 8.7f) continue;
    const float depth = (y - y0) / std::max(y1 - y0, 1e-3f);
    const float bright = (0.35f + 0.65f * Hash01(k, seed, 3)) * (1 - fade * depth);
    const float size = 0.012f + 0.03f * std::pow(Hash01(k, seed, 4), 3.0f);
    const Color tint = Mix(Rgb(0xFFFFFF), Hash01(k, seed, 5) < 0.5f ? Rgb(0xBFD4FF) : Rgb(0xFFE7C2), 0.5f);
    if (size > 0.03f) p.Dot({x, y}, size * 0.5f, WithAlpha(tint, 0.25f * bright), size * 3);
    p.Dot({x, y}, std::max(size, p.pixel() * 0.45f), WithAlpha(tint, bright));
  }
}

// ------------------------------------------------------------------------ pictures

Layers NightSky() {
  return {
      [](Painter& p) {
        const std::vector<Stop> sky{{0, Rgb(0x060A1C)}, {7, Rgb(0x0E1834)}, {16, Rgb(0x1C2446)}};
        p.Everywhere([&](Vec2 q) {
          const Color c = Gradient(sky, q.y);
          // A faint band of far stars across the sky, uneven as the real one is.
          const float off = (q.y - (3.5f + q.x * 0.55f)) / 1.6f;
          if (off * off > 5) return c;
          const float band = std::exp(-off * off);
          return Mix(c, Rgb(0x3A3F7A), band * Fbm({q.x * 0.7f, q.y * 0.7f}, 11, 3) * 0.55f);
        });
      },
      [](Painter& p) {
        Stars(p, 7, 260, 0, kH, 0.6f);
        const Vec2 moon{7.45f, 5.2f};
        p.Soft(Circle(moon, 0.5f), WithAlpha(Rgb(0xC9D6FF), 0.18f), 1.4f);
        p.Fill(paint::Subtract(Circle(moon, 0.52f), Circle({moon.x + 0.24f, moon.y - 0.14f}, 0.44f)), Rgb(0xF1F1DA));
      },
      4};
}

Layers Dawn() {
  return {[](Painter& p) {
            const std::vector<Stop> sky{{0, Rgb(0x1C1A4A)},
                                        {4.5f, Rgb(0x55306F)},
                                        {8.5f, Rgb(0xC2607A)},
                                        {11, Rgb(0xF29E73)},
                                        {11.8f, Rgb(0xF9C982)}};
            p.Everywhere([&](Vec2 q) { return Gradient(sky, q.y); });
            const Vec2 sun{4.5f, 11.7f};
            p.Soft(Circle(sun, 0.6f), WithAlpha(Rgb(0xFFE3A3), 0.55f), 3.2f);
            p.Fill(Circle(sun, 1.0f), Rgb(0xFFEDB5));
            // Thin clouds lit from below.
            for (int i = 0; i < 4; ++i) {
              const float y = 7.2f + static_cast<float>(i) * 0.9f,
                          x = 1.5f + Hash01(static_cast<std::uint32_t>(i), 3) * 6;
              Cloud(p, {x, y}, 3.2f, WithAlpha(Rgb(0xF7B59A), 0.22f), static_cast<std::uint32_t>(i) + 5);
            }
            const std::array<Color, 3> hills{Rgb(0x8C4C78), Rgb(0x5A3062), Rgb(0x2E1C3D)};
            for (int k = 0; k < 3; ++k) {
              const float base = 11.9f + static_cast<float>(k) * 1.2f;
              const auto seed = static_cast<std::uint32_t>(40 + k);
              p.Fill(Below(
                         [=](float x) {
                           return base - 0.9f * Fbm({x * 0.35f, 0.5f}, seed) -
                                  0.3f * std::sin(x * 0.8f + static_cast<float>(k));
                         },
                         base - 1.5f),
                     hills[static_cast<size_t>(k)]);
            }
          },
          [](Painter& p) { Stars(p, 21, 60, 0, 5, 1.0f); }};
}

// A pine tree as a stack of three tiers on a short trunk, its foot at (x, y).
Shape Pine(float x, float y, float h) {
  const float w = h * 0.36f;
  Shape tree = Box({x, y - h * 0.05f}, w * 0.09f, h * 0.08f);
  for (int t = 0; t < 3; ++t) {
    const float top = y - h * (0.45f + 0.27f * static_cast<float>(t)),
                bottom = y - h * (0.1f + 0.25f * static_cast<float>(t));
    const float half = w * (1.0f - 0.25f * static_cast<float>(t));
    tree = Union(std::move(tree), paint::Polygon({{x - half, bottom}, {x + half, bottom}, {x, top - h * 0.28f}}));
  }
  return tree;
}

Layers Forest() {
  return {
      [](Painter& p) {
        const std::vector<Stop> sky{{0, Rgb(0x0D2626)}, {4, Rgb(0x245248)}, {8.5f, Rgb(0x8DB89C)}, {16, Rgb(0x0B1F17)}};
        p.Everywhere([&](Vec2 q) { return Gradient(sky, q.y); });
        p.Soft(Circle({6.2f, 5.4f}, 0.5f), WithAlpha(Rgb(0xF4F1C8), 0.55f), 2.8f);
        const std::array<Color, 4> greens{Rgb(0x6E9A82), Rgb(0x3F6E58), Rgb(0x21473A), Rgb(0x0C231A)};
        for (int k = 0; k < 4; ++k) {
          const float ground = 9.2f + static_cast<float>(k) * 1.7f, height = 2.2f + static_cast<float>(k) * 0.9f;
          const auto seed = static_cast<std::uint32_t>(60 + k);
          const Color green = greens[static_cast<size_t>(k)];
          p.Fill(Below([=](float x) { return ground - 0.25f * Noise({x * 0.8f, 1}, seed); }, ground - 0.4f), green);
          // Tree by tree, each within its own bounds: one shape of them all would be
          // measured against every tree at every pixel.
          const int trees = 9 - k;
          for (int i = -1; i <= trees; ++i) {
            const auto ik = static_cast<std::uint32_t>(i + 1);
            const float x =
                (static_cast<float>(i) + 0.5f + 0.5f * (Hash01(ik, seed) - 0.5f)) * kW / static_cast<float>(trees);
            p.Fill(Pine(x, ground + 0.1f, height * (0.75f + 0.5f * Hash01(ik, seed, 2))), green);
          }
          // Mist lies in the hollow in front of each row but the nearest.
          if (k < 3)
            p.Soft(Box({kW / 2, ground + 0.4f}, kW, 0.15f),
                   WithAlpha(Rgb(0xA9CDB5), 0.35f - 0.08f * static_cast<float>(k)), 0.9f);
        }
      },
      [](Painter& p) {
        // Fireflies.
        for (int i = 0; i < 24; ++i) {
          const auto k = static_cast<std::uint32_t>(i);
          const Vec2 at{Hash01(k, 71) * kW, 12.5f + Hash01(k, 72) * 3.2f};
          p.Soft(Circle(at, 0.02f), WithAlpha(Rgb(0xE9F59A), 0.55f), 0.12f);
          p.Fill(Circle(at, 0.025f), WithAlpha(Rgb(0xFBFFD0), 0.9f));
        }
      }};
}

Layers Ocean() {
  constexpr float horizon = 7.2f;
  return {[](Painter& p) {
            const std::vector<Stop> sky{{0, Rgb(0x0A2752)}, {4, Rgb(0x2F6AA8)}, {horizon, Rgb(0xA4D2EE)}};
            const std::vector<Stop> sea{{horizon, Rgb(0x3C83B8)}, {10, Rgb(0x1D5A8E)}, {16, Rgb(0x071D3A)}};
            const float sunX = 6.2f;
            p.Everywhere([&](Vec2 q) {
              if (q.y < horizon) return Gradient(sky, q.y);
              // Waves: bands that crowd together towards the horizon, broken up by noise.
              const float depth = q.y - horizon + 0.25f;
              const float band = std::sin(6.0f / depth * 3.0f + Fbm({q.x * 0.9f / depth, q.y * 2}, 5) * 6.0f);
              Color c = Gradient(sea, q.y);
              c = Shade(c, std::max(band, 0.0f) * 0.12f);
              // The sun's path on the water.
              const float path = std::exp(-std::pow((q.x - sunX) / (0.35f + depth * 0.18f), 2.0f));
              const float glint = std::max(band, 0.0f) * path;
              return Mix(c, Rgb(0xFFF0C8), std::min(glint * 0.8f, 1.0f));
            });
            for (int i = 0; i < 3; ++i) {
              const auto k = static_cast<std::uint32_t>(i);
              Cloud(p, {1.5f + Hash01(k, 9) * 6, 1.5f + static_cast<float>(i) * 1.6f}, 3.0f,
                    WithAlpha(Rgb(0xDCEBF7), 0.22f), k + 12);
            }
            p.Soft(Circle({sunX, horizon - 0.75f}, 0.4f), WithAlpha(Rgb(0xFFF7D6), 0.5f), 1.8f);
            p.Fill(Circle({sunX, horizon - 0.75f}, 0.55f), Rgb(0xFFF6D8));
          },
          [](Painter& p) {
            for (int i = 0; i < 5; ++i) {
              const auto k = static_cast<std::uint32_t>(i);
              const Vec2 at{1 + Hash01(k, 31) * 5, 2 + Hash01(k, 32) * 3};
              const float s = 0.12f + 0.08f * Hash01(k, 33);
              p.Fill(paint::Arc({at.x - s, at.y}, s, 0.018f, -kPi + 0.4f, -0.3f), WithAlpha(Rgb(0x1B2F48), 0.8f));
              p.Fill(paint::Arc({at.x + s, at.y}, s, 0.018f, -kPi + 0.3f, -0.4f), WithAlpha(Rgb(0x1B2F48), 0.8f));
            }
          }};
}

Layers Desert() {
  return {
      [](Painter& p) {
        const std::vector<Stop> sky{{0, Rgb(0x23305C)}, {4.5f, Rgb(0x7A4C78)}, {8, Rgb(0xE3865A)}, {10, Rgb(0xF6C47E)}};
        p.Everywhere([&](Vec2 q) { return Gradient(sky, q.y); });
        p.Soft(Circle({2.8f, 8.4f}, 0.7f), WithAlpha(Rgb(0xFFE1A6), 0.6f), 2.6f);
        p.Fill(Circle({2.8f, 8.4f}, 0.95f), Rgb(0xFFEBC0));
        const std::array<Color, 4> sand{Rgb(0xE0A064), Rgb(0xC9824A), Rgb(0xA8623A), Rgb(0x7A4229)};
        for (int k = 0; k < 4; ++k) {
          const float base = 9.6f + static_cast<float>(k) * 1.6f;
          const float phase = static_cast<float>(k) * 1.7f, freq = 0.55f - 0.07f * static_cast<float>(k);
          auto ridge = [=](float x) { return base - 0.8f * std::pow(0.5f + 0.5f * std::sin(x * freq + phase), 1.6f); };
          const Color c = sand[static_cast<size_t>(k)];
          // Each dune is lit on the slope that faces the low sun, on the left.
          p.FillWith(Below(ridge, base - 1), [=](Vec2 q) {
            const float slope = std::cos(q.x * freq + phase);
            const float depth = std::clamp((q.y - ridge(q.x)) / 1.2f, 0.0f, 1.0f);
            return Shade(c, slope * 0.12f * (1 - depth) - depth * 0.12f);
          });
        }
      },
      [](Painter& p) {
        // Ripples in the sand of the nearest dune.
        for (int i = 0; i < 14; ++i) {
          const auto k = static_cast<std::uint32_t>(i);
          const float y = 14.2f + Hash01(k, 51) * 1.6f, x = Hash01(k, 52) * kW;
          p.Fill(Capsule({x - 0.5f, y}, {x + 0.5f, y + 0.05f}, 0.015f), WithAlpha(Rgb(0x5E321F), 0.35f));
        }
        Stars(p, 53, 40, 0, 3.5f, 1.0f);
      }};
}

Layers Aurora() {
  return {[](Painter& p) {
            const std::vector<Stop> sky{{0, Rgb(0x020817)}, {8, Rgb(0x061C33)}, {16, Rgb(0x0A2B3B)}};
            p.Everywhere([&](Vec2 q) {
              Color c = Gradient(sky, q.y);
              // Two curtains: bright at their lower hem, fading upwards in vertical rays.
              for (int k = 0; k < 2; ++k) {
                const float kk = static_cast<float>(k);
                const float hem = 5.2f + kk * 2.2f + 1.1f * std::sin(q.x * (0.6f + kk * 0.25f) + kk * 2) +
                                  0.8f * (Fbm({q.x * 0.35f, kk * 3}, 17) - 0.5f);
                const float above = hem - q.y;
                if (above < -0.3f || above > 5) continue;
                const float rise =
                    above < 0 ? std::exp(-std::pow(above / 0.15f, 2.0f)) : std::exp(-above / (1.6f - kk * 0.4f));
                const float rays = 0.55f + 0.45f * Noise({q.x * 5.0f, kk}, 19 + static_cast<std::uint32_t>(k));
                const float glow = rise * rays * (0.9f - kk * 0.25f);
                const Color tint = Mix(Rgb(0x3DF5A6), Rgb(0x9C6BFF), std::clamp(above / 3.5f, 0.0f, 1.0f));
                c = Mix(c, tint, std::clamp(glow, 0.0f, 1.0f) * 0.8f);
              }
              return c;
            });
            p.Fill(Below(
                       [](float x) {
                         return 13.0f - 1.6f * std::abs(std::sin(x * 0.45f + 0.6f)) - 0.6f * Fbm({x * 0.8f, 2}, 23);
                       },
                       10.8f),
                   Rgb(0x040B14));
            p.Soft(Box({kW / 2, 13.2f}, kW, 0.05f), WithAlpha(Rgb(0x1E5E63), 0.3f), 0.6f);
          },
          [](Painter& p) { Stars(p, 29, 170, 0, 11, 0.7f); }};
}

// A branch that forks, as a list of strokes; blossoms sit at the ends.
void Branch(std::vector<std::array<float, 5>>& strokes, std::vector<Vec2>& tips, Vec2 from, float angle, float length,
            float width, int depth, std::uint32_t seed) {
  const Vec2 to{from.x + std::cos(angle) * length, from.y + std::sin(angle) * length};
  strokes.push_back({from.x, from.y, to.x, to.y, width});
  if (depth == 0) {
    tips.push_back(to);
    return;
  }
  const float spread = 0.45f + 0.3f * Hash01(seed, 1);
  Branch(strokes, tips, to, angle - spread, length * 0.72f, width * 0.68f, depth - 1, seed * 3 + 1);
  Branch(strokes, tips, to, angle + spread * 0.8f, length * 0.68f, width * 0.66f, depth - 1, seed * 3 + 2);
  if (depth >= 2) tips.push_back({(from.x + to.x) / 2, (from.y + to.y) / 2});
}

void Blossom(Painter& p, Vec2 at, float r, std::uint32_t seed) {
  const float turn = Hash01(seed, 7) * kPi;
  const Color petal = Hash01(seed, 8) < 0.3f ? Rgb(0xFFF2F6) : Rgb(0xF9C4D8);
  for (int i = 0; i < 5; ++i) {
    const float a = turn + 2 * kPi / 5 * static_cast<float>(i);
    p.Fill(Circle({at.x + std::cos(a) * r * 0.55f, at.y + std::sin(a) * r * 0.55f}, r * 0.5f), petal);
  }
  p.Fill(Circle(at, r * 0.28f), Rgb(0xE0507E));
  p.Fill(Circle(at, r * 0.12f), Rgb(0xFFE27A));
}

Layers Blossoms() {
  return {
      [](Painter& p) {
        const std::vector<Stop> sky{{0, Rgb(0x2E1631)}, {6, Rgb(0x6A2F55)}, {12, Rgb(0xB45C82)}, {16, Rgb(0xD98AA6)}};
        p.Everywhere([&](Vec2 q) { return Gradient(sky, q.y); });
        // Out-of-focus blossoms far behind.
        for (int i = 0; i < 18; ++i) {
          const auto k = static_cast<std::uint32_t>(i);
          const Vec2 at{Hash01(k, 81) * kW, 3 + Hash01(k, 82) * 12};
          p.Soft(Circle(at, 0.2f + 0.5f * Hash01(k, 83)), WithAlpha(Rgb(0xF6B8CF), 0.12f + 0.1f * Hash01(k, 84)), 0.3f);
        }
      },
      [](Painter& p) {
        std::vector<std::array<float, 5>> strokes;
        std::vector<Vec2> tips;
        Branch(strokes, tips, {-0.3f, 1.2f}, 0.35f, 3.0f, 0.16f, 3, 5);
        Branch(strokes, tips, {kW + 0.3f, 12.8f}, kPi + 0.45f, 2.4f, 0.13f, 3, 9);
        for (const auto& s : strokes) p.Fill(Capsule({s[0], s[1]}, {s[2], s[3]}, s[4]), Rgb(0x3A1E2A));
        for (size_t i = 0; i < tips.size(); ++i) {
          const auto k = static_cast<std::uint32_t>(i);
          Blossom(p, tips[i], 0.22f + 0.1f * Hash01(k, 91), k + 100);
          if (Hash01(k, 92) < 0.6f)
            Blossom(p, {tips[i].x + 0.3f * (Hash01(k, 93) - 0.5f), tips[i].y + 0.35f}, 0.16f, k + 300);
        }
        // Petals on the wind.
        for (int i = 0; i < 26; ++i) {
          const auto k = static_cast<std::uint32_t>(i);
          const Vec2 at{Hash01(k, 95) * kW, 2 + Hash01(k, 96) * 13.5f};
          p.Fill(Turned(Ellipse(at, 0.07f, 0.04f), at, Hash01(k, 97) * kPi), WithAlpha(Rgb(0xFBD3E2), 0.85f));
        }
      }};
}

using Painting = Layers (*)();
using board::BackgroundPicture;
// Each picture of the board's contract to its painting. A picture added there without a
// case here stops the build (the switch's warning is an error in every build).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr Painting PaintingOf(BackgroundPicture picture) {
  switch (picture) {
    case BackgroundPicture::NightSky: return NightSky;
    case BackgroundPicture::Dawn: return Dawn;
    case BackgroundPicture::Forest: return Forest;
    case BackgroundPicture::Ocean: return Ocean;
    case BackgroundPicture::Desert: return Desert;
    case BackgroundPicture::Aurora: return Aurora;
    case BackgroundPicture::Blossom: return Blossoms;
  }
  return nullptr;
}
#pragma GCC diagnostic pop
static_assert(std::all_of(board::kBackgroundPictures.begin(), board::kBackgroundPictures.end(),
                          [](const auto& row) { return PaintingOf(row.look) != nullptr; }));

Painting PaintingNamed(std::string_view picture) {
  const auto look = board::LookNamed(board::kBackgroundPictures, picture);
  return look ? PaintingOf(*look) : nullptr;
}

}  // namespace

bool IsBackgroundPicture(std::string_view picture) { return PaintingNamed(picture) != nullptr; }

struct BackgroundPainter::State {
  Layers layers;
  Frame frame;
  int width, height;
  paint::Image small;  // the broad parts, when they are painted small
};

BackgroundPainter::BackgroundPainter(std::string_view picture, int width, int height) {
  const Painting painting = PaintingNamed(picture);
  if (!painting) return;
  state_ = std::make_unique<State>(State{painting(), Crop(width, height), width, height, {}});
  // Skies and hills are smooth: a fraction of the width (and no less than 135 pixels
  // across) holds all there is of them.
  const int broadWidth = std::min(width, std::max(135, width / state_->layers.reduce));
  if (broadWidth < width) {
    const int broadHeight = std::max(1, height * broadWidth / width);
    state_->small = paint::Image(broadWidth, broadHeight);
    Painter p(state_->small, state_->frame.min, state_->frame.max);
    state_->layers.broad(p);
  }
}

BackgroundPainter::~BackgroundPainter() = default;
BackgroundPainter::BackgroundPainter(BackgroundPainter&&) noexcept = default;
BackgroundPainter& BackgroundPainter::operator=(BackgroundPainter&&) noexcept = default;

void BackgroundPainter::Paint(paint::Image& band) const {
  if (!state_ || band.width() != state_->width || band.height() != state_->height) return;
  const Frame& frame = state_->frame;
  if (state_->small.width() > 0) {
    state_->small.ResizeInto(band);
  } else {
    Painter p(band, frame.min, frame.max);
    state_->layers.broad(p);
  }
  Painter p(band, frame.min, frame.max);
  state_->layers.detail(p);
}

namespace {

class KeptBackground final : public KeptBackdrop {
 public:
  struct Run {
    std::uint16_t x, n;  // from column x, n pixels
    std::uint32_t at;    // their first byte in `pixels`
  };
  KeptBackground(int w, int h) : w_(w), h_(h), firstRun_(static_cast<size_t>(h) + 1, 0) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void Copy(int x, int y, int w, int h, std::uint8_t* out, std::ptrdiff_t pitch, bool blueFirst) const override {
    if (broad_) broad_->Into(x, y, w, h, out, pitch, blueFirst);
    const int right = std::min(x + w, w_);
    for (int r = std::max(y, 0); r < std::min(y + h, h_); ++r) {
      std::uint8_t* row = out + static_cast<std::ptrdiff_t>(r - y) * pitch;
      for (std::uint32_t k = firstRun_[static_cast<size_t>(r)]; k < firstRun_[static_cast<size_t>(r) + 1]; ++k) {
        const Run& run = runs_[k];
        const int from = std::max<int>(run.x, x), to = std::min<int>(run.x + run.n, right);
        if (from >= to) continue;
        const std::uint8_t* p = &pixels_[run.at + static_cast<size_t>(from - run.x) * 4];
        std::uint8_t* q = row + static_cast<std::ptrdiff_t>(from - x) * 4;
        if (!blueFirst) {
          std::memcpy(q, p, static_cast<size_t>(to - from) * 4);
          continue;
        }
        for (int c = from; c < to; ++c, p += 4, q += 4) q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
      }
    }
  }

 private:
  friend class looks::BackgroundPainter;
  friend class looks::BackgroundPainter::Keeping;
  int w_, h_;
  std::optional<paint::Enlarger> broad_;
  std::vector<std::uint32_t> firstRun_;  // row r's runs are [firstRun_[r], firstRun_[r + 1])
  std::vector<Run> runs_;
  std::vector<std::uint8_t> pixels_;  // straight RGBA
};

}  // namespace

// Making a KeptBackground: bands of a few rows, each compared with the enlarged broad
// parts as it is painted, so that no whole copy of the picture is there at any time.
class BackgroundPainter::Keeping final : public BackdropKeeping {
 public:
  static constexpr int kBand = 32;
  Keeping(std::string_view picture, int width, int height) : painter_(picture, width, height) {
    if (!painter_.valid() || width < 1 || height < 1 || width > 0xFFFF) return;
    kept_ = std::make_shared<KeptBackground>(width, height);
    if (painter_.state_->small.width() > 0) kept_->broad_.emplace(painter_.state_->small, width, height);
    found_.resize(static_cast<size_t>((height + kBand - 1) / kBand));
  }
  size_t bands() const { return found_.size(); }
  // Band i's runs; bands may be found on several threads at once.
  void Find(size_t i) {
    // Pixels alike between two runs of a row that are kept with them rather than starting
    // a new run: a run costs as much as two pixels.
    constexpr int kJoin = 2;
    const int width = kept_->w_, height = kept_->h_;
    const int top = static_cast<int>(i) * kBand, rows = std::min(kBand, height - top);
    const auto stride = static_cast<size_t>(width) * 4;
    paint::Image band(width, height, top, rows);
    painter_.Paint(band);
    const std::vector<std::uint8_t> done = band.TakeRgba8();
    std::vector<std::uint8_t> base(done.size(), 0);
    if (kept_->broad_) kept_->broad_->Into(0, top, width, rows, base.data(), static_cast<std::ptrdiff_t>(stride), false);
    Found& f = found_[i];
    f.rowRuns.assign(static_cast<size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* a = &done[static_cast<size_t>(r) * stride];
      const std::uint8_t* b = &base[static_cast<size_t>(r) * stride];
      auto differs = [&](int x) { return std::memcmp(a + x * 4, b + x * 4, 4) != 0; };
      for (int x = 0; x < width;) {
        if (!differs(x)) {
          ++x;
          continue;
        }
        int end = x + 1;  // one past the last pixel that differs
        for (int next = end; next < width && next <= end + kJoin; ++next)
          if (differs(next)) end = next + 1;
        f.runs.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end - x),
                          static_cast<std::uint32_t>(f.pixels.size())});
        f.pixels.insert(f.pixels.end(), a + x * 4, a + end * 4);
        ++f.rowRuns[static_cast<size_t>(r)];
        x = end;
      }
    }
  }
  bool Step() override {
    if (next_ < found_.size()) Find(next_++);
    return next_ >= found_.size();
  }
  std::shared_ptr<const KeptBackdrop> Take() override {
    if (!kept_) return nullptr;
    size_t runs = 0, bytes = 0;
    for (const Found& f : found_) runs += f.runs.size(), bytes += f.pixels.size();
    kept_->runs_.reserve(runs);
    kept_->pixels_.reserve(bytes);
    size_t row = 0;
    for (const Found& f : found_) {
      for (const std::uint32_t n : f.rowRuns) {
        kept_->firstRun_[row + 1] = kept_->firstRun_[row] + n;
        ++row;
      }
      const auto at = static_cast<std::uint32_t>(kept_->pixels_.size());
      for (KeptBackground::Run run : f.runs) {
        run.at += at;
        kept_->runs_.push_back(run);
      }
      kept_->pixels_.insert(kept_->pixels_.end(), f.pixels.begin(), f.pixels.end());
    }
    found_.clear();
    return std::move(kept_);
  }

 private:
  struct Found {
    std::vector<std::uint32_t> rowRuns;     // runs in each of the band's rows
    std::vector<KeptBackground::Run> runs;  // `at` within `pixels`
    std::vector<std::uint8_t> pixels;
  };
  const BackgroundPainter painter_;
  std::shared_ptr<KeptBackground> kept_;
  std::vector<Found> found_;
  size_t next_ = 0;
};

std::shared_ptr<const KeptBackdrop> BackgroundPainter::Keep(std::string_view picture, int width, int height) {
  Keeping keeping(picture, width, height);
  // One band to a thread at a time.
  paint::Each(keeping.bands(), [&](size_t i) { keeping.Find(i); });
  return keeping.Take();
}

std::unique_ptr<BackdropKeeping> BackgroundPainter::KeepInSteps(std::string_view picture, int width, int height) {
  return std::make_unique<Keeping>(picture, width, height);
}

bool PaintBackground(paint::Image& out, std::string_view picture) {
  const BackgroundPainter painter(picture, out.width(), out.height());
  if (!painter.valid()) return false;
  painter.Paint(out);
  return true;
}

}  // namespace qm::looks
