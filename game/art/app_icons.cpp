/*
 * Draws a square icon in code, packs it as a PNG without a compression library, and locates or
 * creates the pair of icon files. EnsureAppIcons runs the whole chain for 64 and 256 pixels:
 * DrawAppIcon gives RGBA bytes, EncodePng wraps them, WriteNew stores them under a temporary name
 * and a rename puts them in place. Success yields both paths and failure an empty pair, never half
 * a set.
 */
#include "game/art/app_icons.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

namespace qm {
namespace {

// Most significant byte first, as PNG wants its numbers: 256 becomes 0, 0, 1, 0.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t Crc32(const std::uint8_t* data, size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  // The length counts the data alone, while the checksum covers type and data, so start is taken
  // after the length is written.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

// Writes bytes to path, replacing a file left there but never writing through a link.
bool WriteNew(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // O_NOFOLLOW makes a symbolic link under this name fail the open, and O_NONBLOCK keeps a FIFO
  // from hanging it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A short write is continued from where it stopped; 0 bytes counts as failure, or the loop
    // could spin.
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  // close stands first so the descriptor is released after a failed write too, and its own error
  // counts.
  return ::close(fd) == 0 && ok;
}

}  // namespace

// Returns size * size * 4 bytes, rows from the top, alpha not multiplied into the colour. Measures
// are fractions of size, so both icons look alike; the board is centred because 0.14 + 4 * 0.18 +
// 0.14 = 1.
std::vector<std::uint8_t> DrawAppIcon(int size) {
  std::vector<std::uint8_t> px(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
  const float s = static_cast<float>(size);
  const float radius = s * 0.22f;
  // A 4 x 4 board and one line through every cell, as on a level.
  constexpr std::array<std::array<int, 2>, 16> kPath = {{{0, 3}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                                                          {2, 3}, {2, 2}, {2, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}};
  const float cell = s * 0.18f, origin = s * 0.14f, thick = s * 0.04f;
  auto centre = [&](const std::array<int, 2>& p) {
    return std::array<float, 2>{origin + (static_cast<float>(p[0]) + 0.5f) * cell,
                                origin + (static_cast<float>(p[1]) + 0.5f) * cell};
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      // Inside the rounded tile?
      const float dx = std::max({radius - fx, fx - (s - radius), 0.0f});
      const float dy = std::max({radius - fy, fy - (s - radius), 0.0f});
      // dx and dy measure from the corner circles' centres and are 0 between them. At size 64 the
      // radius is 14.08; pixel (0, 0) has dx = dy = 13.58, lies about 5.1 outside and stays
      // transparent.
      const float outside = std::sqrt(dx * dx + dy * dy) - radius;
      const float alpha = std::clamp(0.5f - outside, 0.0f, 1.0f);
      if (alpha <= 0) continue;
      const float t = fy / s;
      float r = 38 + (120 - 38) * t, g = 24 + (40 - 24) * t, b = 86 + (140 - 86) * t;
      bool onLine = false;
      for (size_t i = 0; i + 1 < kPath.size() && !onLine; ++i) {
        const auto a = centre(kPath[i]), c = centre(kPath[i + 1]);
        // Path steps join neighbouring cells, so each segment is level or upright and its box
        // grown by thick is the stroke, 5.12 pixels wide at size 64.
        onLine = fx >= std::min(a[0], c[0]) - thick && fx <= std::max(a[0], c[0]) + thick &&
                 fy >= std::min(a[1], c[1]) - thick && fy <= std::max(a[1], c[1]) + thick;
      }
      if (onLine) r = 255, g = 196, b = 60;
      const auto head = centre(kPath.back());
      // Tested after the line so the white square on the last cell covers it.
      if (std::fabs(fx - head[0]) <= thick * 1.8f && std::fabs(fy - head[1]) <= thick * 1.8f) r = g = b = 255;
      std::uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
      p[0] = static_cast<std::uint8_t>(r);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(b);
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  return px;
}

std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  Chunk(out, "IHDR", header);
  // Rows with filter byte 0, kept in stored deflate blocks of at most 65535 bytes.
  std::vector<std::uint8_t> raw;
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y)),
               rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y + 1)));
  }
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    // Adler-32 of the unpacked rows, which closes a zlib stream.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  // The 256 pixel icon has 256 * 1025 = 262400 raw bytes: four full blocks and a last one of 260.
  // at == 0 lets empty input still give one final block.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n & 0xff));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // The length is repeated inverted, low byte first: 260 gives 04 01 FB FE.
    z.push_back(static_cast<std::uint8_t>(~n & 0xff));
    z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xff));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (raw.empty()) break;
  }
  Put32(z, (b << 16) | a);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

