/*
 * Paints pictures on the CPU, without a graphics card. A shape is a function giving the signed
 * distance from a point to an outline (negative inside) with a box around it; a fill is a function
 * from a point to a colour. Painter maps pixels to points of its frame, asks the shape for the
 * distance, turns that into coverage and blends the fill into an Image, whose pixels are stored
 * with colour already multiplied by alpha. Enlarger stretches finished pixels to another size.
 * Large areas go through Rows, which splits them into bands for a few threads, so shapes and fills
 * must be callable from several threads at once.
 */
#include "engine/paint.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::paint {
namespace {

// Asked once: the answer does not change while the game runs, and asking reads /sys.
unsigned Cores() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return 1;  // a page built without threads cannot start one
#else
  // hardware_concurrency may answer 0 when it cannot tell; the floor of 1 keeps the thread counts
  // worked out from this above zero.
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
#endif
}

constexpr Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 Mul(Vec2 a, float s) { return {a.x * s, a.y * s}; }
constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Len(Vec2 a) { return std::sqrt(Dot(a, a)); }
// Turns p about the origin from the x axis towards the y axis, which is clockwise on a picture
// whose rows run down.
Vec2 Rotate(Vec2 p, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// The box must hold every point where f is negative: Cover looks only inside it (plus a margin),
// so a box too small cuts the shape off.
Shape Bounded(std::function<float(Vec2)> f, Vec2 min, Vec2 max) { return {std::move(f), min, max}; }

// Set while a thread runs one of Each's jobs: the jobs already share the cores out, and
// their rows are painted where they are (threads of threads would only queue for them).
thread_local bool tSharing = false;

}  // namespace

// Runs job(0) to job(n - 1) on up to four threads, the caller's among them, and returns when all
// are done. Jobs may run at the same time and in any order, so they must not depend on each other.
// With a single thread they run in order and tSharing stays unset, which leaves Rows free to split
// each job's rows.
void Each(size_t n, const std::function<void(size_t)>& job) {
  const size_t cores = Cores();
  const size_t threads = std::min<size_t>({4, cores, n});
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) job(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The caller's own thread runs this too: without putting the old value back, each later Rows
    // on it would stay on one thread.
    const bool was = tSharing;
    tSharing = true;
    // The atomic step hands each index out once, and a thread that finishes early simply takes the
    // next, so uneven jobs balance themselves.
    for (size_t i = next++; i < n; i = next++) job(i);
    tSharing = was;
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
}

// Big areas (a whole background) are shared out by rows among a few threads: painting
// them is most of what stands between starting the game and its first frame. Every
// shape and fill is a pure function of the point, and each thread writes rows of its own.
void Rows(int y0, int y1, long width, const std::function<void(int, int)>& rows, long alone) {
  const long pixels = static_cast<long>(std::max(y1 - y0, 0)) * width;
  const long cores = static_cast<long>(Cores());
  // One thread for each `alone` pixels, limited by four, the cores and the rows. 1000 x 300 pixels
  // with alone = 100000 give 3 threads on four cores; a small area gives 1 and avoids the cost of
  // starting any.
  const int threads = tSharing ? 1
                               : static_cast<int>(std::min<long>(
                                     {4, cores, std::max(1L, pixels / std::max(alone, 1L)), std::max(1, y1 - y0)}));
  if (threads <= 1) {
    rows(y0, y1);
    return;
  }
  std::vector<std::thread> helpers;
  // Rounded up so that no row is left over: 10 rows on 4 threads go as 3, 3, 3 and 1. Rounding up
  // can also leave a late band empty (5 rows on 4 threads, step 2, the last would start at 6),
  // which the check on from and to skips.
  const int step = (y1 - y0 + threads - 1) / threads;
  for (int t = 1; t < threads; ++t) {
    const int from = y0 + t * step, to = std::min(y1, from + step);
    if (from < to) helpers.emplace_back([&rows, from, to] { rows(from, to); });
  }
  rows(y0, std::min(y1, y0 + step));
  // The helpers hold `rows` by reference, so they must end before this returns.
  for (std::thread& h : helpers) h.join();
}

// ---------------------------------------------------------------------------- image

Image::Image(int width, int height) : Image(width, height, 0, height) {}

// Holds only the rows from top on of a picture that is height tall; coordinates stay those of the
// whole picture. Each clamp builds on the values before it: height 100, top 90 and rows 20 keep 10
// rows. Pixels start as zeros, fully transparent.
Image::Image(int width, int height, int top, int rows)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      top_(std::clamp(top, 0, height_)),
      rows_(std::clamp(rows, 0, height_ - top_)),
      px_(static_cast<size_t>(width_) * static_cast<size_t>(rows_) * 4, 0) {}

