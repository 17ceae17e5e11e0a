/*
 * Paints the game's heads, board pieces, effect sprites and canvas icons into images out of plain
 * geometry. A public painting function sets up a Painter over a small coordinate space, chooses a
 * drawing by name where there are several, and the drawing lays shapes one over another. Later
 * fills cover earlier ones, so the usual order is shadow, dark outline, body, details, highlights,
 * and moving a step can hide another. Board pieces are measured in cells, while heads and icons
 * share a space of about -1 to 1 that is fitted to the picture's proportions. Nothing is kept
 * between calls: a picture follows from its arguments and the constants here.
 */
#include "game/art/looks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace qm::looks {
namespace {

using paint::Arc;
using paint::Box;
using paint::Capsule;
using paint::Circle;
using paint::Ellipse;
using paint::Grow;
using paint::Intersect;
using paint::Linear;
using paint::Mix;
using paint::Moved;
using paint::Outline;
using paint::Painter;
using paint::Polygon;
using paint::Radial;
using paint::RegularPolygon;
using paint::Rgb;
using paint::Shade;
using paint::Shape;
using paint::Subtract;
using paint::Turned;
using paint::Union;
using paint::WithAlpha;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kInk = Rgb(0x1B1B24);

// Angles are in radians and y grows downwards, so they run clockwise on the screen: 0 is right,
// kPi / 2 is down and -kPi / 2 is up. Polar({0, 0}, 0.86f, -kPi / 2) gives (0, -0.86), the top of
// a head.
Vec2 Polar(Vec2 c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

// A shape mirrored about the vertical axis, joined with itself.
Shape Both(const std::function<Shape(float side)>& make) { return Union(make(-1), make(1)); }

// ------------------------------------------------------------------ shared touches

// Light comes from the top left, as on the tiles, so every head sits in the same world.
void DropShadow(Painter& p, const Shape& s) {
  // The shadow is the shape shrunk by 0.02 and moved right and down, away from the light. The
  // heads call this before their first fill, since a later call would darken the body itself.
  p.Soft(Moved(Grow(s, -0.02f), {0.05f, 0.09f}), WithAlpha(kInk, 0.35f), 0.12f);
}

// The ellipse is turned about its own centre, so a change of angle tilts the highlight without
// moving it from the place asked for.
void Gloss(Painter& p, Vec2 at, float rx, float ry, float angle = -0.6f, float alpha = 0.65f) {
  p.Soft(Turned(Ellipse(at, rx, ry), at, angle), WithAlpha(kWhite, alpha), 0.05f);
}

// The size is the reach of the star's four points, and the glow scales with it. The glow goes
// first so that the star stays crisp on top.
void Sparkle(Painter& p, Vec2 at, float size) {
  p.Soft(Circle(at, size * 0.25f), WithAlpha(kWhite, 0.5f), size * 0.35f);
  p.Fill(paint::Star(at, size, size * 0.18f, 4, -kPi / 2), WithAlpha(kWhite, 0.95f));
}

// The pupil is given as a share of the eye's radius and sits a tenth of the radius low. At the
// default 0.55 it reaches 0.65 of the radius, well within the white; above 0.9 it would stick out
// at the bottom. The glint is up and to the left, towards the light.
void Eye(Painter& p, Vec2 at, float r, Color white = {1, 1, 1, 1}, float pupil = 0.55f) {
  p.Fill(Circle(at, r), white);
  p.Fill(Circle({at.x, at.y + r * 0.1f}, r * pupil), kInk);
  p.Fill(Circle({at.x - r * 0.2f, at.y - r * 0.15f}, r * pupil * 0.35f), kWhite);
}

// Facets between two rings of points (a cut stone seen from above): each quadrilateral
// is shaded by how much it faces the light.
void Facets(Painter& p, const std::vector<Vec2>& outer, const std::vector<Vec2>& inner, Color base, float contrast) {
  // The rings are paired index by index, so the inner one needs at least as many points as the
  // outer. Both have to surround the origin, because the direction a facet faces is taken from the
  // origin to the middle of its outer edge.
  const size_t n = outer.size();
  const Vec2 light{-0.6f, -0.8f};
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const Vec2 mid{(outer[i].x + outer[j].x) / 2, (outer[i].y + outer[j].y) / 2};
    // The floor keeps the division below finite if the middle of an edge falls on the origin.
    const float len = std::max(std::sqrt(mid.x * mid.x + mid.y * mid.y), 1e-3f);
    // The light vector has length 1 (0.36 + 0.64), so dividing by the length of mid alone gives
    // the cosine between the two, from -1 to 1. A facet straight above the centre gets 0.8; with a
    // contrast of 0.35 and the even facet's 0.06 its shade is 0.34.
    const float facing = (mid.x * light.x + mid.y * light.y) / len;
    // Neighbours that face almost the same way would run together, so they are pushed apart by
    // turns. This needs an even number of facets, or the last and the first would get the same
    // push.
    const float alt = i % 2 == 0 ? 0.06f : -0.06f;
    p.Fill(Polygon({outer[i], outer[j], inner[j], inner[i]}),
           Shade(base, std::clamp(facing * contrast + alt, -0.6f, 0.6f)));
  }
}

// The points are evenly spaced clockwise from the given angle, and the first is not repeated at
// the end, since Facets wraps round by itself. A count of zero or less gives an empty ring.
std::vector<Vec2> Ring(Vec2 c, float rx, float ry, int n, float angle) {
  std::vector<Vec2> v;
  for (int i = 0; i < n; ++i) {
    const float a = angle + 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    v.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  return v;
}

// ---------------------------------------------------------------------------- gems

void Ruby(Painter& p, Color c) {
  const Shape girdle = RegularPolygon({0, 0}, 0.92f, 8, kPi / 8);
  DropShadow(p, girdle);
  p.Fill(girdle, Shade(c, -0.45f));
  // The inner ring is turned half a step further than the outer: outer points stand at 22.5, 67.5
  // degrees and so on, inner ones at 45, 90. The facets come out slanted, yet each shares a whole
  // edge with the next, so no gap opens between them.
  Facets(p, Ring({0, 0}, 0.86f, 0.86f, 8, kPi / 8), Ring({0, 0}, 0.5f, 0.5f, 8, kPi / 8 + kPi / 8), c, 0.35f);
  p.FillWith(RegularPolygon({0, 0}, 0.5f, 8, kPi / 4), Radial({-0.2f, -0.25f}, 0.8f, Shade(c, 0.35f), c));
  for (int i = 0; i < 8; ++i) {
    // These are the angles of the inner ring's points, and a - kPi / 8 those of the outer ring's,
    // so the thin light lines lie exactly on the seams between facets. A change to either ring's
    // angle above has to be made here too.
    const float a = kPi / 4 * static_cast<float>(i) + kPi / 4;
    p.Fill(Capsule(Polar({0, 0}, 0.5f, a), Polar({0, 0}, 0.86f, a - kPi / 8), 0.012f), WithAlpha(Shade(c, 0.5f), 0.5f));
  }
  Sparkle(p, {-0.3f, -0.35f}, 0.28f);
}

void Amber(Painter& p, Color c) {
  const Shape stone = Ellipse({0, 0}, 0.76f, 0.92f);
  DropShadow(p, stone);
  // The outline is the same stone grown by 0.04 and filled first; the body then covers all but
  // that narrow band. The heart, moon and crown get their outlines in the same way.
  p.Fill(Grow(stone, 0.04f), Shade(c, -0.5f));
  p.FillWith(stone, Radial({-0.18f, -0.25f}, 1.05f, Shade(c, 0.5f), Shade(c, -0.3f)));
  // Something caught in the resin long ago.
  p.Fill(Turned(Ellipse({0.18f, 0.3f}, 0.13f, 0.06f), {0.18f, 0.3f}, 0.7f), WithAlpha(Rgb(0x4A2A05), 0.55f));
  p.Fill(Capsule({0.1f, 0.22f}, {0.02f, 0.15f}, 0.018f), WithAlpha(Rgb(0x4A2A05), 0.5f));
  p.Fill(Capsule({0.26f, 0.38f}, {0.34f, 0.46f}, 0.018f), WithAlpha(Rgb(0x4A2A05), 0.5f));
  p.Fill(Circle({-0.25f, 0.35f}, 0.05f), WithAlpha(Shade(c, 0.6f), 0.6f));
  Gloss(p, {-0.28f, -0.45f}, 0.26f, 0.12f);
}

void Citrine(Painter& p, Color c) {
  const Shape cushion = Box({0, 0}, 0.86f, 0.86f, 0.34f);
  DropShadow(p, cushion);
  p.Fill(cushion, Shade(c, -0.45f));
  const float o = 0.8f, t = 0.42f;
  const std::vector<Vec2> outer{{-o, -o}, {o, -o}, {o, o}, {-o, o}}, inner{{-t, -t}, {t, -t}, {t, t}, {-t, t}};
  const Shape body = Box({0, 0}, 0.8f, 0.8f, 0.3f);
  // The order follows the corners in outer: side 0 runs from the top left corner to the top right,
  // so it is the top. The top and left are the light ones because the light comes from there.
  const float shades[] = {0.35f, -0.05f, -0.3f, 0.15f};  // top, right, bottom, left
  for (size_t i = 0; i < 4; ++i) {
    const size_t j = (i + 1) % 4;
    // The four trapezoids have sharp outer corners at 0.8, which would poke out of the rounded
    // cushion. Cutting them with the rounded body of the same size trims those corners off.
    p.Fill(Intersect(Polygon({outer[i], outer[j], inner[j], inner[i]}), body), Shade(c, shades[i]));
  }
  p.FillWith(Box({0, 0}, t, t, 0.12f), Linear({-t, -t}, Shade(c, 0.45f), {t, t}, Shade(c, 0.05f)));
  p.Fill(Outline(Box({0, 0}, t * 0.6f, t * 0.6f, 0.06f), 0.012f), WithAlpha(kWhite, 0.35f));
  Sparkle(p, {-0.32f, -0.36f}, 0.26f);
}

void Emerald(Painter& p, Color c) {
  // A rectangle of half width w and half height h with its corners cut off by k. The cut must stay
  // below both w and h, or the points cross over. With 0.7, 0.94 and 0.24 the top edge runs from
  // -0.46 to 0.46.
  auto cut = [](float w, float h, float k) {
    return Polygon(
        {{-w + k, -h}, {w - k, -h}, {w, -h + k}, {w, h - k}, {w - k, h}, {-w + k, h}, {-w, h - k}, {-w, -h + k}});
  };
  const Shape outer = cut(0.7f, 0.94f, 0.24f);
  DropShadow(p, outer);
  p.Fill(outer, Shade(c, -0.5f));
  p.FillWith(cut(0.62f, 0.86f, 0.21f), Linear({0, -0.9f}, Shade(c, 0.1f), {0, 0.9f}, Shade(c, -0.3f)));
  p.FillWith(cut(0.48f, 0.72f, 0.16f), Linear({0, -0.7f}, Shade(c, -0.15f), {0, 0.7f}, Shade(c, 0.2f)));
  p.FillWith(cut(0.34f, 0.58f, 0.11f), Linear({-0.3f, -0.6f}, Shade(c, 0.45f), {0.3f, 0.6f}, Shade(c, 0.05f)));
  for (const Vec2 d : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}})
    p.Fill(Capsule({d.x * 0.62f, d.y * 0.86f}, {d.x * 0.34f, d.y * 0.58f}, 0.012f), WithAlpha(kWhite, 0.35f));
  Sparkle(p, {-0.2f, -0.42f}, 0.24f);
}

