#include "engine/data_dir.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace qm {
namespace {

// The variable's value when it is set to an absolute path. Relative values are ignored,
// as the XDG rules ask: they would depend on wherever the game happened to be started.
std::optional<std::filesystem::path> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::filesystem::path DefaultDataDir(std::string* note) {
  if (note != nullptr) note->clear();
  if (auto xdg = AbsoluteEnv("XDG_DATA_HOME")) return *xdg / "quillmarch";
  if (auto home = AbsoluteEnv("HOME")) return *home / ".local" / "share" / "quillmarch";

  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  std::filesystem::path dir = ec ? std::filesystem::path("quillmarch-data") : here / "quillmarch-data";
  if (note != nullptr) {
    *note = "neither XDG_DATA_HOME nor HOME is set to an absolute path, so progress is kept in " +
            dir.string();
  }
  return dir;
}

}  // namespace qm