// The colour with alpha divided back out; transparent black outside the rows held.
Color Image::At(int x, int y) const {
  if (x < 0 || y < top_ || x >= width_ || y >= top_ + rows_) return {0, 0, 0, 0};
  const std::uint8_t* p =
      &px_[(static_cast<size_t>(y - top_) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
  // Nothing can be divided out of alpha 0. Below, the cap at 1 catches a stored channel that
  // rounding left slightly above its alpha.
  if (p[3] == 0) return {0, 0, 0, 0};
  const float a = p[3] / 255.0f;
  return {std::min(p[0] / 255.0f / a, 1.0f), std::min(p[1] / 255.0f / a, 1.0f), std::min(p[2] / 255.0f / a, 1.0f), a};
}

// TakeRgba8 empties the image it is called on, so it works on a copy here.
std::vector<std::uint8_t> Image::ToRgba8() const {
  Image copy(*this);
  return copy.TakeRgba8();
}

// Hands over the pixel buffer itself, converted in place to plain (not multiplied) colour, and
// leaves the image with size 0 x 0.
std::vector<std::uint8_t> Image::TakeRgba8() {
  std::vector<std::uint8_t> out = std::move(px_);
  px_.clear();
  width_ = height_ = top_ = rows_ = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    // Opaque pixels are the same in both forms, and alpha 0 would divide by zero.
    if (a == 255 || a == 0) continue;
    // Divides by alpha, rounding to nearest: a stored 64 under alpha 128 becomes (64 * 255 + 64) /
    // 128 = 128.
    for (size_t k = 0; k < 3; ++k)
      out[i + k] = static_cast<std::uint8_t>(std::min(255u, (out[i + k] * 255u + a / 2) / a));
  }
  return out;
}

Image Image::Resized(int width, int height) const {
  Image out(width, height);
  ResizeInto(out);
  return out;
}

// Stretches this image to the full size of out but makes only the rows out holds, so bands made
// separately fit together. This image must hold all its rows, as the Enlarger reads height_ of
// them. With either side empty, out is left as it was.
void Image::ResizeInto(Image& out) const {
  if (width_ == 0 || height_ == 0 || out.width_ == 0 || out.height_ == 0 || out.rows_ == 0) return;
  const Enlarger enlarger(px_.data(), width_, height_, out.width_, out.height_);
  enlarger.Into(0, out.top_, out.width_, out.rows_, out.px_.data(), static_cast<std::ptrdiff_t>(out.width_) * 4, false);
}

// Keeps its own copy of the pixels, so source may go afterwards. The null passed on is harmless:
// the other constructor only builds its tables from the sizes and reads no pixel.
Enlarger::Enlarger(const Image& source, int width, int height)
    : Enlarger(nullptr, source.width_, source.height_, width, height) {
  own_ = source.px_;
  px_ = own_.data();
}

// Borrows the pixels, which must outlive this object and be tightly packed, four bytes each. An
// empty source makes the result empty too, so Into draws nothing.
Enlarger::Enlarger(const std::uint8_t* pixels, int sourceWidth, int sourceHeight, int width, int height)
    : px_(pixels),
      sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)) {
  if (sourceWidth_ <= 0 || sourceHeight_ <= 0) {
    width_ = height_ = 0;
    return;
  }
  // For each column (row) of the result: the source columns (rows) on either side of its
  // centre, as offsets into the pixels, and how far across it lies in 256ths.
  const auto axis = [](int source, int size, std::uint32_t step, std::vector<std::uint32_t>& near,
                       std::vector<std::uint32_t>& far, std::vector<std::uint16_t>& part) {
    const float f = static_cast<float>(source) / static_cast<float>(std::max(size, 1));
    near.resize(static_cast<size_t>(size)), far.resize(near.size()), part.resize(near.size());
    for (int i = 0; i < size; ++i) {
      // Pixel centres are matched, not corners. From 4 to 8 pixels, f is 0.5: pixel 3 lies at 3.5
      // * 0.5 - 0.5 = 1.25, a quarter of the way from source 1 to 2 (part 64). Pixel 0 would lie
      // at -0.25 and is held at 0, so the border repeats the edge pixel.
      const float at = std::clamp((static_cast<float>(i) + 0.5f) * f - 0.5f, 0.0f, static_cast<float>(source - 1));
      const int i0 = static_cast<int>(at);
      const auto k = static_cast<size_t>(i);
      near[k] = static_cast<std::uint32_t>(i0) * step;
      far[k] = static_cast<std::uint32_t>(std::min(i0 + 1, source - 1)) * step;
      // The fraction is below 1, so part is 0 to 255 and its complement to 256 is never zero.
      part[k] = static_cast<std::uint16_t>((at - static_cast<float>(i0)) * 256);
    }
  };
  // Offsets count bytes: 4 from one column to the next, a whole source row from one row to the
  // next.
  axis(sourceWidth_, width_, 4, left_, right_, across_);
  axis(sourceHeight_, height_, static_cast<std::uint32_t>(sourceWidth_) * 4, top_, bottom_, down_);
}

