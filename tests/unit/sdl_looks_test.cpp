// The looks made by code and the music: every head, background and board picture is
// painted, each unlike the others, and the tune sounds, softly, and loops without a seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene.hpp"
#include "game/art/game_art.hpp"
#include "game/art/looks.hpp"
#include "engine/paint.hpp"
#include "backends/sdl/sound.hpp"
#include "game/art/tune.hpp"
#include "engine/ui.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

// The mean difference of two pictures of one size, over colour and coverage (0..1).
float Difference(const paint::Image& a, const paint::Image& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const Color p = a.At(x, y), q = b.At(x, y);
      sum += (std::abs(p.r * p.a - q.r * q.a) + std::abs(p.g * p.a - q.g * q.a) + std::abs(p.b * p.a - q.b * q.a) +
              std::abs(p.a - q.a)) /
             4;
    }
  return static_cast<float>(sum / (a.width() * a.height()));
}

float Coverage(const paint::Image& a) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) sum += a.At(x, y).a;
  return static_cast<float>(sum / (a.width() * a.height()));
}

// Every head is its own shape or face: painted in one and the same colour, so that only
// the drawing can tell them apart, no two are alike.
TEST(Looks, EveryHeadIsAShapeOfItsOwn) {
  const Color grey{0.55f, 0.55f, 0.6f, 1};
  std::vector<paint::Image> heads;
  for (const auto& [look, name] : looks::kHeadLooks) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(looks::HasHeadDrawing(name));
    paint::Image image(64, 64);
    looks::PaintHead(image, name, grey);
    // Something that fills a good part of its square, and stays inside it.
    EXPECT_GT(Coverage(image), 0.2f);
    for (int i = 0; i < 64; ++i) EXPECT_LT(image.At(i, 0).a + image.At(0, i).a, 0.6f) << "touches the edge at " << i;
    heads.push_back(std::move(image));
  }
  float closest = 1;
  std::string pair;
  for (size_t i = 0; i < heads.size(); ++i)
    for (size_t j = i + 1; j < heads.size(); ++j)
      if (const float d = Difference(heads[i], heads[j]); d < closest) {
        closest = d;
        pair = std::string(looks::kHeadLooks[i].name) + " and " + std::string(looks::kHeadLooks[j].name);
      }
  EXPECT_GT(closest, 0.04f) << pair << " look alike";
  // A name without a drawing still gets a head, in its colour.
  paint::Image plain(64, 64);
  looks::PaintHead(plain, "HeadUnknown", {1, 0, 0, 1});
  EXPECT_FALSE(looks::HasHeadDrawing("HeadUnknown"));
  EXPECT_GT(plain.At(32, 32).r, plain.At(32, 32).g + 0.3f);
}

// The scene names its looks and the renderer paints them: every head the scene's
// catalogue wears and every background it shows is one the renderer has a drawing of.
TEST(Looks, EveryLookTheSceneWearsIsOneTheRendererPaints) {
  testing::Game game;
  game.Run("start\n");
  ASSERT_EQ(ViewManager::instance()->listHeads.size(), looks::kHeadLooks.size());
  for (const Material* head : ViewManager::instance()->listHeads)
    EXPECT_TRUE(looks::HasHeadDrawing(head->name)) << head->name;
  ASSERT_FALSE(UIManager::instance()->listBackgrounds.empty());
  for (const std::string& picture : UIManager::instance()->listBackgrounds)
    EXPECT_TRUE(looks::IsBackgroundPicture(picture)) << picture;
  // Every icon the canvas shows is one the renderer draws, and draws as something.
  int icons = 0;
  game.scene().ForEachObject([&](const GameObject& o) {
    const Image* image = o.GetComponent<Image>();
    if (!image || image->picture.rfind("icon", 0) != 0) return;
    ++icons;
    paint::Image drawn(48, 48);
    EXPECT_TRUE(looks::PaintIcon(drawn, image->picture, {1, 1, 1, 1})) << o.name << ": " << image->picture;
    EXPECT_GT(Coverage(drawn), 0.1f) << image->picture;
  });
  EXPECT_GE(icons, 5);
}

