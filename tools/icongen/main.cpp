// icongen: paints the game's icon (a 3 x 3 board with one line snaking through every
// cell) at every size the desktop and the notifications use, so no picture file is kept
// in the source tree. Run by the build: icongen OUTDIR.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
  float r, g, b, a;
};

constexpr Rgba kBoard{0.08f, 0.10f, 0.16f, 1};
constexpr Rgba kCell{0.93f, 0.93f, 0.96f, 1};
constexpr Rgba kLine{0.20f, 0.45f, 0.90f, 1};

// Shapes in the unit square (0..1, y down), each saying whether it covers a point.
bool InRoundedSquare(float x, float y, float lo, float hi, float radius) {
  const float cx = std::clamp(x, lo + radius, hi - radius), cy = std::clamp(y, lo + radius, hi - radius);
  return x >= lo && x <= hi && y >= lo && y <= hi && std::hypot(x - cx, y - cy) <= radius;
}

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// The centre of cell (column, row) of the 3 x 3 board.
float Centre(int i) { return 0.2f + 0.3f * static_cast<float>(i); }

Rgba Sample(float x, float y) {
  if (!InRoundedSquare(x, y, 0.02f, 0.98f, 0.18f)) return {0, 0, 0, 0};
  // Left to right, down, right to left, down, left to right: every cell once.
  static constexpr std::array<std::array<int, 2>, 9> kPath{
      {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}};
  float line = 1e9f;
  for (size_t i = 1; i < kPath.size(); ++i)
    line = std::min(line, SegmentDistance(x, y, Centre(kPath[i - 1][0]), Centre(kPath[i - 1][1]),
                                          Centre(kPath[i][0]), Centre(kPath[i][1])));
  const float headX = Centre(2), headY = Centre(2);
  if (std::hypot(x - headX, y - headY) <= 0.1f || line <= 0.05f) return kLine;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (InRoundedSquare(x - Centre(c) + 0.5f, y - Centre(r) + 0.5f, 0.37f, 0.63f, 0.05f)) return kCell;
  return kBoard;
}

// Eight by eight samples a pixel, so the small sizes stay smooth.
std::vector<std::uint8_t> Paint(int size) {
  constexpr int kSub = 8;
  std::vector<std::uint8_t> rgba(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const Rgba c = Sample((static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSub) / static_cast<float>(size),
                                (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSub) / static_cast<float>(size));
          r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
        }
      std::uint8_t* p = &rgba[(static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)) * 4];
      const float n = kSub * kSub;
      // Colours are averaged by coverage, then stored unpremultiplied as PNG wants.
      auto channel = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
      p[0] = channel(a > 0 ? r / a : 0);
      p[1] = channel(a > 0 ? g / a : 0);
      p[2] = channel(a > 0 ? b / a : 0);
      p[3] = channel(a / n);
    }
  return rgba;
}

bool Write(const std::string& file, int size) {
  const std::vector<std::uint8_t> rgba = Paint(size);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), size * 4, nullptr) != 0;
  if (!ok) std::fprintf(stderr, "icongen: cannot write %s: %s\n", file.c_str(), image.message);
  png_image_free(&image);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icongen OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
    ok = Write(dir + "/quillmarch-" + std::to_string(size) + ".png", size) && ok;
  // The reminder notification's two pictures: the same icon, small and large.
  ok = Write(dir + "/app_icon_small.png", 64) && ok;
  ok = Write(dir + "/app_icon_large.png", 256) && ok;
  return ok ? 0 : 1;
}