// Across first, each source row the part needs once (it serves the three or four rows of
// the result that lie between it and its neighbours), then down, where every value of
// the row is worked out alike: the products summed are those of a blend of four pixels.
template <bool kBlueFirst>
void Enlarger::Across(std::uint32_t row, int x, int w, std::uint16_t* out) const {
  const std::uint8_t* p = px_ + row;
  for (int c = x; c < x + w; ++c, out += 4) {
    const auto k = static_cast<size_t>(c);
    // The weights add up to 256, so the results are 256 times a channel value; Down takes this
    // factor out again together with its own.
    const unsigned tx = across_[k], keep = 256 - tx;
    const std::uint8_t *l = p + left_[k], *r = p + right_[k];
#if defined(__SSE2__)
    // Each channel's two products fit 16 bits (255 * 256 at most), and so does their sum.
    std::int32_t lw, rw;
    // memcpy reads the four bytes of a pixel without asking for alignment.
    std::memcpy(&lw, l, 4), std::memcpy(&rw, r, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(lw), zero), b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(rw), zero);
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(keep))),
                                _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(tx))));
    // Swaps the first and third channels and leaves green and alpha in place, as the plain branch
    // does with its indices.
    if (kBlueFirst) sum = _mm_shufflelo_epi16(sum, _MM_SHUFFLE(3, 0, 1, 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), sum);
#else
    out[kBlueFirst ? 2 : 0] = static_cast<std::uint16_t>(l[0] * keep + r[0] * tx);
    out[1] = static_cast<std::uint16_t>(l[1] * keep + r[1] * tx);
    out[kBlueFirst ? 0 : 2] = static_cast<std::uint16_t>(l[2] * keep + r[2] * tx);
    out[3] = static_cast<std::uint16_t>(l[3] * keep + r[3] * tx);
#endif
  }
}

namespace {

// out[i] = (a[i] * keep + b[i] * (256 - keep) + 32768) >> 16 for i in [0, n).
void Down(const std::uint16_t* a, const std::uint16_t* b, unsigned keep, std::uint8_t* out, size_t n) {
  const unsigned ty = 256 - keep;
  size_t i = 0;
#if defined(__SSE2__)
  // In 16-bit lanes: each product as its high and low halves; the sum's high half is the
  // high halves' sum and the carries out of the low halves' sum with the rounding.
  const __m128i k = _mm_set1_epi16(static_cast<short>(keep)), t = _mm_set1_epi16(static_cast<short>(ty));
  // Serves twice: as the half added for rounding, and to flip the top bit so that the signed
  // comparison, the only one SSE2 has, orders unsigned values.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  // Unsigned x < y for 16-bit lanes: all ones where so.
  auto below = [&](__m128i x, __m128i y) { return _mm_cmplt_epi16(_mm_xor_si128(x, bias), _mm_xor_si128(y, bias)); };
  auto eight = [&](size_t at) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    const __m128i loA = _mm_mullo_epi16(va, k), loB = _mm_mullo_epi16(vb, t);
    const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(va, k), _mm_mulhi_epu16(vb, t));
    // These sums may wrap, and a wrapped sum is smaller than what was added to; that is how the
    // carry is found. With a = b = 33000 and keep = 128 each product is 64 * 65536 + 29696: the
    // lows make 59392, rounding wraps them to 26624, and the carry gives 64 + 64 + 1 = 129.
    const __m128i low = _mm_add_epi16(loA, loB);
    const __m128i rounded = _mm_add_epi16(low, bias);
    // A carry is -1 in its lane: subtracting it adds one.
    return _mm_sub_epi16(_mm_sub_epi16(high, below(low, loA)), below(rounded, low));
  };
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight(i), eight(i + 8)));
#endif
  // The values left over after the blocks of 16, or all of them without SSE2, with the same
  // result.
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>((a[i] * keep + b[i] * ty + 32768) >> 16);
}

}  // namespace