TEST(Looks, EveryBackgroundIsAPictureOfItsOwn) {
  std::vector<paint::Image> pictures;
  for (const auto& [picture, name] : looks::kBackgroundPictures) {
    SCOPED_TRACE(std::string(name));
    paint::Image image(72, 128);
    ASSERT_TRUE(looks::PaintBackground(image, name));
    // Opaque everywhere, and a picture rather than a flat colour.
    float lo = 1, hi = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const Color c = image.At(x, y);
        ASSERT_GT(c.a, 0.99f);
        const float light = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
        lo = std::min(lo, light), hi = std::max(hi, light);
      }
    EXPECT_GT(hi - lo, 0.2f);
    pictures.push_back(std::move(image));
  }
  for (size_t i = 0; i < pictures.size(); ++i)
    for (size_t j = i + 1; j < pictures.size(); ++j)
      EXPECT_GT(Difference(pictures[i], pictures[j]), 0.05f)
          << looks::kBackgroundPictures[i].name << " and " << looks::kBackgroundPictures[j].name;
  paint::Image unknown(8, 8);
  EXPECT_FALSE(looks::PaintBackground(unknown, "bg_nowhere"));
}

// A picture painted at a reduced size and enlarged must not differ from one painted in
// full where both are smooth, or the window's background would change with its size.
TEST(Looks, ABackgroundIsTheSamePictureAtEverySize) {
  paint::Image small(90, 160), large(540, 960);
  looks::PaintBackground(small, "bg_dawn");
  looks::PaintBackground(large, "bg_dawn");
  const paint::Image shrunk = large.Resized(90, 160);
  EXPECT_LT(Difference(small, shrunk), 0.03f);
}

// The window's background is painted a band of rows at a time; a band boundary that
// moved a shape, a star cut in two or a row of the enlarged sky sampled from elsewhere
// would show as a seam. Every picture, at sizes whose broad parts are painted small or
// in full and of either shape, in bands of several heights, is byte for byte the whole.
TEST(Looks, ABackgroundPaintedInBandsIsThePicturePaintedWhole) {
  const struct {
    int w, h, band;
  } cases[] = {{540, 960, 64}, {300, 500, 7}, {400, 240, 1}, {405, 720, 100}};
  for (const auto& c : cases)
    for (const auto& [picture, name] : looks::kBackgroundPictures) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " in bands of " +
                   std::to_string(c.band));
      paint::Image whole(c.w, c.h);
      ASSERT_TRUE(looks::PaintBackground(whole, name));
      const std::vector<std::uint8_t> expected = whole.ToRgba8();
      const looks::BackgroundPainter painter(name, c.w, c.h);
      ASSERT_TRUE(painter.valid());
      long differ = 0;
      for (int top = 0; top < c.h; top += c.band) {
        paint::Image band(c.w, c.h, top, c.band);
        painter.Paint(band);
        ASSERT_EQ(band.height(), c.h);
        const std::vector<std::uint8_t> got = band.TakeRgba8();
        ASSERT_EQ(got.size(), static_cast<size_t>(c.w) * static_cast<size_t>(std::min(c.band, c.h - top)) * 4);
        for (size_t i = 0; i < got.size(); ++i)
          differ += got[i] != expected[static_cast<size_t>(top) * static_cast<size_t>(c.w) * 4 + i];
      }
      EXPECT_EQ(differ, 0) << "bytes the bands paint otherwise";
    }
  EXPECT_FALSE(looks::BackgroundPainter("bg_nowhere", 10, 10).valid());
}