void Turquoise(Painter& p, Color c) {
  const Shape stone = Circle({0, 0}, 0.86f);
  DropShadow(p, stone);
  p.Fill(Grow(stone, 0.04f), Shade(c, -0.55f));
  p.FillWith(stone, Radial({-0.25f, -0.3f}, 1.1f, Shade(c, 0.35f), Shade(c, -0.25f)));
  // The matrix: dark veins wandering through the stone.
  const Color vein = WithAlpha(Rgb(0x3B3326), 0.6f);
  // The veins are cut to a slightly smaller stone so that they end before the rim. The two arcs
  // are centred outside the stone and rely on this cut, while the three straight veins share end
  // points and read as one branching crack.
  const Shape clip = Grow(stone, -0.06f);
  p.Fill(Intersect(Arc({-0.9f, 0.9f}, 1.0f, 0.022f, -1.4f, -0.2f), clip), vein);
  p.Fill(Intersect(Arc({1.1f, -0.2f}, 0.9f, 0.02f, 2.2f, 3.4f), clip), vein);
  p.Fill(Intersect(Capsule({-0.2f, -0.1f}, {0.25f, 0.2f}, 0.016f), clip), vein);
  p.Fill(Intersect(Capsule({0.25f, 0.2f}, {0.3f, 0.6f}, 0.014f), clip), vein);
  p.Fill(Intersect(Capsule({-0.6f, -0.2f}, {-0.2f, -0.1f}, 0.014f), clip), vein);
  Gloss(p, {-0.32f, -0.42f}, 0.28f, 0.13f, -0.6f, 0.5f);
}

void Amethyst(Painter& p, Color c) {
  const Shape crystal = RegularPolygon({0, 0}, 0.92f, 6, -kPi / 2);
  DropShadow(p, crystal);
  p.Fill(crystal, Shade(c, -0.5f));
  const std::vector<Vec2> outer = Ring({0, 0}, 0.84f, 0.84f, 6, -kPi / 2);
  const Vec2 light{-0.6f, -0.8f};
  for (size_t i = 0; i < 6; ++i) {
    const Vec2 a = outer[i], b = outer[(i + 1) % 6];
    const Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // No guard against zero is needed here, unlike in Facets: the middle of a side of this hexagon
    // is always about 0.73 from the centre (0.84 times the cosine of 30 degrees).
    const float len = std::sqrt(mid.x * mid.x + mid.y * mid.y);
    const float facing = (mid.x * light.x + mid.y * light.y) / len;
    p.Fill(Polygon({{0, 0}, a, b}), Shade(c, facing * 0.35f + (i % 2 == 0 ? 0.05f : -0.05f)));
  }
  for (const Vec2 v : outer) p.Fill(Capsule({0, 0}, v, 0.012f), WithAlpha(kWhite, 0.3f));
  Sparkle(p, {-0.12f, -0.2f}, 0.22f);
}

void Sapphire(Painter& p, Color c) {
  const Shape stone = Ellipse({0, 0}, 0.84f, 0.92f);
  DropShadow(p, stone);
  p.Fill(Grow(stone, 0.04f), Shade(c, -0.6f));
  p.FillWith(stone, Radial({-0.1f, -0.15f}, 1.0f, Shade(c, 0.2f), Shade(c, -0.45f)));
  // A star stone: six rays of light across the dome.
  for (int i = 0; i < 3; ++i) {
    // Each capsule runs right through the centre to the opposite side, so three of them, 60
    // degrees apart, make the six rays.
    const float a = kPi / 3 * static_cast<float>(i) + kPi / 2;
    p.Soft(Intersect(Capsule(Polar({0, 0}, 0.75f, a), Polar({0, 0}, 0.75f, a + kPi), 0.005f), stone),
           WithAlpha(kWhite, 0.55f), 0.06f);
  }
  p.Soft(Circle({0, 0}, 0.06f), WithAlpha(kWhite, 0.8f), 0.16f);
  Gloss(p, {-0.35f, -0.48f}, 0.22f, 0.09f, -0.5f, 0.45f);
}

void Pearl(Painter& p, Color c) {
  const Shape pearl = Circle({0, 0}, 0.86f);
  DropShadow(p, pearl);
  // The gradient starts off centre, towards the light. The farthest point of the rim is 0.46 +
  // 0.86 = 1.32 away from there, just inside the radius of 1.35, so the shade deepens right up to
  // the lower right edge.
  p.FillWith(pearl, Radial({-0.3f, -0.35f}, 1.35f, Shade(c, 0.7f), Shade(c, -0.3f)));
  // The play of colour at the rim of a good pearl.
  p.Fill(Intersect(Outline(Circle({0, 0}, 0.8f), 0.05f), pearl), WithAlpha(Rgb(0xF2B8C6), 0.3f));
  p.Fill(Intersect(Arc({0, 0}, 0.74f, 0.04f, 0.3f, 1.6f), pearl), WithAlpha(Rgb(0xB8D8F2), 0.35f));
  p.Soft(Circle({-0.3f, -0.34f}, 0.12f), WithAlpha(kWhite, 0.95f), 0.18f);
  p.Soft(Circle({0.38f, 0.42f}, 0.05f), WithAlpha(kWhite, 0.5f), 0.08f);
}

// ------------------------------------------------------------------------- symbols