void Enlarger::Into(int x, int y, int w, int h, std::uint8_t* out, std::ptrdiff_t pitch, bool blueFirst) const {
  // `out` stands for pixel (x, y), inside the picture or not: only what is inside is made.
  if (x < 0) out += static_cast<std::ptrdiff_t>(-x) * 4, w += x, x = 0;
  // With y = -3 and h = 10, out moves three rows on and 7 rows remain from row 0.
  if (y < 0) out += static_cast<std::ptrdiff_t>(-y) * pitch, h += y, y = 0;
  w = std::min(w, width_ - x), h = std::min(h, height_ - y);
  if (w <= 0 || h <= 0) return;
  Rows(y, y + h, w, [&](int from, int to) {
    const size_t n = static_cast<size_t>(w) * 4;
    // The two source rows across, and which they are.
    std::vector<std::uint16_t> a(n), b(n);
    // No row of the source has this offset, so the first pass always fills both buffers. They
    // belong to one band, so threads do not share them.
    std::uint32_t rowA = ~0u, rowB = ~0u;
    auto across = [&](std::uint32_t row, std::vector<std::uint16_t>& into) {
      if (blueFirst)
        Across<true>(row, x, w, into.data());
      else
        Across<false>(row, x, w, into.data());
    };
    for (int r = from; r < to; ++r) {
      const auto k = static_cast<size_t>(r);
      const std::uint32_t upper = top_[k], lower = bottom_[k];
      // Going down, the old lower row usually becomes the new upper one; swapping the buffers
      // saves working it out again.
      if (upper != rowA) {
        if (upper == rowB) {
          std::swap(a, b), std::swap(rowA, rowB);
        } else {
          across(upper, a), rowA = upper;
        }
      }
      if (lower != rowB) {
        // At the bottom edge both neighbours are the last source row. It is copied, not swapped,
        // because a is still needed.
        if (lower == rowA) {
          b = a;
        } else {
          across(lower, b);
        }
        rowB = lower;
      }
      // down_ is the lower row's share, so the upper keeps the rest. The output row is counted
      // from y, where out points, and not from the start of this band.
      Down(a.data(), b.data(), 256 - down_[k], out + static_cast<std::ptrdiff_t>(r - y) * pitch, n);
    }
  }, kCopyAlone);
}

// Needs an image that holds all its rows, as it indexes px_ from row 0.
Image Image::Turned(int quarterTurns) const {
  // Brings any count into 0 to 3, negative ones too: -1 becomes 3, one turn anticlockwise.
  const int k = ((quarterTurns % 4) + 4) % 4;
  if (k == 0) return *this;
  Image out(k == 2 ? width_ : height_, k == 2 ? height_ : width_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Clockwise on a picture whose rows run down: (x, y) goes to (h - 1 - y, x).
      const int tx = k == 1 ? height_ - 1 - y : k == 2 ? width_ - 1 - x : y;
      // For three turns (x, y) goes to (y, w - 1 - x): in a picture 3 wide, the top right pixel
      // (2, 0) lands at (0, 0).
      const int ty = k == 1 ? x : k == 2 ? height_ - 1 - y : width_ - 1 - x;
      const std::uint8_t* from =
          &px_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
      std::uint8_t* to =
          &out.px_[(static_cast<size_t>(ty) * static_cast<size_t>(out.width_) + static_cast<size_t>(tx)) * 4];
      std::copy(from, from + 4, to);
    }
  return out;
}

// --------------------------------------------------------------------------- shapes

Shape Circle(Vec2 c, float r) {
  return Bounded([c, r](Vec2 p) { return Len(Sub(p, c)) - r; }, {c.x - r, c.y - r}, {c.x + r, c.y + r});
}

Shape Ellipse(Vec2 c, float rx, float ry) {
  // A close approximation of the true distance, exact on the outline, which is all an
  // edge a pixel wide needs.
  return Bounded(
      [c, rx, ry](Vec2 p) {
        const Vec2 q = Sub(p, c);
        // k0 is 1 on the outline. With rx = 2, ry = 1 and a point 4 to the right of the centre, k0
        // = 2 and k1 = 1, giving a distance of 2.
        const float k0 = Len({q.x / rx, q.y / ry});
        const float k1 = Len({q.x / (rx * rx), q.y / (ry * ry)});
        // Only at the centre, where the formula would be 0 / 0; the nearest outline point is the
        // shorter radius away.
        if (k1 <= 0) return -std::min(rx, ry);
        return k0 * (k0 - 1) / k1;
      },
      {c.x - rx, c.y - ry}, {c.x + rx, c.y + ry});
}