// The window keeps no picture of its background: what a frame uncovers is made again from
// the picture as kept (its broad parts small, and the pixels where the rest differs).
// Whole, in either byte order, and in any rectangle, edges and single columns included,
// it must be the picture painted whole, or a repaint would leave a seam.
TEST(Looks, AKeptBackgroundGivesBackAnyPartOfThePicturePaintedWhole) {
  const struct {
    int w, h;
  } sizes[] = {{540, 960}, {300, 500}, {400, 240}, {120, 200}};
  const struct {
    int x, y, w, h;
  } parts[] = {{0, 0, 1, 1}, {3, 5, 17, 9}, {0, 40, 1000, 1}, {100, 100, 1000, 1000}};
  for (const auto& size : sizes)
    for (const auto& [picture, name] : looks::kBackgroundPictures) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h));
      paint::Image whole(size.w, size.h);
      ASSERT_TRUE(looks::PaintBackground(whole, name));
      const std::vector<std::uint8_t> expected = whole.TakeRgba8();
      const auto kept = looks::Art().KeepBackdrop(name, size.w, size.h);
      ASSERT_TRUE(kept);
      ASSERT_EQ(kept->width(), size.w);
      ASSERT_EQ(kept->height(), size.h);
      const auto stride = static_cast<size_t>(size.w) * 4;
      for (const bool blueFirst : {false, true}) {
        std::vector<std::uint8_t> got(expected.size(), 7);
        kept->Copy(0, 0, size.w, size.h, got.data(), static_cast<std::ptrdiff_t>(stride), blueFirst);
        long differ = 0;
        for (size_t i = 0; i < got.size(); ++i) {
          const size_t k = i % 4 == 3 || i % 4 == 1 || !blueFirst ? i : i ^ 2;  // blue and red swapped
          differ += got[i] != expected[k];
        }
        EXPECT_EQ(differ, 0) << "bytes of the whole, blue first: " << blueFirst;
      }
      for (const auto& part : parts) {
        // Only what lies within the picture is written, at its place in `out`.
        std::vector<std::uint8_t> got(expected.size(), 7);
        kept->Copy(part.x, part.y, part.w, part.h, got.data() + (static_cast<std::ptrdiff_t>(part.y) * size.w + part.x) * 4,
                   static_cast<std::ptrdiff_t>(stride), false);
        long differ = 0;
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < size.w; ++x) {
            const bool inside = x >= part.x && x < part.x + part.w && y >= part.y && y < part.y + part.h;
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(size.w) + static_cast<size_t>(x)) * 4;
            for (size_t k = 0; k < 4; ++k) differ += got[at + k] != (inside ? expected[at + k] : 7);
          }
        EXPECT_EQ(differ, 0) << "the part at " << part.x << "," << part.y << " of " << part.w << "x" << part.h;
      }
    }
  EXPECT_FALSE(looks::Art().KeepBackdrop("bg_nowhere", 10, 10));
}

// A picture fading in or out is painted opaque and made translucent as it is copied: one
// picture for every strength, not one kept for each frame of the fade (the teaching
// finger fading on level 1 left dozens, megabytes at a phone's size).
TEST(Looks, ACanvasPictureIsTheSameAtEveryStrength) {
  const struct {
    std::string_view painter, picture;
  } cases[] = {{"", "icon_finger"}, {looks::kHeadPainter, "Head_007"}, {looks::kLineSamplePainter, "LineColor_007"}};
  for (const auto& c : cases) {
    const auto faint = looks::Art().Canvas(c.painter, c.picture, {0.9f, 0.5f, 0.2f, 0.1f});
    const auto full = looks::Art().Canvas(c.painter, c.picture, {0.9f, 0.5f, 0.2f, 1});
    const auto other = looks::Art().Canvas(c.painter, c.picture, {0.2f, 0.5f, 0.9f, 1});
    ASSERT_TRUE(faint && full && other) << c.picture;
    EXPECT_EQ(faint->key, full->key) << c.picture;
    EXPECT_NE(other->key, full->key) << c.picture << ": another colour is another picture";
    paint::Image a(40, 40), b(40, 40);
    faint->paint(a);
    full->paint(b);
    EXPECT_EQ(a.ToRgba8(), b.ToRgba8()) << c.picture << ": painted alike, as the one name says";
  }
}

