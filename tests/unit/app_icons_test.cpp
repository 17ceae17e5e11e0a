// The notification icons: PNG files a desktop's own decoder reads back pixel for pixel,
// written once into the data folder.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "game/art/app_icons.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

// The picture libpng reads from the bytes, as RGBA; empty when it refuses them.
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& png, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgba;
}

TEST(AppIcons, EncodedPicturesDecodeToTheSamePixels) {
  // 1 pixel; 64 (one deflate block); 300 (raw rows past 65535 bytes: several blocks).
  for (int size : {1, 64, 300}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> drawn = DrawAppIcon(size);
    int w = 0, h = 0;
    EXPECT_EQ(Decode(EncodePng(drawn, size, size), &w, &h), drawn);
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size);
  }
}

TEST(AppIcons, WrittenOnceByResourceNameAndAFolderThatCannotBeWrittenIsReported) {
  const testing_support::ScratchDir scratch("qm_icons");
  std::string error;
  const AppIconFiles files = EnsureAppIcons(scratch.path() / "icons", &error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(files.small.is_absolute());
  EXPECT_EQ(files.Find("app_icon_small"), files.small);
  EXPECT_EQ(files.Find("app_icon_large"), files.large);
  EXPECT_EQ(files.Find("app_icon"), std::filesystem::path());
  int w = 0, h = 0;
  const std::string bytes = testing_support::ReadFile(files.large);
  EXPECT_FALSE(Decode({bytes.begin(), bytes.end()}, &w, &h).empty());
  EXPECT_EQ(w, 256);
  EXPECT_FALSE(std::filesystem::exists(files.large.string() + ".part"));

  // One already there is the player's (or an older game's): kept as it is.
  std::ofstream(files.small, std::ios::trunc) << "mine";
  EnsureAppIcons(scratch.path() / "icons", &error);
  EXPECT_EQ(testing_support::ReadFile(files.small), "mine");

  // A data folder that is a file: no icons, a reason, and the game goes on without them.
  const std::filesystem::path blocked = scratch.path() / "blocked";
  std::ofstream(blocked) << "not a folder";
  const AppIconFiles none = EnsureAppIcons(blocked / "icons", &error);
  EXPECT_TRUE(none.small.empty());
  EXPECT_EQ(none.Find("app_icon_small"), std::filesystem::path());
  EXPECT_NE(error.find("cannot write the notification icon"), std::string::npos) << error;
}

TEST(AppIcons, InstalledIconsAreFoundBesideTheProgramThenInTheDataDirs) {
  using Dirs = std::vector<std::filesystem::path>;
  EXPECT_EQ(AppIconShareDirs("/usr/games/quillmarch", nullptr), (Dirs{"/usr/share", "/usr/local/share", "/usr/share"}));
  EXPECT_EQ(AppIconShareDirs("/opt/qm/games/quillmarch", ""), (Dirs{"/opt/qm/share", "/usr/local/share", "/usr/share"}));
  // Relative entries do not count; an unknown program adds nothing.
  EXPECT_EQ(AppIconShareDirs("", "rel/share:/x/share::/y"), (Dirs{"/x/share", "/y"}));

  const testing_support::ScratchDir scratch("qm_installed_icons");
  auto put = [&](const std::string& share, const std::string& size) {
    const std::filesystem::path dir = scratch.path() / share / "icons/hicolor" / (size + "x" + size) / "apps";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "quillmarch.png") << "icon";
  };
  put("half", "64");  // only the small one: not this folder
  put("full", "64");
  put("full", "256");
  const AppIconFiles found = FindInstalledAppIcons({scratch.path() / "none", scratch.path() / "half", scratch.path() / "full"});
  EXPECT_EQ(found.small, scratch.path() / "full/icons/hicolor/64x64/apps/quillmarch.png");
  EXPECT_EQ(found.large, scratch.path() / "full/icons/hicolor/256x256/apps/quillmarch.png");
  EXPECT_TRUE(FindInstalledAppIcons({scratch.path() / "half"}).small.empty());
}

}  // namespace
}  // namespace qm
