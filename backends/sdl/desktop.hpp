#pragma once
// The desktop backend as the rest of the program sees it, with no SDL type in sight: a
// window that runs the scene frame by frame, and an offscreen target that draws the
// scene into a picture (screenshots, tests and benchmarks of the renderer).
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/effects.hpp"
#include "engine/math.hpp"

namespace qm {

class GameArt;
class Scene;

// An RGBA picture, rows from the top, 4 bytes a pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Color At(int x, int y) const;
};

bool SavePng(const Picture& picture, const std::filesystem::path& file, std::string* error);

// A PNG file written a few rows at a time, so that a picture of any size needs only the
// memory of the rows in hand.
class PngRowWriter {
 public:
  // Null with the reason in *error when the file cannot be made.
  static std::unique_ptr<PngRowWriter> Open(const std::filesystem::path& file, int width, int height,
                                            std::string* error);
  ~PngRowWriter();  // removes the file unless Finish succeeded
  // The first `rows` rows of picture, which is as wide as the file.
  bool Write(const Picture& picture, int rows, std::string* error);
  // Once every row is written.
  bool Finish(std::string* error);

 private:
  struct Impl;
  explicit PngRowWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What drawing one frame painted: a frame repaints only where it differs from the last.
struct FrameStats {
  bool full = false;         // the whole picture
  int rectangles = 0;        // areas painted again (0: nothing had changed)
  long long pixels = 0;      // in them
};

// Draws a scene with the same renderer as the window, in software, into memory. Needs no
// display and no video driver. What the scene looks like is the game's art
// (engine/art.hpp), which the caller owns and keeps while this lives; so for the window.
class OffscreenRenderer {
 public:
  // Null with the reason in *error when the font or the target cannot be had.
  static std::unique_ptr<OffscreenRenderer> Create(const GameArt& art, int width, int height, std::string* error);
  ~OffscreenRenderer();
  // Fits the scene's main camera to this size and draws one frame.
  void Draw(Scene& scene);
  Picture Read() const;
  FrameStats LastFrame() const;
  // Forgets the last frame, so the next Draw paints the whole picture.
  void Invalidate();

 private:
  struct Impl;
  explicit OffscreenRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The smallest window, in window units, that the game lets itself be made.
inline constexpr struct {
  int x, y;
} kMinimumWindow{320, 568};

struct WindowOptions {
  int width = 540, height = 960;  // window units; the drawable may hold more pixels
  // The window's icon for the desktop's task bar: iconSize x iconSize RGBA pixels, rows
  // from the top; none when empty.
  std::vector<std::uint8_t> icon;
  int iconSize = 0;
};

enum class TouchPhase;

class DesktopWindow {
 public:
  // Null with a message for the player in *error when no display can be opened or no
  // font is found. Given the scene it will show, the window starts on its first frame
  // while it is still being made.
  static std::unique_ptr<DesktopWindow> Open(const GameArt& art, const WindowOptions& options, std::string* error,
                                             const Scene* firstScene = nullptr);
  // The same, given the work that makes the scene it will show (built and started): that
  // work runs on a thread of its own while the display and the window are being opened,
  // and the first frame's painting starts as soon as it is done. It has finished when
  // Open returns, whatever Open returns; it must not use the display.
  static std::unique_ptr<DesktopWindow> Open(const GameArt& art, const WindowOptions& options, std::string* error,
                                             const std::function<const Scene*()>& makeFirstScene);
  // Whether a display may be there to open a window on (it may still fail to open):
  // false tells for sure there is none, without starting anything.
  static bool DisplayMayExist();
  ~DesktopWindow();
  // Runs frames until the window is closed, then tells the scene the app quits.
  // Returns the process's exit status.
  int Run(Scene& scene);
  // One frame of Run, unpaced: the events that arrived, the scene's tick, the drawing.
  // False once the window has been asked to close (the scene is not told yet).
  bool Frame(Scene& scene);
  // Told of the sound cues each frame plays (only while the sound is on): the phone page
  // turns a step and a win into a short vibration too.
  void SetCueListener(std::function<void(const std::vector<SoundCue>&)> listener);
  // Runs once, right after the first frame is on the screen: what start-up could leave
  // until then (files, libraries and threads the first frame does not need).
  void AfterFirstFrame(std::function<void()> then);
  // For a host without threads that must answer between short tasks (the page): paints
  // the pictures and texts the scene's next frame needs, for about budgetMs, so that the
  // frame itself has only to put them together. True once nothing is left to paint; call
  // again in a later task until then. Nothing is shown meanwhile.
  bool PrepareFrame(Scene& scene, double budgetMs);
  // Has the graphics driver build its drawing code for each kind of drawing the frames
  // use, before the first frame (SceneRenderer::WarmUp); `shownRgb` (0xRRGGBB) is the
  // colour the window shows until then.
  void WarmUpDrawing(std::uint32_t shownRgb);
  // Whether the last frame left the window at rest: nothing new shown, nothing held,
  // nothing fading, so Run may sleep until an event or a routine's deadline.
  bool AtRest() const;
  // Queues a finger event as a touch screen would deliver it, at a point given in
  // fractions of the window (0..1): a test's way into the real event path.
  void PushFinger(TouchPhase phase, Vec2 at);
  // Asks the window to close, as its close button does; safe from any thread.
  void RequestClose();
  // The app goes to the background now, as when the window is minimised, without waiting
  // for the next frame's events: a browser runs no frames for a hidden page, and may end
  // it there, so what leaving does (the save owed, the reminder) cannot wait for its
  // return. Coming back stays with the window's own events.
  void EnterBackground(Scene& scene);
  // Wakes a resting loop for one more frame; safe from any thread (a client's worker
  // with a report for the game).
  void RequestFrame();
  // The drawable size in pixels.
  void Size(int* width, int* height) const;
  // Makes the window this size in window units, as a player dragging its edge would (the
  // size-change events arrive with the next frames).
  void Resize(int width, int height);
  // What the window shows now, as it last presented it.
  Picture Read() const;

 private:
  struct Impl;
  explicit DesktopWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