// Enlarging is a blend of each result pixel's four nearest source pixels, weighted in
// 1/256 across and down and rounded once; the renderer makes any rectangle of it on
// its own, so each must be that part of the whole, down to the rounding (the 16-bit
// arithmetic's carries), in either byte order.
TEST(Paint, AnyRectangleOfAnEnlargementIsThatPartOfIt) {
  constexpr int kSw = 37, kSh = 23;
  paint::Image source(kSw, kSh);
  for (int y = 0; y < kSh; ++y)
    for (int x = 0; x < kSw; ++x) {
      const auto k = static_cast<std::uint32_t>(y * kSw + x);
      source.Over(x, y, {paint::Hash01(k, 1), paint::Hash01(k, 2), paint::Hash01(k, 3), 1},
                  k % 5 == 0 ? 1.0f : paint::Hash01(k, 4));
    }
  // The source's own bytes: enlarged to its own size every pixel is itself.
  std::vector<std::uint8_t> px(static_cast<size_t>(kSw) * kSh * 4);
  paint::Enlarger(source, kSw, kSh).Into(0, 0, kSw, kSh, px.data(), kSw * 4, false);
  auto at = [&](int x, int y, int k) { return static_cast<unsigned>(px[(static_cast<size_t>(y) * kSw + x) * 4 + k]); };
  const struct {
    int w, h;
  } sizes[] = {{111, 69}, {148, 92}, {90, 50}, {20, 10}, {kSw, kSh}, {1, 1},
               // Large enough to be shared out by rows among threads.
               {703, 401}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    const float fx = static_cast<float>(kSw) / static_cast<float>(size.w);
    const float fy = static_cast<float>(kSh) / static_cast<float>(size.h);
    std::vector<std::uint8_t> expected(static_cast<size_t>(size.w) * size.h * 4);
    for (int y = 0; y < size.h; ++y) {
      const float sy = std::clamp((static_cast<float>(y) + 0.5f) * fy - 0.5f, 0.0f, static_cast<float>(kSh - 1));
      const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, kSh - 1);
      const auto ty = static_cast<unsigned>((sy - static_cast<float>(y0)) * 256);
      for (int x = 0; x < size.w; ++x) {
        const float sx = std::clamp((static_cast<float>(x) + 0.5f) * fx - 0.5f, 0.0f, static_cast<float>(kSw - 1));
        const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, kSw - 1);
        const auto tx = static_cast<unsigned>((sx - static_cast<float>(x0)) * 256);
        for (int k = 0; k < 4; ++k) {
          const unsigned sum = at(x0, y0, k) * (256 - tx) * (256 - ty) + at(x1, y0, k) * tx * (256 - ty) +
                               at(x0, y1, k) * (256 - tx) * ty + at(x1, y1, k) * tx * ty;
          expected[(static_cast<size_t>(y) * static_cast<size_t>(size.w) + static_cast<size_t>(x)) * 4 +
                   static_cast<size_t>(k)] = static_cast<std::uint8_t>((sum + 32768) >> 16);
        }
      }
    }
    const paint::Enlarger enlarger(source, size.w, size.h);
    const int parts[][4] = {{0, 0, size.w, size.h}, {1, 2, 19, 7}, {size.w - 1, 0, 1, size.h}, {0, size.h - 1, size.w, 1}};
    for (const auto& part : parts)
      for (const bool blueFirst : {false, true}) {
        const int w = std::min(part[2], size.w - part[0]), h = std::min(part[3], size.h - part[1]);
        if (w <= 0 || h <= 0) continue;
        std::vector<std::uint8_t> got(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        enlarger.Into(part[0], part[1], w, h, got.data(), w * 4, blueFirst);
        long differ = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
              const int from = blueFirst && k != 1 && k != 3 ? 2 - k : k;
              differ += got[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 +
                            static_cast<size_t>(k)] !=
                        expected[(static_cast<size_t>(part[1] + y) * static_cast<size_t>(size.w) +
                                  static_cast<size_t>(part[0] + x)) * 4 + static_cast<size_t>(from)];
            }
        EXPECT_EQ(differ, 0) << "the part at " << part[0] << "," << part[1] << " of " << w << "x" << h
                             << (blueFirst ? ", blue first" : "");
      }
  }
}