Shape Box(Vec2 c, float hx, float hy, float corner, float angle) {
  // A corner radius beyond half the shorter side would not fit the box.
  corner = std::min(corner, std::min(hx, hy));
  // A turned box stays within its half diagonal at any angle, so this bound is roomy but holds.
  const float reach = angle == 0 ? 0 : Len({hx, hy});
  const Vec2 ext = angle == 0 ? Vec2{hx, hy} : Vec2{reach, reach};
  return Bounded(
      [c, hx, hy, corner, angle](Vec2 p) {
        Vec2 q = Sub(p, c);
        if (angle != 0) q = Rotate(q, -angle);
        // Measures to a box smaller by corner, then takes corner off to round it. With hx = hy =
        // 10, corner = 2 and a point 13 to the right, dx = 5 and dy = -8: 5 - 2 = 3 outside.
        const float dx = std::fabs(q.x) - hx + corner, dy = std::fabs(q.y) - hy + corner;
        const float outside = Len({std::max(dx, 0.0f), std::max(dy, 0.0f)});
        return outside + std::min(std::max(dx, dy), 0.0f) - corner;
      },
      Sub(c, ext), Add(c, ext));
}

Shape Capsule(Vec2 a, Vec2 b, float r) {
  return Bounded(
      [a, b, r](Vec2 p) {
        const Vec2 pa = Sub(p, a), ba = Sub(b, a);
        const float den = Dot(ba, ba);
        // The nearest point of the segment as a share of its length, held between the ends; when a
        // and b coincide the shape is a circle.
        const float h = den > 0 ? std::clamp(Dot(pa, ba) / den, 0.0f, 1.0f) : 0.0f;
        return Len(Sub(pa, Mul(ba, h))) - r;
      },
      {std::min(a.x, b.x) - r, std::min(a.y, b.y) - r}, {std::max(a.x, b.x) + r, std::max(a.y, b.y) + r});
}

// Corners may go round either way. The list must not be empty, and neighbours must differ, since
// each edge's squared length is divided by.
Shape Polygon(std::vector<Vec2> v) {
  Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
  for (const Vec2 p : v) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  return Bounded(
      [v = std::move(v)](Vec2 p) {
        const size_t n = v.size();
        // Distances stay squared through the loop, so one root at the end is enough.
        float d = Dot(Sub(p, v[0]), Sub(p, v[0]));
        float s = 1;
        for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
          const Vec2 e = Sub(v[j], v[i]), w = Sub(p, v[i]);
          const float t = std::clamp(Dot(w, e) / Dot(e, e), 0.0f, 1.0f);
          const Vec2 b = Sub(w, Mul(e, t));
          d = std::min(d, Dot(b, b));
          // Each edge that a level ray from p crosses flips the sign, so an odd number of
          // crossings means inside. One end counts as >= and the other as <, so a corner at p's
          // own height is not counted twice.
          const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
          if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * std::sqrt(d);
      },
      lo, hi);
}

Shape RegularPolygon(Vec2 c, float r, int sides, float angle) {
  std::vector<Vec2> v;
  for (int i = 0; i < sides; ++i) {
    const float a = angle + 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return Polygon(std::move(v));
}

Shape Star(Vec2 c, float outer, float inner, int points, float angle) {
  std::vector<Vec2> v;
  // Corners alternate between the two radii: 5 points make 10 corners, 36 degrees apart.
  for (int i = 0; i < points * 2; ++i) {
    const float a = angle + kPi * static_cast<float>(i) / static_cast<float>(points);
    const float r = i % 2 == 0 ? outer : inner;
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return Polygon(std::move(v));
}

Shape Heart(Vec2 c, float size) {
  // Two lobes and the point below them, joined.
  const float r = size * 0.5f;
  // Smaller y is up here. For size 10, r is 5: the lobes sit 4.75 to either side and 1.75 above c,
  // and the tip lies 10.5 below it.
  const Shape lobes =
      Union(Circle({c.x - r * 0.95f, c.y - r * 0.35f}, r), Circle({c.x + r * 0.95f, c.y - r * 0.35f}, r));
  const Shape point =
      Polygon({{c.x - r * 1.87f, c.y - r * 0.05f}, {c.x + r * 1.87f, c.y - r * 0.05f}, {c.x, c.y + size * 1.05f}});
  return Union(lobes, point);
}

Shape Arc(Vec2 c, float radius, float half, float a0, float a1) {
  // Points are turned so that the arc's middle lies on the x axis; the jump of atan2 from pi to
  // -pi then falls opposite it, and one comparison with span covers both halves.
  const float mid = (a0 + a1) / 2, span = std::fabs(a1 - a0) / 2;
  const float reach = radius + half;
  return Bounded(
      [c, radius, half, mid, span](Vec2 p) {
        const Vec2 q = Rotate(Sub(p, c), -mid);
        const float a = std::atan2(q.y, q.x);
        if (std::fabs(a) <= span) return std::fabs(Len(q) - radius) - half;
        // Beyond the span the nearest part is the round cap at the end on p's side.
        const Vec2 end{radius * std::cos(span), radius * std::sin(a < 0 ? -span : span)};
        return Len(Sub(q, end)) - half;
      },
      {c.x - reach, c.y - reach}, {c.x + reach, c.y + reach});
}

Shape Union(Shape a, Shape b) {
  const Vec2 lo{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)};
  const Vec2 hi{std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)};
  return Bounded([fa = std::move(a.distance), fb = std::move(b.distance)](Vec2 p) { return std::min(fa(p), fb(p)); },
                 lo, hi);
}