void StarHead(Painter& p, Color c) {
  const Shape star = paint::Star({0, 0.05f}, 0.98f, 0.44f, 5, -kPi / 2);
  DropShadow(p, star);
  p.Fill(star, Shade(c, -0.45f));
  // Ten points 36 degrees apart, by turns on a tip circle of 0.84 and a notch circle of 0.37,
  // starting with the top tip. They lie inside the dark star of 0.98 and 0.44 already painted,
  // which leaves a border showing.
  const std::vector<Vec2> points = [] {
    std::vector<Vec2> v;
    for (int i = 0; i < 10; ++i)
      v.push_back(Polar({0, 0.05f}, i % 2 == 0 ? 0.84f : 0.37f, -kPi / 2 + kPi / 5 * static_cast<float>(i)));
    return v;
  }();
  // Each triangle joins the centre to one tip and one notch, so an arm is made of two of them. The
  // even one after a tip is light and the odd one before it dark, which gives each arm a ridge.
  for (size_t i = 0; i < 10; ++i)
    p.Fill(Polygon({{0, 0.05f}, points[i], points[(i + 1) % 10]}), Shade(c, i % 2 == 0 ? 0.3f : -0.1f));
  Sparkle(p, {-0.15f, -0.3f}, 0.2f);
}

void HeartHead(Painter& p, Color c) {
  const Shape heart = paint::Heart({0, -0.08f}, 0.86f);
  DropShadow(p, heart);
  p.Fill(Grow(heart, 0.05f), Shade(c, -0.5f));
  p.FillWith(heart, Radial({-0.3f, -0.35f}, 1.2f, Shade(c, 0.35f), Shade(c, -0.2f)));
  Gloss(p, {-0.42f, -0.38f}, 0.2f, 0.1f, -0.7f, 0.7f);
}

void Moon(Painter& p, Color c) {
  const Shape crescent = Subtract(Circle({-0.08f, 0}, 0.86f), Circle({0.34f, -0.22f}, 0.7f));
  DropShadow(p, crescent);
  p.Fill(Grow(crescent, 0.04f), Shade(c, -0.55f));
  p.FillWith(crescent, Radial({-0.5f, 0}, 1.1f, Shade(c, 0.4f), Shade(c, -0.15f)));
  // The first entry spells out its type and the other braces take theirs from it, so at least one
  // entry must keep the type written. Each crater is cut to the crescent, so one moved near the
  // edge cannot spill into the empty sky.
  for (const auto& [x, y, r] :
       {std::array<float, 3>{-0.55f, -0.1f, 0.1f}, {-0.35f, 0.4f, 0.08f}, {-0.62f, 0.3f, 0.05f}, {0.0f, 0.62f, 0.07f}})
    p.Fill(Intersect(Circle({x, y}, r), crescent), WithAlpha(Shade(c, -0.35f), 0.6f));
  p.Fill(paint::Star({0.52f, 0.3f}, 0.22f, 0.08f, 5, -kPi / 2), Rgb(0xFFE680));
  p.Fill(paint::Star({0.35f, -0.62f}, 0.12f, 0.045f, 5, -kPi / 2), Rgb(0xFFE680));
}

void Snowflake(Painter& p, Color c) {
  // Builds the whole flake with each part thickened by the same amount, so one description serves
  // the shadow, the outline and the body. It is a hub and six arms with two pairs of barbs each,
  // 31 pieces joined into one shape, which keeps overlaps from showing.
  auto flake = [](float grow) {
    Shape s = Circle({0, 0}, 0.16f + grow);
    for (int i = 0; i < 6; ++i) {
      const float a = -kPi / 2 + kPi / 3 * static_cast<float>(i);
      s = Union(std::move(s), Capsule({0, 0}, Polar({0, 0}, 0.86f, a), 0.07f + grow));
      for (const float at : {0.42f, 0.64f}) {
        const Vec2 base = Polar({0, 0}, at, a);
        // The inner pair of barbs is longer than the outer one, so an arm tapers towards its tip.
        const float len = at < 0.5f ? 0.26f : 0.18f;
        s = Union(std::move(s), Capsule(base, Polar(base, len, a - 0.8f), 0.05f + grow));
        s = Union(std::move(s), Capsule(base, Polar(base, len, a + 0.8f), 0.05f + grow));
      }
    }
    return s;
  };
  DropShadow(p, flake(0.02f));
  p.Fill(flake(0.05f), Rgb(0x1F4E79));
  p.FillWith(flake(0), Radial({-0.3f, -0.3f}, 1.2f, Shade(c, 0.5f), c));
  p.Fill(RegularPolygon({0, 0}, 0.1f, 6, -kPi / 2), Shade(c, -0.3f));
}

void Clover(Painter& p, Color c) {
  // A leaf is two round lobes on either side of its middle line, joined to the centre by a
  // triangle. The lobes are 0.34 apart with a radius of 0.24 each, so they overlap, and the dip
  // left between them makes the leaf heart-shaped.
  auto leaf = [](float angle, float grow) {
    const Vec2 tip = Polar({0, -0.05f}, 0.06f, angle);
    const Vec2 a = Polar(Polar({0, -0.05f}, 0.4f, angle), 0.17f, angle - kPi / 2);
    const Vec2 b = Polar(Polar({0, -0.05f}, 0.4f, angle), 0.17f, angle + kPi / 2);
    const Shape lobes = Union(Circle(a, 0.24f + grow), Circle(b, 0.24f + grow));
    return Union(lobes, Grow(Polygon({tip, Polar(a, 0.2f, angle - kPi / 2), Polar(b, 0.2f, angle + kPi / 2)}), grow));
  };
  auto clover = [&](float grow) {
    Shape s = Capsule({0, -0.05f}, {0.25f, 0.85f}, 0.06f + grow);
    for (int i = 0; i < 4; ++i) s = Union(std::move(s), leaf(-kPi / 4 + kPi / 2 * static_cast<float>(i), grow));
    return s;
  };
  DropShadow(p, clover(0));
  p.Fill(clover(0.05f), Shade(c, -0.55f));
  // The outline above is filled as one shape, but the leaves are painted singly so that each gets
  // a gradient of its own, centred on its middle line. The same angles as in clover are needed to
  // match the outline.
  for (int i = 0; i < 4; ++i) {
    const float a = -kPi / 4 + kPi / 2 * static_cast<float>(i);
    p.FillWith(leaf(a, 0), Radial(Polar({0, -0.05f}, 0.2f, a), 0.8f, Shade(c, 0.25f), Shade(c, -0.1f)));
    p.Fill(Capsule(Polar({0, -0.05f}, 0.12f, a), Polar({0, -0.05f}, 0.48f, a), 0.014f),
           WithAlpha(Shade(c, 0.5f), 0.4f));
  }
  p.Fill(Capsule({0.06f, 0.3f}, {0.25f, 0.85f}, 0.06f), Shade(c, -0.15f));
  // Where the four leaves meet.
  p.Fill(Circle({0, -0.05f}, 0.2f), Shade(c, 0.2f));
}

void Flame(Painter& p, Color c) {
  // The base is the lowest point of the drop and h its full height, with the tip shifted sideways
  // by lean. For {0, 0.92}, 0.62, 1.85 and 0.1 the round part is centred at (0, 0.3) and the tip
  // is at (0.1, -0.93). The triangle starts slightly above the circle's middle, where 0.97 of w
  // nearly meets the circle's edge, so the join is smooth.
  auto drop = [](Vec2 base, float w, float h, float lean) {
    return Union(Circle({base.x, base.y - w}, w), Polygon({{base.x - w * 0.97f, base.y - w * 1.2f},
                                                           {base.x + lean, base.y - h},
                                                           {base.x + w * 0.97f, base.y - w * 1.2f}}));
  };
  const Shape outer = Union(drop({0, 0.92f}, 0.62f, 1.85f, 0.1f), drop({-0.38f, 0.7f}, 0.32f, 1.25f, -0.25f));
  DropShadow(p, outer);
  p.Fill(Grow(outer, 0.04f), Shade(c, -0.5f));
  p.FillWith(outer, Linear({0, 0.9f}, c, {0, -0.9f}, Mix(c, Rgb(0xFFB020), 0.6f)));
  p.FillWith(drop({0.02f, 0.9f}, 0.4f, 1.25f, 0.05f), Linear({0, 0.9f}, Rgb(0xFFC02A), {0, -0.3f}, Rgb(0xFFE27A)));
  p.Fill(drop({0.03f, 0.88f}, 0.2f, 0.72f, 0.0f), Rgb(0xFFF6D0));
}

