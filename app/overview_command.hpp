#pragma once
// `quillmarch overview`: the all-levels sheet in a window to pan and zoom, or written
// whole to one picture for checking the catalogue at a glance.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace qm {

struct OverviewCommand {
  std::int32_t levels = 1102;  // one more than the last level shown
  std::string out;             // PNG to write; empty: open the window
  int width = 0, height = 0;   // of the picture or the window; 0: chosen to fit
};

// Checks the command and runs it; the process's exit status (2 for a bad command, with
// the reason on errors).
int RunOverview(const OverviewCommand& command, std::ostream& out, std::ostream& errors);

}  // namespace qm