std::filesystem::path AppIconFiles::Find(std::string_view name) const {
  if (name == "app_icon_small") return small;
  if (name == "app_icon_large") return large;
  return {};
}

AppIconFiles ExistingAppIcons(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path where = std::filesystem::absolute(folder, ec);
  if (ec) where = folder;
  AppIconFiles files{where / "app_icon_small.png", where / "app_icon_large.png"};
  if (!std::filesystem::is_regular_file(files.small, ec) || !std::filesystem::is_regular_file(files.large, ec))
    return {};
  return files;
}

AppIconFiles FindInstalledAppIcons(const std::vector<std::filesystem::path>& shareDirs) {
  std::error_code ec;
  for (const std::filesystem::path& share : shareDirs) {
    const std::filesystem::path hicolor = share / "icons" / "hicolor";
    AppIconFiles files{hicolor / "64x64" / "apps" / "quillmarch.png", hicolor / "256x256" / "apps" / "quillmarch.png"};
    if (std::filesystem::is_regular_file(files.small, ec) && std::filesystem::is_regular_file(files.large, ec))
      return files;
  }
  return {};
}

std::vector<std::filesystem::path> AppIconShareDirs(const std::filesystem::path& program, const char* xdgDataDirs) {
  std::vector<std::filesystem::path> dirs;
  // /opt/x/bin/game gives /opt/x/share, put first so that a search in list order prefers it to the
  // system folders.
  if (program.is_absolute() && program.has_parent_path()) dirs.push_back(program.parent_path().parent_path() / "share");
  // Relative entries are to be ignored, as the XDG base directory rules say.
  const std::string list = xdgDataDirs && *xdgDataDirs ? xdgDataDirs : "/usr/local/share:/usr/share";
  // "/a::/b" splits into /a, an empty entry and /b; the empty one is not absolute and is dropped.
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(':', at), list.size());
    const std::filesystem::path dir = list.substr(at, end - at);
    if (dir.is_absolute()) dirs.push_back(dir);
    at = end + 1;
  }
  return dirs;
}

// Icons already there are kept as they are. A folder that cannot be created shows up as a failed
// write. If the second icon fails, the first stays for the next call to reuse.
AppIconFiles EnsureAppIcons(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The notification service reads them from its own working folder: absolute paths.
  std::filesystem::path where = std::filesystem::absolute(folder, ec);
  if (ec) where = folder;
  AppIconFiles files{where / "app_icon_small.png", where / "app_icon_large.png"};
  for (auto [path, size] : {std::pair{files.small, 64}, std::pair{files.large, 256}}) {
    if (std::filesystem::is_regular_file(path, ec)) continue;
    // Written aside and renamed, so a crash never leaves half an icon under its name.
    const std::filesystem::path part = path.string() + ".part";
    const std::vector<std::uint8_t> png = EncodePng(DrawAppIcon(size), size, size);
    // The comma expression renames only after a complete write, then tests ec. Both names share a
    // folder, so the rename need not cross file systems.
    if (!WriteNew(part, png) || (std::filesystem::rename(part, path, ec), ec)) {
      std::filesystem::remove(part, ec);
      if (error) *error = "cannot write the notification icon " + path.string();
      return {};
    }
  }
  return files;
}

}  // namespace qm