void Crown(Painter& p, Color c) {
  // The body and the outline follow the head's colour, while the gold and the three stones in the
  // band stay the same for any colour.
  const Color gold = Rgb(0xF2C230);
  const Shape body = Polygon(
      {{-0.7f, 0.5f}, {-0.8f, -0.42f}, {-0.38f, 0.0f}, {0, -0.7f}, {0.38f, 0.0f}, {0.8f, -0.42f}, {0.7f, 0.5f}});
  const Shape tips =
      Union(Union(Circle({-0.8f, -0.5f}, 0.12f), Circle({0.8f, -0.5f}, 0.12f)), Circle({0, -0.78f}, 0.13f));
  const Shape band = Box({0, 0.5f}, 0.76f, 0.17f, 0.05f);
  const Shape all = Union(Union(body, tips), band);
  DropShadow(p, all);
  p.Fill(Grow(all, 0.05f), Shade(c, -0.6f));
  p.FillWith(body, Linear({0, -0.7f}, Shade(c, 0.3f), {0, 0.5f}, Shade(c, -0.15f)));
  p.FillWith(tips, Radial({-0.05f, -0.1f}, 1.2f, Shade(gold, 0.4f), gold));
  p.FillWith(band, Linear({0, 0.33f}, Shade(gold, 0.35f), {0, 0.67f}, Shade(gold, -0.25f)));
  p.Fill(Box({0, 0.5f}, 0.16f, 0.1f, 0.05f), Rgb(0xD7263D));
  p.Fill(Circle({-0.47f, 0.5f}, 0.08f), Rgb(0x2E86DE));
  p.Fill(Circle({0.47f, 0.5f}, 0.08f), Rgb(0x2E86DE));
  Gloss(p, {-0.3f, 0.42f}, 0.16f, 0.04f, 0, 0.6f);
}

void Diamond(Painter& p, Color c) {
  const Vec2 l{-0.9f, -0.22f}, r{0.9f, -0.22f}, bottom{0, 0.92f};
  const Vec2 tl{-0.5f, -0.72f}, tr{0.5f, -0.72f};
  const Shape gem = Polygon({tl, tr, r, bottom, l});
  DropShadow(p, gem);
  p.Fill(Grow(gem, 0.05f), Shade(c, -0.6f));
  // The six facets share these points and the corners of the gem, so they cover it without gaps.
  // Moving a point reshapes each facet that uses it, and the seams stay closed.
  const Vec2 m1{-0.25f, -0.22f}, m2{0.25f, -0.22f}, t1{-0.18f, -0.72f}, t2{0.18f, -0.72f};
  p.Fill(Polygon({tl, t1, m1, l}), Shade(c, 0.35f));
  p.Fill(Polygon({t1, t2, m2, m1}), Shade(c, 0.55f));
  p.Fill(Polygon({t2, tr, r, m2}), Shade(c, 0.1f));
  p.Fill(Polygon({l, m1, bottom}), Shade(c, -0.1f));
  p.Fill(Polygon({m1, m2, bottom}), Shade(c, 0.2f));
  p.Fill(Polygon({m2, r, bottom}), Shade(c, -0.35f));
  Sparkle(p, {-0.42f, -0.5f}, 0.26f);
}

void Bolt(Painter& p, Color c) {
  const Shape bolt = Polygon({{0.22f, -0.96f},
                              {-0.56f, 0.12f},
                              {-0.06f, 0.12f},
                              {-0.3f, 0.96f},
                              {0.58f, -0.2f},
                              {0.08f, -0.2f},
                              {0.36f, -0.96f}});
  DropShadow(p, bolt);
  p.Fill(Grow(bolt, 0.06f), Rgb(0x4A3A00));
  p.FillWith(bolt, Linear({-0.4f, -0.8f}, Shade(c, 0.5f), {0.4f, 0.8f}, Shade(c, -0.2f)));
  // The streak is cut to a bolt shrunk by 0.05, so it always stops short of the edge and reads as
  // a shine on the surface.
  p.Fill(Intersect(Capsule({0.22f, -0.8f}, {-0.3f, 0.05f}, 0.04f), Grow(bolt, -0.05f)), WithAlpha(kWhite, 0.55f));
}

// ------------------------------------------------------------------------- animals

void Fox(Painter& p, Color c) {
  const Shape head =
      Union(Ellipse({0, -0.02f}, 0.76f, 0.58f), Grow(Polygon({{-0.7f, 0.05f}, {0.7f, 0.05f}, {0, 0.8f}}), 0.06f));
  const Shape ears = Both([](float s) {
    return Grow(Polygon({{s * 0.74f, -0.12f}, {s * 0.64f, -0.86f}, {s * 0.16f, -0.46f}}), 0.04f);
  });
  const Shape all = Union(head, ears);
  DropShadow(p, all);
  p.Fill(Grow(all, 0.05f), Shade(c, -0.6f));
  // The ears go in before the head, which then covers their roots. The dark insides have to come
  // between the two for the same reason.
  p.Fill(ears, c);
  p.Fill(Both([](float s) {
           return Polygon({{s * 0.62f, -0.28f}, {s * 0.58f, -0.72f}, {s * 0.28f, -0.5f}});
         }),
         Rgb(0x4A2210));
  p.FillWith(head, Linear({0, -0.6f}, Shade(c, 0.15f), {0, 0.6f}, Shade(c, -0.1f)));
  // The white of the cheeks and muzzle.
  p.Fill(Intersect(
             Grow(Polygon({{-0.78f, 0.02f}, {-0.22f, 0.12f}, {0, 0.34f}, {0.22f, 0.12f}, {0.78f, 0.02f}, {0, 0.86f}}),
                  0.02f),
             head),
         Rgb(0xFBF4EA));
  p.Fill(Ellipse({0, 0.72f}, 0.12f, 0.08f), kInk);
  for (const float s : {-1.0f, 1.0f}) {
    p.Fill(Ellipse({s * 0.3f, -0.08f}, 0.085f, 0.12f), kInk);
    // The shift of the glint is not multiplied by the side: both eyes catch the light from the
    // left, so the glints must not be mirrored. The owl, penguin, bee and rabbit follow the same
    // rule.
    p.Fill(Circle({s * 0.3f - 0.025f, -0.13f}, 0.03f), kWhite);
  }
}

void Owl(Painter& p, Color c) {
  const Shape body = Ellipse({0, 0.06f}, 0.8f, 0.88f);
  const Shape tufts = Both([](float s) {
    return Polygon({{s * 0.78f, -0.72f}, {s * 0.62f, -0.22f}, {s * 0.25f, -0.62f}});
  });
  const Shape all = Union(body, tufts);
  DropShadow(p, all);
  p.Fill(Grow(all, 0.05f), Shade(c, -0.6f));
  p.Fill(tufts, Shade(c, -0.15f));
  p.FillWith(body, Radial({-0.2f, -0.3f}, 1.2f, Shade(c, 0.2f), Shade(c, -0.15f)));
  // Feathers of the breast, as small light chevrons.
  for (int row = 0; row < 2; ++row)
    for (int k = -1; k <= 1; ++k) {
      const float x = static_cast<float>(k) * 0.26f + (row == 1 ? 0.13f : 0),
                  y = 0.52f + static_cast<float>(row) * 0.18f;
      // The second row is shifted by half a step, so its third feather would stand at 0.39, off to
      // one side. Without it the rows are three at -0.26, 0 and 0.26, and two at -0.13 and 0.13,
      // both centred.
      if (row == 1 && k == 1) continue;
      p.Fill(Arc({x, y - 0.1f}, 0.1f, 0.02f, 0.5f, 2.6f), WithAlpha(Shade(c, 0.5f), 0.8f));
    }
  const Color face = Shade(c, 0.6f);
  for (const float s : {-1.0f, 1.0f}) {
    p.Fill(Circle({s * 0.33f, -0.1f}, 0.32f), face);
    p.Fill(Circle({s * 0.33f, -0.1f}, 0.22f), Rgb(0xFFC93C));
    p.Fill(Circle({s * 0.33f, -0.08f}, 0.12f), kInk);
    p.Fill(Circle({s * 0.33f - 0.04f, -0.13f}, 0.04f), kWhite);
  }
  p.Fill(Grow(Polygon({{-0.1f, 0.12f}, {0.1f, 0.12f}, {0, 0.36f}}), 0.02f), Rgb(0xF08A24));
}

void Frog(Painter& p, Color c) {
  const Shape face = Ellipse({0, 0.2f}, 0.92f, 0.62f);
  const Shape bumps = Both([](float s) { return Circle({s * 0.45f, -0.38f}, 0.32f); });
  const Shape all = Union(face, bumps);
  DropShadow(p, all);
  p.Fill(Grow(all, 0.05f), Shade(c, -0.6f));
  p.FillWith(all, Radial({-0.2f, -0.2f}, 1.3f, Shade(c, 0.25f), Shade(c, -0.15f)));
  for (const float s : {-1.0f, 1.0f}) {
    Eye(p, {s * 0.45f, -0.4f}, 0.21f);
    p.Fill(Ellipse({s * 0.58f, 0.34f}, 0.14f, 0.08f), WithAlpha(Rgb(0xFF8FA3), 0.55f));
    p.Fill(Circle({s * 0.09f, 0.08f}, 0.03f), Shade(c, -0.55f));
  }
  // The angles 0.55 and kPi - 0.55 lie evenly about kPi / 2, which points down, so the arc is a
  // level smile. Its lowest point is at -0.05 + 0.52 = 0.47. The mouths of the bee and the octopus
  // are set the same way.
  p.Fill(Arc({0, -0.05f}, 0.52f, 0.035f, 0.55f, kPi - 0.55f), Shade(c, -0.6f));
}

