#pragma once
// Where the desktop build keeps the player's files, following the XDG base directories.
#include <filesystem>
#include <string>

namespace qm {

// $XDG_DATA_HOME/quillmarch if that is absolute, else $HOME/.local/share/quillmarch; failing both, <current dir>/quillmarch-data (relative if the current dir is gone) with the reason in *note, emptied otherwise.
std::filesystem::path DefaultDataDir(std::string* note = nullptr);

}  // namespace qm