TEST(Looks, TheLinePieceIsARoundEndedStroke) {
  // 1.3 long and 0.3 wide: round ends of the line's half width at both cell centres.
  paint::Image piece(130, 30);
  looks::PaintLinePiece(piece, {1, 1, 1, 1});
  EXPECT_GT(piece.At(65, 15).a, 0.99f) << "middle";
  EXPECT_GT(piece.At(15, 15).a, 0.99f) << "the centre of the cell before";
  EXPECT_GT(piece.At(115, 15).a, 0.99f) << "the centre of this cell";
  EXPECT_LT(piece.At(1, 1).a, 0.05f) << "a square corner";
  EXPECT_GT(piece.At(3, 15).a, 0.5f) << "the tip of a round end";
}

// -------------------------------------------------------------------------- music

TEST(Tune, SoundsSoftlyAndLoopsWithoutASeam) {
  constexpr int kRate = 22050;
  Tune tune(kRate);
  const auto loop = tune.loopLength();
  ASSERT_GT(loop, kRate * 10) << "a loop of some length, not a jingle";
  std::vector<float> samples(static_cast<size_t>(loop + kRate) * 2);
  tune.Render(samples.data(), static_cast<int>(samples.size() / 2));
  double energy = 0;
  float peak = 0, step = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    energy += samples[i] * samples[i];
    peak = std::max(peak, std::abs(samples[i]));
    if (i >= 2) step = std::max(step, std::abs(samples[i] - samples[i - 2]));
  }
  const double rms = std::sqrt(energy / static_cast<double>(samples.size()));
  EXPECT_GT(rms, 0.02) << "too quiet to hear";
  EXPECT_LT(rms, 0.25) << "not soft";
  EXPECT_LT(peak, 0.9f) << "it clips";
  // Across the end of the loop the wave moves no more than it does anywhere else.
  const auto at = static_cast<size_t>(loop) * 2;
  for (size_t i = at - 8; i < at + 8; ++i) EXPECT_LE(std::abs(samples[i] - samples[i - 2]), step) << i;
  // The same tune every time.
  Tune again(kRate);
  std::vector<float> first(2000);
  again.Render(first.data(), 1000);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin()));
}

// With no sound device to be had, switching the sound on is quietly nothing.
// The tune asked of a sound output opened on an SDL audio driver, which is put back
// when it goes, also when a test skips or fails half-way.
struct TuneOn {
  explicit TuneOn(const char* driver) : env("SDL_AUDIODRIVER", driver) {
    source.clip = "tune";
    sound.Play(&source);
  }
  testing_support::ScopedEnv env;
  SoundOutput sound{looks::Art()};
  AudioSource source;
};

TEST(SoundOutput, WithoutADeviceThereIsNoSoundAndNoError) {
  TuneOn out("no-such-driver");
  EXPECT_FALSE(out.sound.playing());
  EXPECT_FALSE(out.sound.unavailable().empty());
  out.sound.Play(nullptr);
  out.sound.Play(&out.source);
  EXPECT_FALSE(out.sound.playing());
}

TEST(SoundOutput, PlaysWhileItsSourceIsWantedAndStopsAfterFadingOut) {
  // SDL's silent driver consumes sound as a device would.
  TuneOn out("dummy");
  SoundOutput& sound = out.sound;
  if (!sound.unavailable().empty()) GTEST_SKIP() << sound.unavailable();
  EXPECT_TRUE(sound.playing());
  // Switched off, it plays on while it fades, then stops the device.
  for (int i = 0; i < 200 && sound.playing(); ++i) {
    sound.Play(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(sound.playing());
  AudioSource other;
  other.clip = "no such sound";
  sound.Play(&other);
  EXPECT_FALSE(sound.playing()) << "only the tune is known";
}

}  // namespace
}  // namespace qm
