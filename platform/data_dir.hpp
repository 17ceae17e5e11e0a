#pragma once
// Where the desktop build keeps the player's files, following the XDG base directories.
#include <filesystem>
#include <string>

namespace qm {

// $XDG_DATA_HOME/quillmarch when that is an absolute path, else $HOME/.local/share/quillmarch; with no absolute HOME either, <current directory>/quillmarch-data (relative if the current directory is gone) and why in *note, which is emptied otherwise.
std::filesystem::path DefaultDataDir(std::string* note = nullptr);

}  // namespace qm
