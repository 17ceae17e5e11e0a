// icongen: writes the game's icon, as game/art/app_icons.cpp draws it for the
// notifications, at every size the desktop's icon theme uses, so no picture file is kept
// in the source tree and the desktop shows the same picture as the notifications. Run by
// the build: icongen OUTDIR.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/art/app_icons.hpp"

namespace {

// Compressed by libpng: the installed icons are kept for good, so every kilobyte counts
// (the notifications' own copies are written uncompressed, needing no library).
bool Write(const std::string& file, int size) {
  const std::vector<std::uint8_t> rgba = qm::DrawAppIcon(size);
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
  return ok ? 0 : 1;
}
