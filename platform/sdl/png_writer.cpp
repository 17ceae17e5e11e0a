// Writing a picture as PNG, in a file of its own so that a build without libpng (the web
// page, which never writes screenshots) simply leaves it out.
#include <png.h>

#include "platform/sdl/desktop.hpp"

namespace qm {

bool SavePng(const Picture& picture, const std::filesystem::path& file, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  const bool ok =
      png_image_write_to_file(&image, file.c_str(), 0, picture.rgba.data(), picture.width * 4, nullptr) != 0;
  if (!ok && error) *error = "cannot write " + file.string() + ": " + image.message;
  png_image_free(&image);
  return ok;
}

}  // namespace qm
