/*
 * Gives a scene its SDL output: a window with an event and frame loop, or an offscreen picture
 * that can be read back and saved as PNG. In the window, Handle turns SDL events into pointer and
 * pause state, and Run then routes the pointer to the scene, ticks it, draws it and presents it.
 * Both outputs build their parts in order inside an Impl whose destructor takes them down in
 * reverse, so a failed start cleans up by simply returning.
 */
#include "platform/sdl/desktop.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/scene.hpp"
#include "platform/sdl/pointer.hpp"
#include "platform/sdl/scene_renderer.hpp"
#include "platform/sdl/touch_router.hpp"

namespace qm {
namespace {

using SteadyClock = std::chrono::steady_clock;

double MillisecondsSince(SteadyClock::time_point t) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

constexpr const char* kNoFont =
    "no font found for the game's texts: install fonts-dejavu-core (or set QM_FONT to a .ttf file)";

constexpr const char* kNoDisplay =
    "cannot open a window: no display found.\nRun it in a desktop session (DISPLAY or WAYLAND_DISPLAY "
    "set), or play a scripted session with: quillmarch --headless --script FILE";

}  // namespace

// ------------------------------------------------------------------------- pictures

Color Picture::At(int x, int y) const {
  // Outside the picture the answer is transparent black, not an error. Pixels are four bytes each,
  // row by row: in a picture 10 wide, (2, 1) starts at byte (10 + 2) * 4 = 48.
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, rgba[i + 3] / 255.0f};
}

bool SavePng(const Picture& picture, const std::filesystem::path& file, std::string* error) {
  // The surface borrows the picture's bytes and does not own them, so the picture must outlive it;
  // the const_cast only meets SDL's signature, as saving reads the pixels.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(picture.rgba.data()), picture.width, picture.height, 32, picture.width * 4,
      SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    if (error) *error = std::string("cannot wrap the picture: ") + SDL_GetError();
    return false;
  }
  IMG_Init(IMG_INIT_PNG);
  const bool ok = IMG_SavePNG(surface, file.c_str()) == 0;
  if (!ok && error) *error = "cannot write " + file.string() + ": " + IMG_GetError();
  SDL_FreeSurface(surface);
  return ok;
}

// ----------------------------------------------------------------------- offscreen

struct OffscreenRenderer::Impl {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<SceneRenderer> scene;
  ~Impl() {
    // The drawer goes first because it was built on the renderer, and the renderer before the
    // surface it draws into.
    scene.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
};

OffscreenRenderer::OffscreenRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OffscreenRenderer::~OffscreenRenderer() = default;

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::Create(int width, int height, std::string* error) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    if (error) *error = "picture size out of range: " + std::to_string(width) + "x" + std::to_string(height);
    return nullptr;
  }
  const auto font = FindFontFile();
  if (!font) {
    if (error) *error = kNoFont;
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  // A software renderer writes into the surface's memory, so no window or display is needed. The
  // one test below catches both failures, as renderer stays null when the surface could not be
  // made.
  if (impl->surface) impl->renderer = SDL_CreateSoftwareRenderer(impl->surface);
  if (!impl->renderer) {
    if (error) *error = std::string("cannot make an offscreen picture: ") + SDL_GetError();
    return nullptr;
  }
  impl->scene = std::make_unique<SceneRenderer>(impl->renderer, *font);
  if (!impl->scene->Ready(error)) return nullptr;
  return std::unique_ptr<OffscreenRenderer>(new OffscreenRenderer(std::move(impl)));
}

void OffscreenRenderer::Draw(Scene& scene) {
  const int w = impl_->surface->w, h = impl_->surface->h;
  FitCameraToScreen(scene, w, h);
  impl_->scene->Draw(scene, w, h);
  // SDL may hold drawing back in a batch; presenting flushes it into the surface, so Read sees the
  // finished picture.
  SDL_RenderPresent(impl_->renderer);
}

Picture OffscreenRenderer::Read() const {
  const SDL_Surface* s = impl_->surface;
  Picture p;
  p.width = s->w;
  p.height = s->h;
  p.rgba.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4);
  const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
  // Rows are copied one by one because SDL may pad them: pitch is the row length in bytes and can
  // exceed w * 4, while the picture is packed.
  for (int y = 0; y < s->h; ++y)
    std::memcpy(p.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(s->w) * 4,
                pixels + static_cast<size_t>(y) * static_cast<size_t>(s->pitch), static_cast<size_t>(s->w) * 4);
  return p;
}

