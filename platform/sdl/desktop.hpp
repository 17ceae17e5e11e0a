#pragma once
// The desktop backend as the rest of the program sees it, with no SDL type in sight: a
// window that runs the scene frame by frame, and an offscreen target that draws the
// scene into a picture (screenshots, tests and benchmarks of the renderer).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.hpp"

namespace qm {

class Scene;

// An RGBA picture, rows from the top, 4 bytes a pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Color At(int x, int y) const;
};

bool SavePng(const Picture& picture, const std::filesystem::path& file, std::string* error);

// Draws a scene with the same renderer as the window, in software, into memory. Needs no
// display and no video driver.
class OffscreenRenderer {
 public:
  // Null with the reason in *error when the font or the target cannot be had.
  static std::unique_ptr<OffscreenRenderer> Create(int width, int height, std::string* error);
  ~OffscreenRenderer();
  // Fits the scene's main camera to this size and draws one frame.
  void Draw(Scene& scene);
  Picture Read() const;

 private:
  struct Impl;
  explicit OffscreenRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct WindowOptions {
  int width = 540, height = 960;  // window units; the drawable may hold more pixels
};

class DesktopWindow {
 public:
  // Null with a message for the player in *error when no display can be opened or no
  // font is found.
  static std::unique_ptr<DesktopWindow> Open(const WindowOptions& options, std::string* error);
  ~DesktopWindow();
  // Runs frames until the window is closed, then tells the scene the app quits.
  // Returns the process's exit status.
  int Run(Scene& scene);

 private:
  struct Impl;
  explicit DesktopWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
