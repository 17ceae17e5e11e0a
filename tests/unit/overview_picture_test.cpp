// The overview's picture is drawn and written a band of rows at a time: the bands put
// together are the picture drawn whole, and the rows reach the file as they were drawn.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/overview_command.hpp"
#include "backends/sdl/desktop.hpp"
#include "game/art/game_art.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

std::vector<std::uint8_t> ReadPng(const std::string& file, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgba;
}

TEST(OverviewPicture, BandsPutTogetherAreThePictureDrawnWhole) {
  OverviewCommand command;
  command.levels = 35;
  command.out = "unused.png";
  OverviewScene overview(command);
  constexpr int kWidth = 300, kHeight = 420, kBand = 37;  // the last band is cut short
  std::string why;
  auto whole = OffscreenRenderer::Create(looks::Art(), kWidth, kHeight, &why);
  ASSERT_TRUE(whole) << why;
  overview.FrameFor(kWidth, kHeight);
  whole->Draw(overview.scene());
  const Picture expected = whole->Read();

  auto strip = OffscreenRenderer::Create(looks::Art(), kWidth, kBand, &why);
  ASSERT_TRUE(strip) << why;
  int inkMismatch = 0, ink = 0;
  for (int top = 0; top < kHeight; top += kBand) {
    overview.FrameBand(kWidth, kHeight, top, kBand);
    strip->Invalidate();
    strip->Draw(overview.scene());
    const Picture got = strip->Read();
    for (int y = 0; y < std::min(kBand, kHeight - top); ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Cells and numbers are light on the dark sheet: the same pixels must be inked.
        auto inked = [](Color c) { return c.r + c.g + c.b > 1.2f; };
        const bool want = inked(expected.At(x, top + y));
        ink += want;
        inkMismatch += want != inked(got.At(x, y));
      }
  }
  ASSERT_GT(ink, kWidth * kHeight / 50);
  // The whole picture's wider lens shows a little of the cells' sides near its edges; a
  // band a pixel off differs in about a third of them.
  EXPECT_LT(inkMismatch, ink / 10) << inkMismatch << " of " << ink << " inked pixels differ";
}

TEST(OverviewPicture, RowsWrittenInPiecesReadBackAsOnePicture) {
  const std::string file = ::testing::TempDir() + "qm_png_rows.png";
  Picture rows{5, 4, {}};
  for (int i = 0; i < 5 * 4 * 4; ++i) rows.rgba.push_back(static_cast<std::uint8_t>(i * 7));
  std::string why;
  auto png = PngRowWriter::Open(file, 5, 7, &why);
  ASSERT_TRUE(png) << why;
  ASSERT_TRUE(png->Write(rows, 4, &why)) << why;
  ASSERT_TRUE(png->Write(rows, 3, &why)) << why;
  EXPECT_FALSE(png->Write(rows, 1, &why)) << "a row past the picture's height";
  ASSERT_TRUE(png->Finish(&why)) << why;
  png.reset();
  int w = 0, h = 0;
  const std::vector<std::uint8_t> back = ReadPng(file, &w, &h);
  ASSERT_EQ(w, 5);
  ASSERT_EQ(h, 7);
  EXPECT_TRUE(std::equal(rows.rgba.begin(), rows.rgba.end(), back.begin()));
  EXPECT_TRUE(std::equal(rows.rgba.begin(), rows.rgba.begin() + 3 * 5 * 4, back.begin() + 4 * 5 * 4));

  // Rows missing at the end: an error, and no half picture left under the name.
  png = PngRowWriter::Open(file, 5, 7, &why);
  ASSERT_TRUE(png);
  ASSERT_TRUE(png->Write(rows, 4, &why));
  EXPECT_FALSE(png->Finish(&why));
  EXPECT_NE(why.find("rows missing"), std::string::npos) << why;
  png.reset();
  EXPECT_FALSE(std::filesystem::exists(file));

  EXPECT_FALSE(PngRowWriter::Open(::testing::TempDir() + "no/such/dir/x.png", 5, 7, &why));
  EXPECT_NE(why.find("no/such/dir/x.png"), std::string::npos) << why;
}

// libpng's own write error (a full disk) comes back as a failed write with its reason, and
// the half picture is removed.
TEST(OverviewPicture, ADiskThatFillsMidPictureFailsTheWriteAndLeavesNoFile) {
  testing_support::ScratchDir scratch{"qm_png_full"};
  if (::geteuid() != 0 || ::mount("tmpfs", scratch.path().c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs root to mount a small disk";
  struct Unmount {
    const std::filesystem::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{scratch.path()};
  const std::filesystem::path file = scratch.path() / "big.png";
  Picture noise{512, 512, {}};
  std::uint32_t seed = 12345;
  for (int i = 0; i < 512 * 512 * 4; ++i) {
    seed = seed * 1664525u + 1013904223u;  // noise, so that the picture does not compress
    noise.rgba.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  std::string why;
  auto png = PngRowWriter::Open(file, 512, 512, &why);
  ASSERT_TRUE(png) << why;
  // Far more than the disk holds, so libpng itself meets the full disk, inside the rows.
  EXPECT_FALSE(png->Write(noise, 512, &why));
  EXPECT_NE(why.find("cannot write " + file.string() + ": "), std::string::npos) << why;
  png.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace qm