void Penguin(Painter& p, Color c) {
  const Shape head = Circle({0, 0}, 0.9f);
  DropShadow(p, head);
  p.Fill(Grow(head, 0.04f), Shade(c, -0.5f));
  p.FillWith(head, Radial({-0.3f, -0.4f}, 1.3f, Shade(c, 0.25f), c));
  // The two circles overlap near the middle and leave a dip between their tops, where the dark of
  // the head comes down as a peak between the eyes.
  const Shape mask = Union(Both([](float s) {
                             return Circle({s * 0.3f, 0.02f}, 0.4f);
                           }),
                           Ellipse({0, 0.38f}, 0.56f, 0.44f));
  p.Fill(Intersect(mask, Grow(head, -0.04f)), Rgb(0xF6F6F2));
  for (const float s : {-1.0f, 1.0f}) {
    p.Fill(Circle({s * 0.27f, -0.02f}, 0.1f), kInk);
    p.Fill(Circle({s * 0.27f - 0.03f, -0.05f}, 0.035f), kWhite);
    p.Fill(Ellipse({s * 0.48f, 0.3f}, 0.1f, 0.06f), WithAlpha(Rgb(0xFF9EB1), 0.5f));
  }
  p.Fill(Grow(Polygon({{-0.16f, 0.18f}, {0.16f, 0.18f}, {0, 0.38f}}), 0.03f), Rgb(0xF5A623));
}

void Bee(Painter& p, Color c) {
  const Color yellow = Mix(c, Rgb(0xFFD43B), 0.55f);
  const Shape wings = Both([](float s) {
    // Both does not mirror anything itself; it just passes -1 and 1. The angle must therefore
    // change sign along with x, or both wings would lean the same way.
    return Turned(Ellipse({s * 0.42f, -0.6f}, 0.3f, 0.2f), {s * 0.42f, -0.6f}, s * 0.5f);
  });
  const Shape body = Circle({0, 0.12f}, 0.78f);
  DropShadow(p, Union(wings, body));
  p.Fill(Grow(wings, 0.04f), WithAlpha(Rgb(0x6C7A89), 0.8f));
  p.Fill(wings, WithAlpha(Rgb(0xEAF6FF), 0.9f));
  for (const float s : {-1.0f, 1.0f}) {
    p.Fill(Capsule({s * 0.14f, -0.56f}, {s * 0.34f, -0.92f}, 0.03f), kInk);
    p.Fill(Circle({s * 0.35f, -0.93f}, 0.07f), kInk);
  }
  p.Fill(Grow(body, 0.05f), Shade(c, -0.65f));
  p.FillWith(body, Radial({-0.25f, -0.2f}, 1.2f, Shade(yellow, 0.3f), c));
  const Color stripe = Rgb(0x2B2118);
  // The stripe's half width of 1 is more than the body's radius of 0.78, so the cut shapes its
  // ends to the round edge.
  p.Fill(Intersect(Box({0, 0.38f}, 1, 0.1f), body), stripe);
  p.Fill(Intersect(Box({0, 0.7f}, 1, 0.09f), body), stripe);
  for (const float s : {-1.0f, 1.0f}) {
    p.Fill(Circle({s * 0.26f, -0.1f}, 0.1f), kInk);
    p.Fill(Circle({s * 0.26f - 0.03f, -0.13f}, 0.035f), kWhite);
  }
  p.Fill(Arc({0, -0.02f}, 0.18f, 0.03f, 0.5f, kPi - 0.5f), stripe);
}

void Ladybird(Painter& p, Color c) {
  const Shape head = Circle({0, -0.52f}, 0.4f);
  const Shape shell = Circle({0, 0.14f}, 0.78f);
  DropShadow(p, Union(head, shell));
  p.Fill(Grow(head, 0.04f), kInk);
  p.Fill(head, Rgb(0x222230));
  for (const float s : {-1.0f, 1.0f}) p.Fill(Circle({s * 0.17f, -0.66f}, 0.08f), kWhite);
  p.Fill(Grow(shell, 0.04f), kInk);
  p.FillWith(shell, Radial({-0.25f, -0.2f}, 1.1f, Shade(c, 0.3f), Shade(c, -0.15f)));
  // The line begins inside the dark head, so no gap shows at the neck. Its rounded end reaches
  // 0.92 + 0.035 = 0.955, still within the shell's black rim, which ends at 0.96.
  p.Fill(Capsule({0, -0.52f}, {0, 0.92f}, 0.035f), kInk);
  for (const float s : {-1.0f, 1.0f})
    for (const auto& [x, y, r] :
         {std::array<float, 3>{0.4f, -0.08f, 0.15f}, {0.48f, 0.38f, 0.12f}, {0.2f, 0.62f, 0.1f}})
      p.Fill(Circle({s * x, y}, r), kInk);
  Gloss(p, {-0.38f, -0.2f}, 0.18f, 0.08f, -0.7f, 0.55f);
}

void Rabbit(Painter& p, Color c) {
  const Color fur = Shade(c, 0.55f);
  const Shape ears = Both([](float s) {
    // The ear turns about a point near its root, so the tip swings outwards while the root stays
    // under the face. The pink inside below uses the same pivot and angle; changing one alone
    // would slide it off the ear.
    return Turned(Ellipse({s * 0.3f, -0.52f}, 0.18f, 0.46f), {s * 0.3f, -0.2f}, s * 0.18f);
  });
  const Shape face = Ellipse({0, 0.3f}, 0.7f, 0.6f);
  const Shape all = Union(ears, face);
  DropShadow(p, all);
  p.Fill(Grow(all, 0.05f), Shade(c, -0.45f));
  p.Fill(ears, fur);
  p.Fill(Both([](float s) {
           return Turned(Ellipse({s * 0.3f, -0.5f}, 0.09f, 0.34f), {s * 0.3f, -0.2f}, s * 0.18f);
         }),
         c);
  p.FillWith(face, Radial({-0.2f, 0.1f}, 1.0f, Shade(fur, 0.4f), fur));
  for (const float s : {-1.0f, 1.0f}) {
    p.Fill(Circle({s * 0.26f, 0.16f}, 0.085f), kInk);
    p.Fill(Circle({s * 0.26f - 0.025f, 0.13f}, 0.03f), kWhite);
    p.Fill(Ellipse({s * 0.45f, 0.42f}, 0.12f, 0.07f), WithAlpha(c, 0.8f));
    p.Fill(Capsule({s * 0.2f, 0.45f}, {s * 0.62f, 0.4f}, 0.012f), WithAlpha(Rgb(0x7A6A6E), 0.7f));
    p.Fill(Capsule({s * 0.2f, 0.5f}, {s * 0.6f, 0.56f}, 0.012f), WithAlpha(Rgb(0x7A6A6E), 0.7f));
  }
  p.Fill(paint::Heart({0, 0.32f}, 0.1f), Shade(c, -0.25f));
  p.Fill(Arc({-0.07f, 0.46f}, 0.07f, 0.018f, 0.3f, kPi - 0.3f), Shade(c, -0.45f));
  p.Fill(Arc({0.07f, 0.46f}, 0.07f, 0.018f, 0.3f, kPi - 0.3f), Shade(c, -0.45f));
}

void Whale(Painter& p, Color c) {
  const Shape body = Ellipse({-0.12f, 0.2f}, 0.74f, 0.52f);
  const Shape tail = Grow(Polygon({{0.45f, 0.2f}, {0.86f, -0.28f}, {0.76f, 0.04f}, {0.9f, 0.3f}}), 0.04f);
  const Shape whale = Union(body, tail);
  DropShadow(p, whale);
  p.Fill(Grow(whale, 0.05f), Shade(c, -0.55f));
  p.FillWith(whale, Radial({-0.3f, -0.1f}, 1.2f, Shade(c, 0.25f), c));
  // The belly is cut to the body and not to the whole whale, which keeps the pale patch off the
  // tail.
  p.Fill(Intersect(Ellipse({-0.16f, 0.62f}, 0.72f, 0.32f), body), Shade(c, 0.6f));
  p.Fill(Circle({-0.48f, 0.1f}, 0.075f), kInk);
  p.Fill(Circle({-0.5f, 0.08f}, 0.025f), kWhite);
  p.Fill(Arc({-0.5f, 0.1f}, 0.25f, 0.02f, 0.6f, 1.5f), Shade(c, -0.5f));
  // The spout.
  const Color water = Rgb(0x9AD7FF);
  p.Fill(Capsule({-0.1f, -0.3f}, {-0.1f, -0.6f}, 0.05f), water);
  // Negative angles run over the top of a circle. The two arcs have a radius of 0.22 and centres
  // 0.22 to either side of x = -0.1, so both spring from the top of the jet and fall outwards,
  // towards the loose drops below.
  p.Fill(Arc({-0.32f, -0.6f}, 0.22f, 0.045f, -kPi, -0.1f), water);
  p.Fill(Arc({0.12f, -0.6f}, 0.22f, 0.045f, -kPi + 0.1f, 0), water);
  p.Fill(Circle({-0.56f, -0.5f}, 0.06f), water);
  p.Fill(Circle({0.36f, -0.5f}, 0.06f), water);
}