// -------------------------------------------------------------------------- window

struct DesktopWindow::Impl {
  SteadyClock::time_point openedAt = SteadyClock::now();
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<SceneRenderer> drawer;
  bool vsync = false;
  // Set once SDL_Init has succeeded, so the destructor calls SDL_Quit only then.
  bool videoStarted = false;

  PointerTracker pointer;
  TouchRouter router;
  // The one device that holds the pointer; while it does, presses from the other are ignored.
  enum class Source { None, Mouse, Finger } source = Source::None;
  SDL_FingerID finger = 0;
  bool paused = false;
  bool quit = false;

  ~Impl() {
    drawer.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) SDL_Quit();
  }

  void OutputSize(int* w, int* h) const {
    // The window size stands in when the renderer cannot tell its own.
    if (SDL_GetRendererOutputSize(renderer, w, h) != 0) SDL_GetWindowSize(window, w, h);
  }

  // Mouse events come in window units; the game works in drawable pixels, which differ
  // on a high-density screen.
  Vec2 WindowToPixels(int x, int y) const {
    // With a window 400 units wide and 800 pixels across, x = 100 becomes 200.
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    OutputSize(&pw, &ph);
    return {static_cast<float>(x) * static_cast<float>(pw) / static_cast<float>(std::max(ww, 1)),
            static_cast<float>(y) * static_cast<float>(ph) / static_cast<float>(std::max(wh, 1))};
  }
  Vec2 FingerToPixels(float nx, float ny) const {
    // SDL gives finger positions as fractions of the window, 0 to 1, so they are scaled by the
    // pixel size alone.
    int pw = 1, ph = 1;
    OutputSize(&pw, &ph);
    return {nx * static_cast<float>(pw), ny * static_cast<float>(ph)};
  }

  void Pause(Scene& scene, bool pause) {
    // Minimising can bring both a minimised and a hidden event; the scene hears of the change
    // once. A held press is cancelled, as its release may never arrive.
    if (paused == pause) return;
    paused = pause;
    if (pause) pointer.Cancel();
    scene.SendApplicationPause(pause);
  }

  void Handle(Scene& scene, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
      case SDL_APP_TERMINATING:
        quit = true;
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        Pause(scene, true);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        Pause(scene, false);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            Pause(scene, true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_MAXIMIZED:
            Pause(scene, false);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Losing focus drops a held press but does not pause: a window beside another keeps
            // running.
            pointer.Cancel();
            scene.SendApplicationFocus(false);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            scene.SendApplicationFocus(true);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            quit = true;
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        // A press SDL made up from a touch is refused, since the finger events already report it.
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && source == Source::None) {
          source = Source::Mouse;
          pointer.Press(WindowToPixels(e.button.x, e.button.y));
        }
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && source == Source::Mouse)
          pointer.Move(WindowToPixels(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONUP:
        // Only a release from the holding source ends the press; a mouse button let go while a
        // finger draws changes nothing.
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && source == Source::Mouse) {
          source = Source::None;
          pointer.Release(WindowToPixels(e.button.x, e.button.y));
        }
        break;
      // Only the first finger draws; the others are ignored until it lifts.
      case SDL_FINGERDOWN:
        if (source == Source::None) {
          source = Source::Finger;
          finger = e.tfinger.fingerId;
          pointer.Press(FingerToPixels(e.tfinger.x, e.tfinger.y));
        }
        break;
      case SDL_FINGERMOTION:
        if (source == Source::Finger && e.tfinger.fingerId == finger)
          pointer.Move(FingerToPixels(e.tfinger.x, e.tfinger.y));
        break;
      case SDL_FINGERUP:
        if (source == Source::Finger && e.tfinger.fingerId == finger) {
          source = Source::None;
          pointer.Release(FingerToPixels(e.tfinger.x, e.tfinger.y));
        }
        break;
      default:
        break;
    }
    if (!pointer.held()) source = Source::None;  // a cancel ends whichever source held it
  }
};

DesktopWindow::DesktopWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopWindow::~DesktopWindow() = default;