// A point is inside only when both distances are negative, hence the larger. Boxes that do not
// meet give lo beyond hi, and the loops over pixels then run over little or nothing.
Shape Intersect(Shape a, Shape b) {
  const Vec2 lo{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)};
  const Vec2 hi{std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)};
  return Bounded([fa = std::move(a.distance), fb = std::move(b.distance)](Vec2 p) { return std::max(fa(p), fb(p)); },
                 lo, hi);
}

// Negating b's distance turns it inside out. Cutting adds nothing, so a's box still holds the
// result.
Shape Subtract(Shape a, Shape b) {
  const Vec2 lo = a.min, hi = a.max;
  return Bounded([fa = std::move(a.distance), fb = std::move(b.distance)](Vec2 p) { return std::max(fa(p), -fb(p)); },
                 lo, hi);
}

// Moves the outline outwards by d, or inwards when d is negative; the box has to follow or the new
// rim is cut off.
Shape Grow(Shape s, float d) {
  const Vec2 lo{s.min.x - d, s.min.y - d}, hi{s.max.x + d, s.max.y + d};
  return Bounded([f = std::move(s.distance), d](Vec2 p) { return f(p) - d; }, lo, hi);
}

// A band reaching half to each side of the old outline, so twice half wide.
Shape Outline(Shape s, float half) {
  const Vec2 lo{s.min.x - half, s.min.y - half}, hi{s.max.x + half, s.max.y + half};
  return Bounded([f = std::move(s.distance), half](Vec2 p) { return std::fabs(f(p)) - half; }, lo, hi);
}

Shape Moved(Shape s, Vec2 by) {
  const Vec2 lo = Add(s.min, by), hi = Add(s.max, by);
  return Bounded([f = std::move(s.distance), by](Vec2 p) { return f(Sub(p, by)); }, lo, hi);
}

Shape Turned(Shape s, Vec2 about, float angle) {
  // The turned box of the shape's box.
  Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
  for (const Vec2 corner : {s.min, s.max, Vec2{s.min.x, s.max.y}, Vec2{s.max.x, s.min.y}}) {
    const Vec2 q = Add(about, Rotate(Sub(corner, about), angle));
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
  }
  // The shape itself stays put: each point asked about is turned back by the angle instead.
  return Bounded(
      [f = std::move(s.distance), about, angle](Vec2 p) { return f(Add(about, Rotate(Sub(p, about), -angle))); }, lo,
      hi);
}

// ---------------------------------------------------------------------------- fills

Fill Solid(Color c) {
  return [c](Vec2) { return c; };
}

Fill Linear(Vec2 pa, Color a, Vec2 pb, Color b) {
  const Vec2 d = Sub(pb, pa);
  // When both points coincide the floor avoids 0 / 0, and the whole fill is colour a.
  const float den = std::max(Dot(d, d), 1e-9f);
  return [=](Vec2 p) { return Mix(a, b, std::clamp(Dot(Sub(p, pa), d) / den, 0.0f, 1.0f)); };
}

// Beyond r the colour stays outer. r is a divisor and must be above zero.
Fill Radial(Vec2 c, float r, Color inner, Color outer) {
  return [=](Vec2 p) { return Mix(inner, outer, std::clamp(Len(Sub(p, c)) / r, 0.0f, 1.0f)); };
}

// -------------------------------------------------------------------------- painter