void Octopus(Painter& p, Color c) {
  // A tiny capsule to start the union from, small enough to vanish behind the head, which is
  // painted over it.
  Shape arms = Capsule({0, 0.3f}, {0, 0.3f}, 0.01f);
  for (int i = 0; i < 5; ++i) {
    const float x = -0.56f + 0.28f * static_cast<float>(i);
    // The feet turn by turns to the right and to the left, starting with the right for the arm at
    // -0.56.
    const float s = i % 2 == 0 ? 1.0f : -1.0f;
    arms = Union(std::move(arms), Capsule({x, 0.25f}, {x + s * 0.05f, 0.62f}, 0.1f));
    arms = Union(std::move(arms),
                 Arc({x + s * 0.17f, 0.66f}, 0.14f, 0.075f, s > 0 ? kPi - 0.2f : -0.3f, s > 0 ? kPi + 1.8f : 1.8f));
  }
  const Shape head = Union(Ellipse({0, -0.2f}, 0.7f, 0.64f), Box({0, 0.18f}, 0.66f, 0.2f, 0.18f));
  const Shape all = Union(arms, head);
  DropShadow(p, all);
  p.Fill(Grow(all, 0.05f), Shade(c, -0.6f));
  p.Fill(arms, Shade(c, -0.1f));
  p.FillWith(head, Radial({-0.25f, -0.45f}, 1.2f, Shade(c, 0.35f), c));
  for (const auto& [x, y, r] :
       {std::array<float, 3>{-0.3f, -0.55f, 0.07f}, {0.12f, -0.68f, 0.05f}, {0.36f, -0.45f, 0.06f}})
    p.Fill(Circle({x, y}, r), WithAlpha(Shade(c, 0.45f), 0.8f));
  for (const float s : {-1.0f, 1.0f}) Eye(p, {s * 0.26f, -0.08f}, 0.16f, Rgb(0xFFFFFF), 0.5f);
  p.Fill(Arc({0, 0.04f}, 0.14f, 0.025f, 0.6f, kPi - 0.6f), Shade(c, -0.6f));
}

// The stand-by head: PaintHead uses it for a material name that has no drawing of its own, so a
// head is painted whatever the name.
void PlainBead(Painter& p, Color c) {
  const Shape bead = Circle({0, 0}, 0.86f);
  DropShadow(p, bead);
  p.Fill(Grow(bead, 0.04f), Shade(c, -0.5f));
  p.FillWith(bead, Radial({-0.3f, -0.35f}, 1.3f, Shade(c, 0.45f), Shade(c, -0.2f)));
  Gloss(p, {-0.3f, -0.42f}, 0.26f, 0.12f);
}

using HeadPainter = void (*)(Painter&, Color);
using board::HeadLook;
// Each look of the board's contract to its drawing. A look added there without a case
// here stops the build (the switch's warning is an error in every build).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr HeadPainter DrawingOf(HeadLook look) {
  // Leave this without a default label, which would silence the warning about a missing case.
  switch (look) {
    case HeadLook::Ruby: return Ruby;
    case HeadLook::Amber: return Amber;
    case HeadLook::Citrine: return Citrine;
    case HeadLook::Emerald: return Emerald;
    case HeadLook::Turquoise: return Turquoise;
    case HeadLook::Amethyst: return Amethyst;
    case HeadLook::Sapphire: return Sapphire;
    case HeadLook::Pearl: return Pearl;
    case HeadLook::Star: return StarHead;
    case HeadLook::Heart: return HeartHead;
    case HeadLook::Moon: return Moon;
    case HeadLook::Snowflake: return Snowflake;
    case HeadLook::Clover: return Clover;
    case HeadLook::Flame: return Flame;
    case HeadLook::Crown: return Crown;
    case HeadLook::Diamond: return Diamond;
    case HeadLook::Bolt: return Bolt;
    case HeadLook::Fox: return Fox;
    case HeadLook::Owl: return Owl;
    case HeadLook::Frog: return Frog;
    case HeadLook::Penguin: return Penguin;
    case HeadLook::Bee: return Bee;
    case HeadLook::Ladybird: return Ladybird;
    case HeadLook::Rabbit: return Rabbit;
    case HeadLook::Whale: return Whale;
    case HeadLook::Octopus: return Octopus;
  }
  return nullptr;
}
#pragma GCC diagnostic pop
// Goes through the table of looks while compiling, so DrawingOf has to stay constexpr. A row whose
// look leads to no drawing fails the build here, before a player could meet it.
static_assert(std::all_of(board::kHeadLooks.begin(), board::kHeadLooks.end(),
                          [](const auto& row) { return DrawingOf(row.look) != nullptr; }));

// An unknown name gives null and is no error: PaintHead then falls back to the bead, and
// HasHeadDrawing answers false.
HeadPainter DrawingNamed(std::string_view material) {
  const auto look = board::LookNamed(board::kHeadLooks, material);
  return look ? DrawingOf(*look) : nullptr;
}

// A square shape space of [-1, 1] fitted into the picture, centred, whatever its shape
// (that of the image, or through a view the given one).
Painter Fitted(paint::Image& out, const paint::View& view = {}, float aspect = 1) {
  // The longer side gets the extra room and the shorter one keeps -1 to 1. An image of 200 by 100
  // gives ax = 2 and ay = 1, so circles stay round and the drawing sits in the middle. The floor
  // of 1 keeps an empty image from dividing by zero; an aspect passed with a view is width over
  // height and must be above zero.
  const float w = view ? aspect : static_cast<float>(std::max(out.width(), 1));
  const float h = view ? 1.0f : static_cast<float>(std::max(out.height(), 1));
  const float ax = w >= h ? w / h : 1, ay = w >= h ? 1 : h / w;
  // A little room beyond the unit square for outlines and shadows.
  constexpr float m = 1.06f;
  return Painter(out, {-ax * m, -ay * m}, {ax * m, ay * m}, view);
}

}  // namespace

// ------------------------------------------------------------------ board pictures

void PaintCell(paint::Image& out, Color tile, const paint::View& view) {
  Painter p(out, {-0.5f, -0.5f}, {0.5f, 0.5f}, view);
  // The far edge catches the light from above; a thin bevel all round keeps neighbouring
  // tops apart even where the gap between them is a pixel wide.
  p.Fill(Box({0, 0}, 0.5f, 0.5f, 0.06f), Shade(tile, -0.12f));
  // The inner square leaves a strip of 0.03 of the darker fill showing round it. The light fades
  // out by y = -0.2, so the lower part of the top keeps the plain colour by which the tile is
  // known.
  p.FillWith(Box({0, 0}, 0.47f, 0.47f, 0.05f), Linear({0, -0.5f}, Shade(tile, 0.45f), {0, -0.2f}, tile));
}

// Both kinds of side share the drawing, and the flank is darker than the front, so the corner
// between them stays visible. The space runs from -0.5 to 0.5 both ways whatever the face's real
// proportions, so the light strip along the top is a share of the face's height.
void PaintCellSide(paint::Image& out, Color tile, bool front, const paint::View& view) {
  Painter p(out, {-0.5f, -0.5f}, {0.5f, 0.5f}, view);
  // Darker towards the bottom, so the blocks stand out of the background as one board.
  const Color top = Shade(tile, front ? -0.3f : -0.45f), bottom = Shade(tile, front ? -0.62f : -0.72f);
  p.FillWith(Box({0, 0}, 0.5f, 0.5f), Linear({0, -0.5f}, top, {0, 0.5f}, bottom));
  p.Fill(Box({0, -0.49f}, 0.5f, 0.012f), Shade(tile, 0.2f));
}