std::unique_ptr<DesktopWindow> DesktopWindow::Open(const WindowOptions& options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  const auto font = FindFontFile();
  if (!font) {
    if (error) *error = kNoFont;
    return nullptr;
  }
  // Touch screens report fingers; the mouse copies SDL would make of them are not wanted.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // The game pauses when minimised, so SDL must not minimise it merely for losing focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = std::string(kNoDisplay) + "\n(" + SDL_GetError() + ")";
    return nullptr;
  }
  impl->videoStarted = true;
  // SDL falls back on drivers that show nothing when it finds no display; a window nobody
  // can see is no game, unless someone asked for that driver on purpose.
  const char* driver = SDL_GetCurrentVideoDriver();
  // An invisible driver passes only if SDL_VIDEODRIVER names exactly that one; otherwise the start
  // ends with the no-display message.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0)) {
    if (error) *error = kNoDisplay;
    return nullptr;
  }
  impl->window = SDL_CreateWindow("Quillmarch", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                  options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!impl->window) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(impl->window, 180, 320);
  // Tries the best renderer first: accelerated with vertical sync, then any with vertical sync,
  // then any at all.
  impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
  if (!impl->renderer) {
    if (error) *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  // The flags passed above are a request, so the renderer is asked what it really got; Run sleeps
  // between frames itself when vertical sync is missing.
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(impl->renderer, &info) == 0) impl->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  impl->drawer = std::make_unique<SceneRenderer>(impl->renderer, *font);
  if (!impl->drawer->Ready(error)) return nullptr;
  if (std::getenv("QM_FRAME_STATS"))
    std::fprintf(stderr, "frame-stats: window and %s renderer ready after %.1f ms\n", info.name ? info.name : "?",
                 MillisecondsSince(impl->openedAt));
  return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(impl)));
}

int DesktopWindow::Run(Scene& scene) {
  Impl& s = *impl_;
  const bool stats = std::getenv("QM_FRAME_STATS") != nullptr;
  double busyMs = 0;
  long long frames = 0;
  auto last = SteadyClock::now();
  while (true) {
    // The wait takes one event at most and gives up after 250 ms; the poll loop then drains the
    // rest, so a restore is handled before the paused test below.
    SDL_Event e;
    // While minimised the game is paused: no frames, just wait for the window to return.
    if (s.paused && SDL_WaitEventTimeout(&e, 250)) s.Handle(scene, e);
    while (SDL_PollEvent(&e)) s.Handle(scene, e);
    if (s.quit) break;
    if (s.paused) {
      // Without this, the whole pause would count as time since the last frame on return.
      last = SteadyClock::now();
      continue;
    }

    const auto frameStart = SteadyClock::now();
    // Real time, but a stall (a debugger, a slow disk) is not played back as one leap.
    const float dt = std::clamp(std::chrono::duration<float>(frameStart - last).count(), 0.0f, 0.1f);
    // After a stall of 2 s, dt is 0.1 and the other 1.9 s are lost, since last moves on in full.
    last = frameStart;
    int w = 1, h = 1;
    s.OutputSize(&w, &h);
    FitCameraToScreen(scene, w, h);
    // Routing goes before Tick so the scene sees this frame's touches; they are cleared after it.
    s.router.Route(scene, s.pointer.NextFrame(), w, h);
    scene.Tick(dt);
    scene.input().SetTouches({});
    FitCameraToScreen(scene, w, h);  // a scene load in that frame brought a new camera
    s.drawer->Draw(scene, w, h, s.router.pressedControl());
    // Measured before the present, which may block until the next vertical sync and would hide the
    // real work.
    const double busy = MillisecondsSince(frameStart);
    SDL_RenderPresent(s.renderer);
    if (stats) {
      if (frames == 0) std::fprintf(stderr, "frame-stats: first frame shown %.1f ms after the window was asked for\n",
                                    MillisecondsSince(s.openedAt));
      busyMs += busy;
      ++frames;
    }
    if (!s.vsync) {
      // No vertical sync to pace us (a software renderer): hold about 60 frames a second.
      const double spent = MillisecondsSince(frameStart);
      // A frame that took 5 ms sleeps 11 more; one of 16 ms or longer does not sleep.
      if (spent < 16.0) SDL_Delay(static_cast<Uint32>(16.0 - spent));
    }
  }
  if (stats && frames > 0)
    std::fprintf(stderr, "frame-stats: %lld frames, %.2f ms of work per frame (update and drawing)\n", frames,
                 busyMs / static_cast<double>(frames));
  // Reached only by leaving the loop, so the scene hears of the quit once, after its last tick.
  scene.SendApplicationQuit();
  return 0;
}

}  // namespace qm
