#pragma once
// The app's icons, drawn by code: the one place that knows what they look like. The
// desktop's notifications show them as "app_icon_small" and "app_icon_large".
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// size x size RGBA pixels, rows from the top: the line of a level on a rounded tile.
std::vector<std::uint8_t> DrawAppIcon(int size);
// A PNG file of those pixels (uncompressed: an icon is small and this needs no library).
std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& rgba, int width, int height);

struct AppIconFiles {
  std::filesystem::path small;  // app_icon_small.png, 64 pixels
  std::filesystem::path large;  // app_icon_large.png, 256 pixels
  // The file of the icon resource named name ("app_icon_small", "app_icon_large"); empty
  // for any other name or when the icons could not be written.
  std::filesystem::path Find(std::string_view name) const;
};
// The installed hicolor icons (icons/hicolor/64x64/apps/quillmarch.png and 256x256) under
// the first of shareDirs that has both; empty paths when none has.
AppIconFiles FindInstalledAppIcons(const std::vector<std::filesystem::path>& shareDirs);
// Where an installed game's icons may be: the folder beside the program's (an install
// under any prefix: PREFIX/games/quillmarch and PREFIX/share), then $XDG_DATA_DIRS (by
// default /usr/local/share and /usr/share).
std::vector<std::filesystem::path> AppIconShareDirs(const std::filesystem::path& program,
                                                    const char* xdgDataDirs);
// Writes the icons into folder unless they are there already. Paths are empty, with the
// reason in *error, when they cannot be written; nothing else depends on them.
AppIconFiles EnsureAppIcons(const std::filesystem::path& folder, std::string* error);
// The icons in folder when both are there; empty paths otherwise. Writes nothing.
AppIconFiles ExistingAppIcons(const std::filesystem::path& folder);

}  // namespace qm
