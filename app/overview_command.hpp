#pragma once
// `quillmarch overview`: the all-levels sheet in a window to pan and zoom, or written
// whole to one picture for checking the catalogue at a glance. This half builds and frames
// the scene and needs no window; the executable shows or draws it.
#include <cstdint>
#include <memory>
#include <string>

#include "app/all_levels_scene.hpp"
#include "engine/clock.hpp"
#include "engine/console.hpp"
#include "app/main_scene.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"

namespace qm {

struct OverviewCommand {
  std::int32_t levels = AllLevels::kMaxLevels;  // one more than the last level shown
  std::string out;                              // PNG to write; empty: open the window
  bool outGiven = false;                        // --out was on the command line, even as ""
  int width = 0, height = 0;                    // of the picture or the window; 0: chosen to fit
};

// "" when the command can run, else why not (for "quillmarch overview: ...", exit 2).
std::string CheckOverview(const OverviewCommand& command);

// Building each level's field logs its extent; over a thousand levels that is only noise
// for someone looking at the sheet, while warnings and errors still matter.
class QuietConsole final : public Console {
 public:
  void Log(std::string_view) override {}
  void Warning(std::string_view text) override { inner_.Warning(text); }
  void Error(std::string_view text) override { inner_.Error(text); }

 private:
  StderrConsole inner_;
};

// The overview scene, loaded and started, with the stores it needs (nothing is saved).
class OverviewScene {
 public:
  explicit OverviewScene(const OverviewCommand& command);
  Scene& scene() { return *scene_; }
  // The camera's sheet view, or nullptr if the scene has none.
  SheetCamera* view();
  // The picture's size: the command's, or sized to the sheet (smaller only where the
  // whole of it would not fit one picture).
  void PictureSize(int* width, int* height);
  // Frames the whole sheet for a picture of that size.
  void FrameFor(int width, int height);
  // Frames rows top to top + rows - 1 of that picture.
  void FrameBand(int width, int height, int top, int rows);
  // Once framed: whether the level numbers are tall enough to be drawn.
  bool NumbersShow();

 private:
  QuietConsole console_;
  MemoryPreferenceStore prefs_;
  SystemLocalClock clock_;
  MaterialLibrary materials_;
  OverviewCommand command_;
  std::unique_ptr<Scene> scene_;
};

}  // namespace qm
