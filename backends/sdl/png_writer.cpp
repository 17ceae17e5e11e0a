// Writing a picture as PNG, in a file of its own so that a build without libpng (the web
// page, which never writes screenshots) simply leaves it out.
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "backends/sdl/desktop.hpp"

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

namespace qm {

struct PngRowWriter::Impl {
  std::filesystem::path file;
  FILE* out = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int width = 0, height = 0, written = 0;
  bool finished = false;
  std::string message;  // libpng's last error

  ~Impl() {
    if (png) png_destroy_write_struct(&png, &info);
    if (out) std::fclose(out);
    if (!finished) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
    }
  }
};

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports an error by jumping back to its setjmp. Each of these frames holds only
// plain values that are not used after the jump, so the jump skips no destructor and the
// compiler has no local to lose to it; false after an error, whose text OnPngError kept.
bool PngStart(png_structp png, png_infop info, FILE* out, png_uint_32 width, png_uint_32 height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}
bool PngRows(png_structp png, const std::uint8_t* rgba, size_t stride, int rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int y = 0; y < rows; ++y) png_write_row(png, rgba + static_cast<size_t>(y) * stride);
  return true;
}
bool PngEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

PngRowWriter::PngRowWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PngRowWriter::~PngRowWriter() = default;

std::unique_ptr<PngRowWriter> PngRowWriter::Open(const std::filesystem::path& file, int width, int height,
                                                 std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  impl->width = width;
  impl->height = height;
  impl->out = std::fopen(file.c_str(), "wb");
  if (!impl->out) {
    if (error) *error = "cannot write " + file.string() + ": " + std::strerror(errno);
    impl->finished = true;  // nothing of ours to remove
    return nullptr;
  }
  impl->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &impl->message, OnPngError, OnPngWarning);
  if (impl->png) impl->info = png_create_info_struct(impl->png);
  if (!impl->info) {
    if (error) *error = "cannot write " + file.string() + ": out of memory";
    return nullptr;
  }
  if (!PngStart(impl->png, impl->info, impl->out, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height))) {
    if (error) *error = "cannot write " + file.string() + ": " + impl->message;
    return nullptr;
  }
  return std::unique_ptr<PngRowWriter>(new PngRowWriter(std::move(impl)));
}

bool PngRowWriter::Write(const Picture& picture, int rows, std::string* error) {
  Impl* impl = impl_.get();
  if (picture.width != impl->width || rows < 0 || rows > picture.height || impl->written + rows > impl->height) {
    if (error) *error = "cannot write " + impl->file.string() + ": rows that do not fit the picture";
    return false;
  }
  if (!PngRows(impl->png, picture.rgba.data(), static_cast<size_t>(picture.width) * 4, rows)) {
    if (error) *error = "cannot write " + impl->file.string() + ": " + impl->message;
    return false;
  }
  impl->written += rows;
  return true;
}

bool PngRowWriter::Finish(std::string* error) {
  Impl* impl = impl_.get();
  if (impl->written != impl->height) {
    if (error) *error = "cannot write " + impl->file.string() + ": rows missing";
    return false;
  }
  if (!PngEnd(impl->png, impl->info)) {
    if (error) *error = "cannot write " + impl->file.string() + ": " + impl->message;
    return false;
  }
  const bool closed = std::fclose(impl->out) == 0;
  impl->out = nullptr;
  if (!closed) {
    if (error) *error = "cannot write " + impl->file.string() + ": " + std::strerror(errno);
    return false;
  }
  impl->finished = true;
  return true;
}

}  // namespace qm
