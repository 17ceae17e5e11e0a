// The notification icons are looked up by name: a folder named by QM_ICON_DIR is asked
// first, and a name with no picture anywhere is reported as missing, not as a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/app_icons.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

struct IconDir {
  explicit IconDir(const std::filesystem::path& dir) { ::setenv("QM_ICON_DIR", dir.c_str(), 1); }
  ~IconDir() { ::unsetenv("QM_ICON_DIR"); }
};

TEST(AppIcons, TheChosenFolderComesFirstAndAMissingIconIsNone) {
  testing_support::ScratchDir dir("qm_icons");
  std::ofstream(dir.path() / "app_icon_small.png") << "png";
  std::filesystem::create_directory(dir.path() / "app_icon_large.png");  // a folder is no picture
  IconDir chosen(dir.path());
  EXPECT_EQ(FindAppIcon("app_icon_small"), dir.path() / "app_icon_small.png");
  const auto large = FindAppIcon("app_icon_large");
  EXPECT_TRUE(!large || *large != dir.path() / "app_icon_large.png");
  EXPECT_EQ(FindAppIcon("no_such_icon"), std::nullopt);
}

}  // namespace
}  // namespace qm