Painter::Painter(Image& image, Vec2 frameMin, Vec2 frameMax, const View& view)
    : image_(image), min_(frameMin), max_(frameMax) {
  sx_ = static_cast<float>(image.width()) / std::max(frameMax.x - frameMin.x, 1e-6f);
  sy_ = static_cast<float>(image.height()) / std::max(frameMax.y - frameMin.y, 1e-6f);
  // The size of a pixel in frame units, the larger of the two directions; edges are softened over
  // this width.
  pixel_ = std::max(1 / sx_, 1 / sy_);
  // Without a view seen_ stays empty, and the drawing methods take that as the sign to use the
  // plain scale from pixels to frame.
  if (!view) return;
  const int w = image.width(), h = image.height();
  seen_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The view is asked at pixel centres and answers in fractions of the frame, which are turned
      // into frame points once here and reused by each drawing call.
      const Vec2 f = view({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
      seen_[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          Add(frameMin, {f.x * (frameMax.x - frameMin.x), f.y * (frameMax.y - frameMin.y)});
    }
  // The edge is as wide as a pixel where the picture's middle is seen.
  if (w > 1 && h > 1) {
    const size_t c = static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2);
    pixel_ = std::max(Len(Sub(seen_[c + 1], seen_[c])), Len(Sub(seen_[c + static_cast<size_t>(w)], seen_[c])));
  }
}

// Calls visit with the pixel, its frame point and its distance for pixels in the shape's box
// widened by grow. Without a view, calls may come from several threads, each with its own rows, so
// visit may write only to the pixel it is given.
void Painter::Cover(const Shape& s, float grow, const std::function<void(int, int, Vec2, float)>& visit) {
  if (!seen_.empty()) {
    const int w = image_.width();
    for (int y = 0; y < image_.height(); ++y)
      for (int x = 0; x < w; ++x) {
        const Vec2 p = seen_[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        // A view can put any point under any pixel, so no rectangle of pixels can be worked out;
        // the box still spares the costlier distance call.
        if (p.x < s.min.x - grow || p.x > s.max.x + grow || p.y < s.min.y - grow || p.y > s.max.y + grow) continue;
        visit(x, y, p, s.distance(p));
      }
    return;
  }
  // Rounded outwards so that partly covered pixels count, then clipped to the rows the image
  // holds.
  const int x0 = std::max(0, static_cast<int>(std::floor((s.min.x - grow - min_.x) * sx_)));
  const int y0 = std::max(image_.top(), static_cast<int>(std::floor((s.min.y - grow - min_.y) * sy_)));
  const int x1 = std::min(image_.width(), static_cast<int>(std::ceil((s.max.x + grow - min_.x) * sx_)) + 1);
  const int y1 = std::min(image_.bottom(), static_cast<int>(std::ceil((s.max.y + grow - min_.y) * sy_)) + 1);
  Rows(y0, y1, static_cast<long>(std::max(x1 - x0, 0)), [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const float py = min_.y + (static_cast<float>(y) + 0.5f) / sy_;
      for (int x = x0; x < x1; ++x) {
        const Vec2 p{min_.x + (static_cast<float>(x) + 0.5f) / sx_, py};
        visit(x, y, p, s.distance(p));
      }
    }
  });
}

void Painter::FillWith(const Shape& s, const paint::Fill& fill) {
  const float edge = pixel_;
  Cover(s, edge, [&](int x, int y, Vec2 p, float d) {
    // With edge 1, a centre 0.5 inside is fully covered, one on the outline half, and one 0.5
    // outside not at all. That is why a margin of one edge is enough for Cover.
    const float coverage = std::clamp(0.5f - d / edge, 0.0f, 1.0f);
    if (coverage > 0) image_.Over(x, y, fill(p), coverage);
  });
}

// Full strength inside the shape, fading out over blur beyond the outline. For blur 8, a point 4
// outside gets 0.5 and one 2 outside 0.84.
void Painter::Soft(const Shape& s, Color c, float blur) {
  // Keeps the fade at least a pixel wide and the divisor above zero.
  blur = std::max(blur, pixel_);
  Cover(s, blur, [&](int x, int y, Vec2, float d) {
    float t = std::clamp(1 - d / blur, 0.0f, 1.0f);
    t = t * t * (3 - 2 * t);
    if (t > 0) image_.Over(x, y, c, t);
  });
}

void Painter::Everywhere(const paint::Fill& fill) {
  if (!seen_.empty()) {
    for (int y = 0; y < image_.height(); ++y)
      for (int x = 0; x < image_.width(); ++x)
        image_.Over(x, y,
                    fill(seen_[static_cast<size_t>(y) * static_cast<size_t>(image_.width()) + static_cast<size_t>(x)]),
                    1);
    return;
  }
  // fill may be called from several threads at once here.
  Rows(image_.top(), image_.bottom(), image_.width(), [&](int from, int to) {
    for (int y = from; y < to; ++y)
      for (int x = 0; x < image_.width(); ++x)
        image_.Over(
            x, y, fill({min_.x + (static_cast<float>(x) + 0.5f) / sx_, min_.y + (static_cast<float>(y) + 0.5f) / sy_}),
            1);
  });
}

// Gives a circle without a call through a shape for each pixel, and stays on the calling thread.
// The edge follows FillWith, or Soft when blur is wider than a pixel.
void Painter::Dot(Vec2 centre, float radius, Color c, float blur) {
  const bool soft = blur > pixel_;
  const float edge = soft ? blur : pixel_, reach = radius + edge;
  const int x0 = std::max(0, static_cast<int>(std::floor((centre.x - reach - min_.x) * sx_)));
  const int y0 = std::max(image_.top(), static_cast<int>(std::floor((centre.y - reach - min_.y) * sy_)));
  const int x1 = std::min(image_.width(), static_cast<int>(std::ceil((centre.x + reach - min_.x) * sx_)) + 1);
  const int y1 = std::min(image_.bottom(), static_cast<int>(std::ceil((centre.y + reach - min_.y) * sy_)) + 1);
  // The pixel bounds above assume the plain scale, so a view goes the general way.
  if (!seen_.empty()) {
    Fill(Circle(centre, radius), c);
    return;
  }
  for (int y = y0; y < y1; ++y) {
    const float dy = min_.y + (static_cast<float>(y) + 0.5f) / sy_ - centre.y;
    for (int x = x0; x < x1; ++x) {
      const float dx = min_.x + (static_cast<float>(x) + 0.5f) / sx_ - centre.x;
      const float d = std::sqrt(dx * dx + dy * dy) - radius;
      float t;
      if (soft) {
        t = std::clamp(1 - d / blur, 0.0f, 1.0f);
        t = t * t * (3 - 2 * t);
      } else {
        t = std::clamp(0.5f - d / edge, 0.0f, 1.0f);
      }
      if (t > 0) image_.Over(x, y, c, t);
    }
  }
}

// --------------------------------------------------------------------------- colour

Color Mix(Color a, Color b, float t) {
  // t is not clamped: callers keep it within 0 to 1, or the result leaves the range of the two
  // colours.
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Towards white for positive t and black for negative, with alpha kept: grey 0.4 becomes 0.7 at t
// = 0.5 and 0.2 at -0.5.
Color Shade(Color c, float t) {
  const Color target = t >= 0 ? Color{1, 1, 1, c.a} : Color{0, 0, 0, c.a};
  return Mix(c, target, std::fabs(t));
}

Color WithAlpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// ---------------------------------------------------------------------------- noise

namespace {
// Every step can be undone (shifts xored in, odd multipliers), so different inputs never give the
// same output.
std::uint32_t Mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}
}  // namespace

float Hash01(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // Mixing b and c first and a afterwards makes the order of the arguments matter; the products
  // wrap, which is defined for unsigned numbers.
  const std::uint32_t h = Mix32(a * 0x8DA6B343U ^ Mix32(b * 0xD8163841U + c * 0xCB1AB31FU));
  // A float holds 24 bits exactly, so the result is at least 0 and always below 1; all 32 bits
  // could round up to 1.
  return static_cast<float>(h >> 8) / 16777216.0f;
}

float Noise(Vec2 p, std::uint32_t seed) {
  // floor, not truncation, so that cells go on evenly below zero: -0.5 lies in cell -1, half way
  // across.
  const float fx = std::floor(p.x), fy = std::floor(p.y);
  // Through a signed integer first, because converting a negative float straight to unsigned is
  // undefined. The coordinates must fit 32 bits.
  const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx));
  const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy));
  float tx = p.x - fx, ty = p.y - fy;
  // Flattens the slope to zero at the cell borders, so neighbouring cells join without a crease.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  // The same corner gets the same value from each cell that shares it, which keeps the noise
  // continuous.
  const float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
  const float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Layers of noise, each finer and half as strong. octaves must be at least 1, or the end divides 0
// by 0.
float Fbm(Vec2 p, std::uint32_t seed, int octaves) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += Noise(p, seed + static_cast<std::uint32_t>(i) * 101U) * amplitude;
    total += amplitude;
    // The uneven scale and the shift keep the grid lines of the layers from falling on each other.
    p = {p.x * 2.03f + 17.1f, p.y * 2.03f + 5.3f};
    amplitude *= 0.5f;
  }
  // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that brings the sum back to the
  // range of a single layer.
  return sum / total;
}

}  // namespace qm::paint
