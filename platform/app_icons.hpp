#pragma once
// The app's own pictures that outside services show, such as a notification's small and
// large icons ("app_icon_small", "app_icon_large"): PNG files painted at build time and
// installed with the game.
#include <filesystem>
#include <optional>
#include <string_view>

namespace qm {

// The PNG file of the named icon, or nullopt when none is found. Looks in $QM_ICON_DIR,
// then beside the game as installed (../share/quillmarch/icons from the binary), in the
// build tree (icons/ beside the binary), and in /usr/share/quillmarch/icons.
std::optional<std::filesystem::path> FindAppIcon(std::string_view name);

}  // namespace qm
