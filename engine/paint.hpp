#pragma once
// A small painter for the pictures the game makes by code: heads, tiles, the line's
// pieces and the background pictures. Shapes are signed distance functions in a shape
// space of the painter's choosing, filled with an edge a pixel wide, so every picture is
// antialiased at whatever size it is painted. Kept free of SDL: the renderer turns the
// finished image into a texture, and tests can look at it directly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math.hpp"

namespace qm::paint {

// An RGBA picture, 8 bits a channel with premultiplied colour, painted back to front.
class Image {
 public:
  Image() = default;
  Image(int width, int height);
  // A band of a picture: rows [top, top + rows) of one width x height, the only ones it
  // holds and paints. Painted through the same frame, each of its pixels comes out as the
  // whole picture's would, so a picture the size of a window can be made a band at a
  // time. Pictures seen through a view, Resized, Turned and the source of ResizeInto are
  // whole.
  Image(int width, int height, int top, int rows);
  int width() const { return width_; }
  int height() const { return height_; }
  int top() const { return top_; }
  int bottom() const { return top_ + rows_; }
  // Straight-alpha colour of a pixel; transparent outside the picture.
  Color At(int x, int y) const;
  // Paints colour c over pixel (x, y) with the given coverage (0..1).
  void Over(int x, int y, Color c, float coverage) {
    const float a = c.a * coverage;
    if (a <= 0) return;
    std::uint8_t* p =
        &px_[(static_cast<size_t>(y - top_) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
    const float k = 1 - a, s = 255.0f * a;
    p[0] = static_cast<std::uint8_t>(c.r * s + p[0] * k + 0.5f);
    p[1] = static_cast<std::uint8_t>(c.g * s + p[1] * k + 0.5f);
    p[2] = static_cast<std::uint8_t>(c.b * s + p[2] * k + 0.5f);
    p[3] = static_cast<std::uint8_t>(s + p[3] * k + 0.5f);
  }
  // 4 bytes a pixel, straight alpha, rows from the top (of a band, its own): what a
  // texture wants.
  std::vector<std::uint8_t> ToRgba8() const;
  // The same, taking the pixels over instead of copying them (the image is left empty):
  // a picture the size of the window is 8 MB at a phone's size.
  std::vector<std::uint8_t> TakeRgba8();
  // A copy scaled to another size with bilinear filtering (pictures painted at a lower
  // resolution than they are shown).
  Image Resized(int width, int height) const;
  // The same into an image that is already there (at its size), over all it held.
  void ResizeInto(Image& out) const;
  // A copy turned clockwise by a number of quarter turns.
  Image Turned(int quarterTurns) const;

 private:
  friend class Enlarger;
  int width_ = 0, height_ = 0;
  int top_ = 0, rows_ = 0;
  std::vector<std::uint8_t> px_;
};

// A whole picture enlarged to width x height as ResizeInto enlarges it, any rectangle of
// the result at a time, into memory of the caller's: a picture kept small stands for the
// large one, each of whose pixels is made again where it is needed.
class Enlarger {
 public:
  // Keeps a copy of the source's pixels.
  Enlarger(const Image& source, int width, int height);
  Enlarger(Enlarger&&) = default;
  Enlarger& operator=(Enlarger&&) = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // Columns [x, x + w) of rows [y, y + h) of the enlarged picture into `out` (pixel (x, y);
  // what lies outside the picture is left as it is), `pitch` bytes from one row to the next, 4 bytes a pixel as the image holds them (red,
  // green, blue, alpha) or, with blueFirst, blue and red swapped. Large areas are shared
  // out by rows among a few threads; safe to call from several threads at once.
  void Into(int x, int y, int w, int h, std::uint8_t* out, std::ptrdiff_t pitch, bool blueFirst) const;

 private:
  friend class Image;
  Enlarger(const std::uint8_t* pixels, int sourceWidth, int sourceHeight, int width, int height);
  template <bool kBlueFirst>
  void Across(std::uint32_t row, int x, int w, std::uint16_t* out) const;
  std::vector<std::uint8_t> own_;
  const std::uint8_t* px_ = nullptr;
  int sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
  // Where each column and row of the result samples the source: the byte offsets of the
  // two columns (rows) it lies between and its weight towards the second, in 1/256.
  std::vector<std::uint32_t> left_, right_, top_, bottom_;
  std::vector<std::uint16_t> across_, down_;
};

// A shape: its signed distance (negative inside) and the box outside which it is
// surely empty.
struct Shape {
  std::function<float(Vec2)> distance;
  Vec2 min{0, 0}, max{0, 0};
};

Shape Circle(Vec2 centre, float radius);
Shape Ellipse(Vec2 centre, float rx, float ry);
// A box of half size (hx, hy) with rounded corners, turned by angle radians.
Shape Box(Vec2 centre, float hx, float hy, float corner = 0, float angle = 0);
// A stroke from a to b with round ends.
Shape Capsule(Vec2 a, Vec2 b, float radius);
// Any simple polygon, either winding.
Shape Polygon(std::vector<Vec2> points);
Shape RegularPolygon(Vec2 centre, float radius, int sides, float angle = 0);
Shape Star(Vec2 centre, float outer, float inner, int points, float angle = 0);
Shape Heart(Vec2 centre, float size);
// Part of a ring: the circle's outline of half width `half`, from angle a0 to a1 (radians,
// y downwards, 0 along +x), with round ends.
Shape Arc(Vec2 centre, float radius, float half, float a0, float a1);

Shape Union(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);
// The shape grown (d > 0) or shrunk (d < 0) by d.
Shape Grow(Shape s, float d);
// The shape's outline as a band of half width `half`.
Shape Outline(Shape s, float half);
Shape Moved(Shape s, Vec2 by);
// Turned about a point.
Shape Turned(Shape s, Vec2 about, float angle);

using Fill = std::function<Color(Vec2)>;
Fill Solid(Color c);
// From colour a at point pa to colour b at point pb, constant across.
Fill Linear(Vec2 pa, Color a, Vec2 pb, Color b);
Fill Radial(Vec2 centre, float radius, Color inner, Color outer);

// Where a picture lies in an image when it is not simply spread over it (a picture on the
// board, seen in perspective): for the centre of an image pixel, in pixels, the point of
// the picture seen there as fractions (0..1) across and down the picture's frame.
using View = std::function<Vec2(Vec2 pixel)>;

// Paints shapes into an image. The frame maps the shape-space rectangle
// [x0, x1] x [y0, y1] onto the whole image (y downwards in both), or through a view.
class Painter {
 public:
  Painter(Image& image, Vec2 frameMin, Vec2 frameMax, const View& view = {});
  // Shape-space size of one pixel (the larger of its two sides).
  float pixel() const { return pixel_; }
  void Fill(const Shape& s, Color c) { FillWith(s, Solid(c)); }
  void FillWith(const Shape& s, const paint::Fill& fill);
  // A soft-edged fill: full inside, fading to nothing `blur` outside the edge (shadows,
  // glows).
  void Soft(const Shape& s, Color c, float blur);
  // Paints the colour a function gives for every pixel (whole-picture gradients).
  void Everywhere(const paint::Fill& fill);
  // A small round dot with a soft edge of `blur` (at least a pixel): the same as
  // Soft(Circle(...)) or Fill(Circle(...)), quicker for the hundreds a starry sky has.
  void Dot(Vec2 centre, float radius, Color c, float blur = 0);

 private:
  void Cover(const Shape& s, float grow, const std::function<void(int, int, Vec2, float)>& visit);
  Image& image_;
  Vec2 min_, max_;
  float sx_, sy_, pixel_;
  std::vector<Vec2> seen_;  // through a view: the shape-space point of each pixel
};

// Runs rows(from, to) over [y0, y1), split among a few threads when the area of `width`
// pixels a row is large enough to be worth it: a thread for each `alone` pixels at most.
// A thread costs tens of microseconds of CPU to start and end, so work that is cheap a
// pixel (copying, enlarging) asks for a larger `alone` than painting shapes does.
constexpr long kPaintAlone = 12000;
// Copying or enlarging is about a nanosecond a pixel: the areas a step of the line
// repaints (tens of thousands of pixels) cost less than the threads that would share them.
constexpr long kCopyAlone = 1 << 17;
void Rows(int y0, int y1, long width, const std::function<void(int from, int to)>& rows, long alone = kPaintAlone);

// Runs job(i) for i in [0, n), shared among a few threads when there are several.
void Each(size_t n, const std::function<void(size_t)>& job);

// Colour helpers.
constexpr Color Rgb(std::uint32_t rgb, float alpha = 1) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}
Color Mix(Color a, Color b, float t);
// Towards white (t > 0) or black (t < 0) by |t|.
Color Shade(Color c, float t);
Color WithAlpha(Color c, float a);

// Smooth value noise in [0, 1] and its fractal sum, repeatable from the seed.
float Noise(Vec2 p, std::uint32_t seed);
float Fbm(Vec2 p, std::uint32_t seed, int octaves = 4);
// A repeatable hash of integers to [0, 1).
float Hash01(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);

}  // namespace qm::paint