void PaintStartDot(paint::Image& out, Color line, const paint::View& view) {
  Painter p(out, {-kDotPicture / 2, -kDotPicture / 2}, {kDotPicture / 2, kDotPicture / 2}, view);
  const float r = 0.205f - p.pixel() * 0.5f;
  p.Soft(Circle({0, 0.02f}, r), WithAlpha(kInk, 0.3f), 0.03f);
  p.Fill(Circle({0, 0}, r), Shade(line, -0.3f));
  p.Fill(Circle({0, 0}, r - 0.018f), line);
  p.Fill(Outline(Circle({0, 0}, 0.12f), 0.03f), kWhite);
}

void PaintLinePiece(paint::Image& out, Color line, const paint::View& view) {
  const float r = kLineHalfWidth;
  // These bounds must match the half width and half height that ListBoardObject gives a line
  // piece, or the line would be stretched on the board.
  Painter p(out, {-0.5f - r, -r}, {0.5f + r, r}, view);
  // Successive pieces overlap in a round cap at the cell they share. Painted opaque, the overlap
  // cannot blend twice and show as a blot.
  line.a = 1;
  // The capsule would otherwise touch the picture's border exactly. Taking half a pixel off its
  // radius leaves room for the smoothed edge.
  p.Fill(Capsule({-0.5f, 0}, {0.5f, 0}, r - p.pixel() * 0.5f), line);
}

void PaintHint(paint::Image& out, Color mark, const paint::View& view) {
  const float r = kHintHalfWidth;
  // The picture spans one step, from the centre of the previous cell at -0.5 to that of the mark's
  // own cell at 0.5, so the dots come first and the arrowhead points forwards along x.
  Painter p(out, {-0.5f, -r}, {0.5f, r}, view);
  const Color edge = Shade(mark, -0.65f);
  const float px = p.pixel() * 0.5f;
  for (const float x : {-0.3f, -0.12f}) {
    p.Fill(Circle({x, 0}, 0.055f), edge);
    p.Fill(Circle({x, 0}, 0.035f), mark);
  }
  // An arrowhead at the mark's own place, 0.6 of the way, pointing where to go.
  // Narrower than the line, so the line hides it wholly once drawn over it.
  const Shape chevron =
      Polygon({{-0.03f, -0.115f}, {0.08f, -0.115f}, {0.2f, 0}, {0.08f, 0.115f}, {-0.03f, 0.115f}, {0.085f, 0}});
  // The dark edge is 0.022 wide but never less than half a pixel, so it does not fade out when the
  // board is drawn small.
  p.Fill(Grow(chevron, std::max(0.022f, px)), edge);
  p.FillWith(chevron, Linear({0, -0.11f}, Shade(mark, 0.45f), {0, 0.11f}, mark));
}

void PaintHead(paint::Image& out, std::string_view material, Color base, const paint::View& view, float aspect) {
  Painter p = Fitted(out, view, aspect);
  // The picture is painted opaque whatever the alpha of the colour; Canvas counts on this, as it
  // keeps one picture for each tone and leaves the fading to the copying.
  base.a = 1;
  if (const HeadPainter drawing = DrawingNamed(material))
    drawing(p, base);
  else
    PlainBead(p, base);
}

bool HasHeadDrawing(std::string_view material) { return DrawingNamed(material) != nullptr; }

// The mesh name picks between a framed panel, a ring and a filled disc. The disc is also the
// answer to any other name, so an unfamiliar mesh still gets a visible mark.
void PaintFingerMark(paint::Image& out, std::string_view mesh, Color c, const paint::View& view, float aspect) {
  Painter p = Fitted(out, view, aspect);
  if (mesh == board::kFingerPanelMesh) {
    p.Fill(Box({0, 0}, 0.98f, 0.98f, 0.2f), WithAlpha(Shade(c, -0.6f), 0.35f));
    p.Fill(Outline(Box({0, 0}, 0.95f, 0.95f, 0.18f), 0.02f), WithAlpha(c, 0.8f));
  } else if (mesh == board::kUnderFingerMesh) {
    p.Fill(Outline(Circle({0, 0}, 0.85f), 0.1f), WithAlpha(c, 0.7f));
  } else {
    p.Fill(Circle({0, 0}, 0.95f), WithAlpha(Shade(c, -0.5f), 0.8f));
    p.Fill(Circle({0, 0}, 0.8f), WithAlpha(c, 0.9f));
  }
}

void PaintLineSample(paint::Image& out, Color line) {
  Painter p = Fitted(out);
  line.a = 1;
  const Color tile = Rgb(0xEDEDF5);
  // The darker box has the same top as the tile, -0.92, but ends at 0.96 where the tile ends at
  // 0.92. A lip of 0.04 is left at the bottom, which gives the tile its thickness.
  p.Fill(Box({0, 0.02f}, 0.94f, 0.94f, 0.22f), Shade(tile, -0.3f));
  p.Fill(Box({0, 0}, 0.94f, 0.92f, 0.22f), tile);
  const float w = 0.17f;
  // The three strokes share their end points and width, so their round caps form the corners. The
  // dot afterwards sits on the first end and repeats the board's start dot: dark rim, line colour,
  // white ring.
  p.Fill(Capsule({-0.5f, 0.5f}, {-0.5f, -0.45f}, w), line);
  p.Fill(Capsule({-0.5f, -0.45f}, {0.5f, -0.45f}, w), line);
  p.Fill(Capsule({0.5f, -0.45f}, {0.5f, 0.2f}, w), line);
  p.Fill(Circle({-0.5f, 0.5f}, 0.23f), Shade(line, -0.3f));
  p.Fill(Circle({-0.5f, 0.5f}, 0.21f), line);
  p.Fill(Outline(Circle({-0.5f, 0.5f}, 0.13f), 0.03f), kWhite);
}

// ------------------------------------------------------------------ canvas icons

