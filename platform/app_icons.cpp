/*
 * Collects candidate folders in order of preference and returns the first match that is a regular
 * file, so earlier folders override later ones.
 */
#include "platform/app_icons.hpp"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace qm {

std::optional<std::filesystem::path> FindAppIcon(std::string_view name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  if (const char* forced = std::getenv("QM_ICON_DIR"); forced && *forced) folders.emplace_back(forced);
  // Passing ec means an unreadable link or missing folder is skipped instead of throwing.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // A binary at /opt/qm/bin/game gives /opt/qm/share/quillmarch/icons.
    folders.push_back(self.parent_path().parent_path() / "share" / "quillmarch" / "icons");
    folders.push_back(self.parent_path() / "icons");
  }
  folders.emplace_back("/usr/share/quillmarch/icons");
  const std::string file = std::string(name) + ".png";
  for (const fs::path& folder : folders)
    if (fs::is_regular_file(folder / file, ec)) return folder / file;
  return std::nullopt;
}

}  // namespace qm