namespace {

// Channels are multiplied, so a white tint keeps the picture's own colours, a black one turns them
// black, and a part drawn in white takes the tint exactly.
Color Tinted(Color own, Color tint) { return {own.r * tint.r, own.g * tint.g, own.b * tint.b, own.a * tint.a}; }

void Coin(Painter& p, Color tint) {
  const Color gold = Tinted(Rgb(0xF6C343), tint);
  p.Soft(Circle({0.04f, 0.08f}, 0.88f), WithAlpha(Rgb(0x000000), 0.35f), 0.08f);
  p.Fill(Circle({0, 0}, 0.9f), Shade(gold, -0.45f));
  p.FillWith(Circle({0, 0}, 0.8f), Radial({-0.3f, -0.35f}, 1.2f, Shade(gold, 0.35f), gold));
  p.Fill(Outline(Circle({0, 0}, 0.58f), 0.05f), Shade(gold, -0.3f));
  // A star struck into the face.
  p.Fill(paint::Star({0, 0.02f}, 0.4f, 0.17f, 5, -kPi / 2), Shade(gold, -0.25f));
  Gloss(p, {-0.32f, -0.4f}, 0.22f, 0.1f);
}

void Bulb(Painter& p, Color tint) {
  const Color glass = Tinted(Rgb(0xFFF4B0), tint);
  p.Soft(Circle({0, -0.22f}, 0.75f), WithAlpha(glass, 0.45f), 0.25f);
  const Shape globe = Union(Circle({0, -0.25f}, 0.52f), Polygon({{-0.3f, 0.1f}, {0.3f, 0.1f}, {0.2f, 0.42f}, {-0.2f, 0.42f}}));
  p.Fill(Grow(globe, 0.07f), Shade(glass, -0.55f));
  p.FillWith(globe, Radial({-0.15f, -0.4f}, 0.9f, Rgb(0xFFFFFF), glass));
  // The filament, then the screw base.
  p.Fill(Outline(Polygon({{-0.15f, 0.35f}, {-0.12f, -0.12f}, {0, -0.02f}, {0.12f, -0.12f}, {0.15f, 0.35f}}), 0.03f),
         Rgb(0xC07A10));
  // The three rings of the screw base stand at 0.5, 0.63 and 0.76 and narrow from 0.22 to 0.18,
  // with the middle one darker. Their metal colours ignore the tint, as the filament does.
  for (int i = 0; i < 3; ++i)
    p.Fill(Box({0, 0.5f + 0.13f * static_cast<float>(i)}, 0.22f - 0.02f * static_cast<float>(i), 0.055f, 0.05f),
           i % 2 ? Rgb(0x8A8F99) : Rgb(0xB9BEC8));
  p.Fill(Box({0, 0.86f}, 0.09f, 0.05f, 0.04f), Rgb(0x5A5E66));
}

void Video(Painter& p, Color tint) {
  const Color white = Tinted(Rgb(0xFFFFFF), tint);
  const Shape frame = Box({0, 0}, 0.88f, 0.66f, 0.2f);
  p.Fill(Outline(frame, 0.08f), white);
  p.Fill(paint::RegularPolygon({0.07f, 0}, 0.38f, 3, 0), white);
}

// One drawing serves both states of the sound button, so the speaker itself does not shift when
// the waves give way to the cross.
void Speaker(Painter& p, Color tint, bool on) {
  const Color white = Tinted(Rgb(0xFFFFFF), tint);
  p.Fill(Union(Box({-0.55f, 0}, 0.2f, 0.24f, 0.05f), Polygon({{-0.45f, -0.24f}, {0.02f, -0.62f}, {0.02f, 0.62f}, {-0.45f, 0.24f}})),
         white);
  if (on) {
    p.Fill(Arc({0.02f, 0}, 0.36f, 0.065f, -0.8f, 0.8f), white);
    p.Fill(Arc({0.02f, 0}, 0.62f, 0.065f, -0.85f, 0.85f), white);
  } else {
    p.Fill(Capsule({0.28f, -0.28f}, {0.78f, 0.28f}, 0.07f), white);
    p.Fill(Capsule({0.28f, 0.28f}, {0.78f, -0.28f}, 0.07f), white);
  }
}

// An open eye over a short bar, half filled: a look at how far the line is right.
void Peek(Painter& p, Color tint) {
  const Color white = Tinted(Rgb(0xFFFFFF), tint), fill = Tinted(Rgb(0x4CD07A), tint);
  std::vector<Vec2> lid;
  for (int i = 0; i <= 24; ++i) {
    const float t = static_cast<float>(i) / 24 * 2 * kPi;
    // Multiplying the sine by its own size squares it and keeps its sign, which draws the lids in
    // to points at the corners. At 30 degrees the sine is 0.5, so the height is 0.42 * 0.25 =
    // 0.105 where an ellipse would have 0.21.
    lid.push_back({0.85f * std::cos(t), -0.22f + 0.42f * std::sin(t) * std::fabs(std::sin(t))});
  }
  p.Fill(Outline(Polygon(lid), 0.07f), white);
  p.Fill(Circle({0, -0.22f}, 0.24f), white);
  p.Fill(Circle({0, -0.22f}, 0.1f), Rgb(0x2A2D3E));
  p.Fill(Box({0, 0.62f}, 0.8f, 0.11f, 0.1f), WithAlpha(white, 0.35f));
  // The fill must start where the track does: both have their left end at -0.8. It ends at 0.08,
  // so a change of its half width needs the same change of its centre.
  p.Fill(Box({-0.36f, 0.62f}, 0.44f, 0.11f, 0.1f), fill);
}

void Trophy(Painter& p, Color tint) {
  const Color gold = Tinted(Rgb(0xFFD24A), tint);
  const Color edge = Shade(gold, -0.5f);
  // The bowl is the lower half of a circle: the box begins at y = -0.42, the circle's centre, and
  // cuts off what is above. The flat bar over it forms the lip.
  const Shape cup = Union(Box({0, -0.42f}, 0.48f, 0.1f, 0.04f),
                          Intersect(Circle({0, -0.42f}, 0.48f), Box({0, 0}, 0.5f, 0.42f)));
  // Handles, stem and base.
  const Shape handles = Union(Outline(Circle({-0.5f, -0.2f}, 0.2f), 0.07f), Outline(Circle({0.5f, -0.2f}, 0.2f), 0.07f));
  const Shape stand = Union(Box({0, 0.22f}, 0.08f, 0.22f), Box({0, 0.56f}, 0.36f, 0.1f, 0.04f));
  p.Fill(Grow(Union(Union(cup, handles), stand), 0.05f), edge);
  // Handles and stand come before the cup, which then hides the inner halves of the handle rings
  // and the top of the stem.
  p.Fill(Union(handles, stand), gold);
  p.FillWith(cup, Linear({-0.4f, -0.5f}, Shade(gold, 0.35f), {0.4f, 0}, gold));
  p.Fill(paint::Star({0, -0.28f}, 0.17f, 0.075f, 5, -kPi / 2), WithAlpha(kWhite, 0.85f));
}

void Podium(Painter& p, Color tint) {
  const Color white = Tinted(Rgb(0xFFFFFF), tint);
  // Three steps, the winner's in the middle.
  p.Fill(Box({0, 0.2f}, 0.26f, 0.52f, 0.05f), white);
  // The steps differ in height but stand on one floor: centre plus half height is 0.72 for each of
  // the three. Making a step taller means moving its centre up by the amount added to the half
  // height.
  p.Fill(Box({-0.56f, 0.38f}, 0.26f, 0.34f, 0.05f), WithAlpha(white, 0.8f));
  p.Fill(Box({0.56f, 0.48f}, 0.26f, 0.24f, 0.05f), WithAlpha(white, 0.65f));
  p.Fill(paint::Star({0, -0.58f}, 0.24f, 0.1f, 5, -kPi / 2), white);
}

void Bug(Painter& p, Color tint) {
  const Color white = Tinted(Rgb(0xFFFFFF), tint);
  // A beetle: body, head, six legs and two feelers.
  for (const float y : {-0.15f, 0.12f, 0.38f}) {
    p.Fill(Capsule({-0.3f, y}, {-0.72f, y + 0.08f}, 0.06f), white);
    p.Fill(Capsule({0.3f, y}, {0.72f, y + 0.08f}, 0.06f), white);
  }
  p.Fill(Capsule({-0.12f, -0.55f}, {-0.35f, -0.85f}, 0.05f), white);
  p.Fill(Capsule({0.12f, -0.55f}, {0.35f, -0.85f}, 0.05f), white);
  p.Fill(Circle({0, -0.48f}, 0.2f), white);
  p.Fill(Ellipse({0, 0.15f}, 0.36f, 0.5f), white);
  p.Fill(Capsule({0, -0.25f}, {0, 0.6f}, 0.03f), WithAlpha(Rgb(0x000000), 0.45f));
}

void Finger(Painter& p, Color tint) {
  // ListTeaching places this picture by fixed shares of its side so that the fingertip lands on
  // the square. Moving the index finger within the drawing means changing those shares as well.
  const Color skin = Tinted(Rgb(0xFFE0C4), tint);
  const Color edge = Shade(skin, -0.55f);
  // A hand seen from above, the index finger pointing up at the square it touches.
  const Shape hand = Union(Union(Capsule({0, -0.78f}, {0, 0.05f}, 0.17f), Ellipse({0.12f, 0.45f}, 0.42f, 0.42f)),
                           Union(Capsule({0.28f, 0}, {0.28f, 0.25f}, 0.15f), Capsule({0.52f, 0.08f}, {0.52f, 0.3f}, 0.14f)));
  const Shape thumb = Capsule({-0.28f, 0.45f}, {-0.5f, 0.12f}, 0.14f);
  p.Soft(Moved(Union(hand, thumb), {0.06f, 0.08f}), WithAlpha(Rgb(0x000000), 0.35f), 0.08f);
  p.Fill(Grow(Union(hand, thumb), 0.05f), edge);
  p.Fill(Union(hand, thumb), skin);
  p.Fill(Ellipse({0, -0.78f}, 0.1f, 0.08f), WithAlpha(kWhite, 0.7f));
}

}  // namespace

// Painted white because Glow passes the colour to the pen apart from the picture, and names the
// picture by kind and size alone. A colour painted in here would show through in each effect that
// uses it. The ring follows the same rule.
void PaintGlow(paint::Image& out) {
  Painter p = Fitted(out);
  p.Soft(Circle({0, 0}, 0.5f), kWhite, 0.45f);
}

void PaintRing(paint::Image& out) {
  Painter p = Fitted(out);
  p.Fill(Outline(Circle({0, 0}, 0.88f), 0.07f), kWhite);
}

bool IsIcon(std::string_view icon) {
  return std::find(board::kIcons.begin(), board::kIcons.end(), icon) != board::kIcons.end();
}

bool PaintIcon(paint::Image& out, std::string_view icon, Color tint) {
  // For a name outside the list the image is left untouched and the caller told so.
  if (!IsIcon(icon)) return false;
  Painter p = Fitted(out);
  // A name added to board::kIcons needs a line of its own here as well: passing the check above is
  // enough for the function to return true, whether or not anything was painted.
  if (icon == board::kIconCoin) Coin(p, tint);
  if (icon == board::kIconBulb) Bulb(p, tint);
  if (icon == board::kIconVideo) Video(p, tint);
  if (icon == board::kIconSpeaker) Speaker(p, tint, true);
  if (icon == board::kIconSpeakerOff) Speaker(p, tint, false);
  if (icon == board::kIconPeek) Peek(p, tint);
  if (icon == board::kIconTrophy) Trophy(p, tint);
  if (icon == board::kIconPodium) Podium(p, tint);
  if (icon == board::kIconBug) Bug(p, tint);
  if (icon == board::kIconFinger) Finger(p, tint);
  return true;
}

}  // namespace qm::looks
