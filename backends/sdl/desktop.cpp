#include "backends/sdl/desktop.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <limits>
#include <system_error>
#include <vector>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "engine/ads.hpp"
#include "engine/notifications.hpp"
#include "engine/scene.hpp"
#include "backends/sdl/ad_overlay.hpp"
#include "backends/sdl/pointer.hpp"
#include "backends/sdl/scene_renderer.hpp"
#include "backends/sdl/sound.hpp"
#include "backends/sdl/services_overlay.hpp"
#include "backends/sdl/touch_router.hpp"
#include "backends/sdl/x11_atoms.hpp"

namespace qm {
namespace {

using SteadyClock = std::chrono::steady_clock;

double MillisecondsSince(SteadyClock::time_point t) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

// With QM_FRAME_STATS set, start-up's steps are written to standard error on the system's
// monotonic clock (CLOCK_MONOTONIC, in ms), so that they line up with the clock of
// whatever started the game, and across its threads.
void StartUpStep(bool stats, const char* step) {
  if (!stats) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "frame-stats: start-up at %.3f ms: %s\n",
               static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6, step);
}

constexpr const char* kNoFont =
    "no font found for the game's texts: install fonts-dejavu-core (or set QM_FONT to a .ttf file)";

// What SDL's video start reads from the environment, as the game wants it for that start:
// - On X11, SDL opens an input method for typed text in the user's locale, which reads
//   that locale's whole table of compose sequences: some 15 ms at every start. The game
//   takes no typed text, so the input method is opened in the plain C locale instead.
// - SDL connects to the desktop's session bus (for the screen saver and input methods).
//   With no session bus to be found, D-Bus would try to start one for the X display
//   (forking dbus-launch: about 5 ms when it is not installed, a daemon left running
//   when it is), so SDL is pointed at no bus, which fails at once; nothing it could
//   start would have served the game anyway.
// The environment is changed only while no other thread can be reading it: before the
// thread that starts the scene is made, and back once the first frame is up and
// start-up's threads are done (a getenv beside a setenv is a race).
class VideoEnvironment {
 public:
  void Enter() {
    locale_.Set("C");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if ((!bus || !*bus) && !(runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)))
      bus_.Set("unix:path=/dev/null");
  }
  void Leave() {
    locale_.Restore();
    bus_.Restore();
  }

 private:
  struct Variable {
    explicit Variable(const char* variable) : name(variable) {}
    const char* name;
    bool set = false, had = false;
    std::string kept;
    void Set(const char* value) {
      const char* user = std::getenv(name);
      had = user != nullptr;
      kept = user ? user : "";
      ::setenv(name, value, 1);
      set = true;
    }
    void Restore() {
      if (!set) return;
      set = false;
      if (had)
        ::setenv(name, kept.c_str(), 1);
      else
        ::unsetenv(name);
    }
  };
  Variable locale_{"LC_ALL"};
  Variable bus_{"DBUS_SESSION_BUS_ADDRESS"};
};

// The window's pixels are new memory the system hands over a page at a time, as each is
// first written: the first frame, which writes all of them, would wait for a few thousand
// such hand-overs (a third of its drawing at 540 x 960). A thread asks for them all at
// once while the frame is still being listed; nothing is written, so the frame may start
// painting before it is done. Where that cannot be asked, the pages come as they did.
std::future<void> FetchPagesAhead(SDL_Surface* surface) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_POPULATE_WRITE)
  if (!surface || !surface->pixels || surface->h < 1) return {};
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return {};
  const auto first = reinterpret_cast<std::uintptr_t>(surface->pixels);
  const std::uintptr_t start = first / static_cast<std::uintptr_t>(page) * static_cast<std::uintptr_t>(page);
  const size_t length = first - start + static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h);
  try {
    return std::async(std::launch::async,
                      [start, length] { ::madvise(reinterpret_cast<void*>(start), length, MADV_POPULATE_WRITE); });
  } catch (const std::system_error&) {
    return {};
  }
#else
  (void)surface;
  return {};
#endif
}

constexpr const char* kNoDisplay =
    "cannot open a window: no display found.\nRun it in a desktop session (DISPLAY or WAYLAND_DISPLAY "
    "set), or play a scripted session with: quillmarch --headless --script FILE";

}  // namespace

// ------------------------------------------------------------------------- pictures

Color Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, rgba[i + 3] / 255.0f};
}

// ----------------------------------------------------------------------- offscreen

struct OffscreenRenderer::Impl {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<SceneRenderer> scene;
  std::unique_ptr<AdOverlayPainter> ad;
  ~Impl() {
    ad.reset();
    scene.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
};

OffscreenRenderer::OffscreenRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OffscreenRenderer::~OffscreenRenderer() = default;

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::Create(const GameArt& art, int width, int height,
                                                             std::string* error) {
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
  impl->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixels);
  if (impl->surface) impl->renderer = SDL_CreateSoftwareRenderer(impl->surface);
  if (!impl->renderer) {
    if (error) *error = std::string("cannot make an offscreen picture: ") + SDL_GetError();
    return nullptr;
  }
  impl->scene = std::make_unique<SceneRenderer>(impl->renderer, art, *font);
  impl->ad = std::make_unique<AdOverlayPainter>(*font);
  impl->scene->SetSurface(impl->surface);
  if (!impl->scene->Ready(error)) return nullptr;
  return std::unique_ptr<OffscreenRenderer>(new OffscreenRenderer(std::move(impl)));
}

void OffscreenRenderer::Draw(Scene& scene) {
  const int w = impl_->surface->w, h = impl_->surface->h;
  FitCameraToScreen(scene, w, h);
  impl_->scene->Draw(scene, w, h);
  if (PaintAds(scene, impl_->renderer, *impl_->ad, w, h)) impl_->scene->Invalidate();
  SDL_RenderPresent(impl_->renderer);
}

void OffscreenRenderer::Invalidate() { impl_->scene->Invalidate(); }

FrameStats OffscreenRenderer::LastFrame() const {
  const SceneRenderer::Stats& s = impl_->scene->stats();
  return {s.full, s.rectangles, s.pixels};
}

Picture OffscreenRenderer::Read() const {
  const SDL_Surface* s = impl_->surface;
  Picture p;
  p.width = s->w;
  p.height = s->h;
  p.rgba.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4);
  SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGBA32, p.rgba.data(),
                    s->w * 4);
  return p;
}

// -------------------------------------------------------------------------- window

struct DesktopWindow::Impl {
  explicit Impl(const GameArt& a) : art(a), sound(a) {}
  const GameArt& art;
  SteadyClock::time_point openedAt = SteadyClock::now();
  VideoEnvironment environment;
  std::function<void()> afterFirstFrame;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<SceneRenderer> drawer;
  std::unique_ptr<AdOverlayPainter> adPainter;
  AdOverlayInput adInput;
  SoundOutput sound;
  bool effectsBusy = false;
  std::function<void(const std::vector<SoundCue>&)> cueListener;  // an animation or a cue still to come keeps frames going
  bool videoStarted = false;
  bool shown = false;
  bool stats = false;
  bool software = false;  // SDL's software renderer, drawing into the window's pixels
  std::future<void> pagesAhead;  // the window's pixels being fetched for the first frame

  PointerTracker pointer;
  TouchRouter router;
  enum class Source { None, Mouse, Finger } source = Source::None;
  SDL_FingerID finger = 0;
  float wheel = 0;  // notches turned and not yet acted on
  Vec2 scroll{0, 0};         // the same, as the scene's input sees them
  bool scrollZooms = false;  // Ctrl was held while the wheel turned
  bool paused = false;
  bool quit = false;
  bool exposed = false;

  SteadyClock::time_point last = SteadyClock::now();
  // The last frame showed nothing new, and how long the loop then slept for a routine's
  // deadline (0: it did not sleep for one).
  bool unchanged = false;
  bool sceneMoving = false;  // the scene's last frame asked for the next one
  bool stillTouch = false;   // the last frame's touch stayed where it was
  double slept = 0;
  long long rests = 0;
  // How long the changes to the background and back kept the loop (the clients' calls and
  // the scene's pause handling): the longest one, for frame-stats.
  double longestPauseMs = 0;
  long long pauseChanges = 0;
  double busyMs = 0;
  long long frames = 0, presented = 0;
  std::weak_ptr<AudioSource> audio;

  ~Impl() {
    if (pagesAhead.valid()) pagesAhead.wait();
    adPainter.reset();
    drawer.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) SDL_Quit();
    environment.Leave();
  }

  // The window surface last sent whole, and at what size: a new one (a resize) has
  // nothing of the old frame on the screen.
  const SDL_Surface* presentedSurface = nullptr;
  int presentedW = 0, presentedH = 0;
  std::vector<SDL_Rect> sent;

  // Puts the frame on the screen. Where the renderer draws into the window's own pixels,
  // only the areas it painted again are sent to the display: a step of the line is a
  // few small rectangles, where the whole window is 8 MB at 1080 x 1920, which the
  // display server would otherwise copy at every frame. `areas` null: all of it.
  void Present(const std::vector<SDL_Rect>* areas, int w, int h) {
    SDL_Surface* surface = software ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || !areas || surface != presentedSurface || w != presentedW || h != presentedH ||
        surface->w != w || surface->h != h) {
      SDL_RenderPresent(renderer);
      presentedSurface = surface;
      presentedW = w, presentedH = h;
      return;
    }
    const SDL_Rect all{0, 0, w, h};
    sent.clear();
    for (const SDL_Rect& a : *areas) {
      SDL_Rect r;
      if (SDL_IntersectRect(&a, &all, &r)) sent.push_back(r);
    }
    if (sent.empty()) return;
    // The renderer queues its drawing; it must all be in the pixels before they are sent.
    SDL_RenderFlush(renderer);
    if (SDL_UpdateWindowSurfaceRects(window, sent.data(), static_cast<int>(sent.size())) != 0)
      SDL_RenderPresent(renderer);
  }

  void OutputSize(int* w, int* h) const {
    if (SDL_GetRendererOutputSize(renderer, w, h) != 0) SDL_GetWindowSize(window, w, h);
  }

  // Mouse events come in window units; the game works in drawable pixels, which differ
  // on a high-density screen.
  Vec2 WindowToPixels(int x, int y) const {
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    OutputSize(&pw, &ph);
    return {static_cast<float>(x) * static_cast<float>(pw) / static_cast<float>(std::max(ww, 1)),
            static_cast<float>(y) * static_cast<float>(ph) / static_cast<float>(std::max(wh, 1))};
  }
  Vec2 FingerToPixels(float nx, float ny) const {
    int pw = 1, ph = 1;
    OutputSize(&pw, &ph);
    return {nx * static_cast<float>(pw), ny * static_cast<float>(ph)};
  }

  void Pause(Scene& scene, bool pause) {
    if (paused == pause) return;
    paused = pause;
    if (pause) pointer.Cancel();
    const auto start = SteadyClock::now();
    if (NotificationScheduler* n = scene.notifications()) n->SetAppInFront(!pause);
    scene.SendApplicationPause(pause);
    longestPauseMs = std::max(longestPauseMs, MillisecondsSince(start));
    ++pauseChanges;
  }

  // The scene's sound source, looked up again only when the one held went away.
  const AudioSource* FindAudio(const Scene& scene) {
    auto held = audio.lock();
    if (!held || held->gameObject().destroyed()) {
      held.reset();
      if (frames % 30 == 0)
        for (AudioSource* a : scene.FindAll<AudioSource>()) {
          held = a->gameObject().GetComponentShared<AudioSource>();
          break;
        }
      audio = held;
    }
    return held && held->gameObject().activeInHierarchy() ? held.get() : nullptr;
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
            if (shown) Pause(scene, true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_MAXIMIZED:
            Pause(scene, false);
            exposed = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // What the window showed may be gone: everything is drawn again.
            exposed = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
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
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && source == Source::Mouse) {
          source = Source::None;
          pointer.Release(WindowToPixels(e.button.x, e.button.y));
        }
        break;
      case SDL_MOUSEWHEEL: {
        // Down or right turns to the next page; a touchpad's fine steps add up to notches.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        wheel += (e.wheel.preciseX - e.wheel.preciseY) * flip;
        scroll.x += e.wheel.preciseX * flip;
        scroll.y += e.wheel.preciseY * flip;
        if ((SDL_GetModState() & KMOD_CTRL) != 0) scrollZooms = true;
        break;
      }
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

bool DesktopWindow::DisplayMayExist() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

std::unique_ptr<DesktopWindow> DesktopWindow::Open(const GameArt& art, const WindowOptions& options,
                                                   std::string* error, const Scene* firstScene) {
  std::function<const Scene*()> makeFirstScene;
  if (firstScene) makeFirstScene = [firstScene] { return firstScene; };
  return Open(art, options, error, makeFirstScene);
}

std::unique_ptr<DesktopWindow> DesktopWindow::Open(const GameArt& art, const WindowOptions& options,
                                                   std::string* error,
                                                   const std::function<const Scene*()>& makeFirstScene) {
  auto impl = std::make_unique<Impl>(art);
  impl->stats = std::getenv("QM_FRAME_STATS") != nullptr;
  const bool stats = impl->stats;
  StartUpStep(stats, "opening the window");
  const auto font = FindFontFile();
  if (!font) {
    if (makeFirstScene) makeFirstScene();
    if (error) *error = kNoFont;
    return nullptr;
  }
  // Touch screens report fingers; the mouse copies SDL would make of them are not wanted.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The game draws in software into the window's own pixels: a frame repaints only what
  // changed, which costs less than starting a GPU driver (and far less than a GPU driver
  // emulated on the processor, all a machine without a graphics card has). Both can still
  // be asked for through SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  impl->environment.Enter();
  // The scene is made, and then its first frame's background and texts painted (at the
  // window's size in pixels, which it has unless the screen is of high density), while
  // SDL opens the display and the window on this thread.
  std::future<PaintedAhead> ahead;
  if (makeFirstScene) {
    auto work = [&art, &makeFirstScene, w = options.width, h = options.height, file = *font, stats] {
      PaintedAhead painted;
      StartUpStep(stats, "starting the scene");
      if (const Scene* scene = makeFirstScene()) {
        StartUpStep(stats, "scene started");
        painted = PaintAhead(art, *scene, w, h, file);
        // Beside the background and the texts, and done before the scene is handed back.
        painted.pictures = SceneRenderer::PaintPicturesAhead(art, *scene, w, h);
        StartUpStep(stats, "pictures painted ahead");
      }
      return painted;
    };
    try {
      ahead = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      std::promise<PaintedAhead> done;  // no thread to be had: one after the other
      done.set_value(work());
      ahead = done.get_future();
    }
  }
  // The scene is done, whatever becomes of the window, before this returns.
  auto madeAhead = [&ahead] { return ahead.valid() ? ahead.get() : PaintedAhead{}; };
  auto fail = [&](std::string why) -> std::unique_ptr<DesktopWindow> {
    { PaintedAhead unused = madeAhead(); }
    if (error) *error = std::move(why);
    return nullptr;
  };
  // Until the window is made: SDL's many questions to the X server go in one round trip.
  struct AtomsTogether {
    AtomsTogether() { AskForWindowAtomsTogether(true); }
    ~AtomsTogether() { AskForWindowAtomsTogether(false); }
  } atomsTogether;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail(std::string(kNoDisplay) + "\n(" + SDL_GetError() + ")");
  impl->videoStarted = true;
  StartUpStep(stats, "video started");
  // SDL falls back on drivers that show nothing when it finds no display; a window nobody
  // can see is no game, unless someone asked for that driver on purpose.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0))
    return fail(kNoDisplay);
  // Hidden until its first frame is drawn, so it never shows up empty.
  impl->window = SDL_CreateWindow("Quillmarch", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                  options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!impl->window) return fail(std::string("cannot open a window: ") + SDL_GetError());
  StartUpStep(stats, "window made");
  if (options.iconSize > 0 &&
      options.icon.size() == static_cast<size_t>(options.iconSize) * static_cast<size_t>(options.iconSize) * 4) {
    // SDL keeps its own copy of the pixels.
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(options.icon.data()),
                                                               options.iconSize, options.iconSize, 32,
                                                               options.iconSize * 4, SDL_PIXELFORMAT_RGBA32)) {
      SDL_SetWindowIcon(impl->window, icon);
      SDL_FreeSurface(icon);
    }
  }
  // Below this the smallest texts (the debug log, the version) can no longer be read.
  SDL_SetWindowMinimumSize(impl->window, kMinimumWindow.x, kMinimumWindow.y);
  impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
  if (!impl->renderer) return fail(std::string("cannot draw in the window: ") + SDL_GetError());
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(impl->renderer, &info);
  impl->software = info.name && std::strcmp(info.name, "software") == 0;
  if (impl->software) impl->pagesAhead = FetchPagesAhead(SDL_GetWindowSurface(impl->window));
  impl->drawer = std::make_unique<SceneRenderer>(impl->renderer, art, *font);
  StartUpStep(stats, "renderer made");
  impl->drawer->Adopt(madeAhead());
  StartUpStep(stats, "scene and pictures handed over");
  impl->adPainter = std::make_unique<AdOverlayPainter>(*font);
  if (!impl->drawer->Ready(error)) return nullptr;
  StartUpStep(stats, "background and texts handed over");
  if (impl->stats)
    std::fprintf(stderr, "frame-stats: window and %s renderer ready after %.1f ms\n", info.name ? info.name : "?",
                 MillisecondsSince(impl->openedAt));
  return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(impl)));
}

void DesktopWindow::Size(int* width, int* height) const { impl_->OutputSize(width, height); }

void DesktopWindow::Resize(int width, int height) { SDL_SetWindowSize(impl_->window, width, height); }

void DesktopWindow::EnterBackground(Scene& scene) {
  // Before the first frame the window is not shown yet, and a hide means nothing (as for
  // the window's own event).
  if (impl_->shown) impl_->Pause(scene, true);
}

Picture DesktopWindow::Read() const {
  Picture p;
  impl_->OutputSize(&p.width, &p.height);
  p.rgba.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4);
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGBA32, p.rgba.data(), p.width * 4) != 0)
    p.rgba.assign(p.rgba.size(), 0);
  return p;
}

void DesktopWindow::PushFinger(TouchPhase phase, Vec2 at) {
  SDL_Event e{};
  e.type = phase == TouchPhase::Began                                      ? SDL_FINGERDOWN
           : (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) ? SDL_FINGERUP
                                                                           : SDL_FINGERMOTION;
  e.tfinger.timestamp = SDL_GetTicks();
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = 1;
  e.tfinger.x = at.x;
  e.tfinger.y = at.y;
  e.tfinger.pressure = phase == TouchPhase::Ended ? 0.0f : 1.0f;
  e.tfinger.windowID = SDL_GetWindowID(impl_->window);
  SDL_PushEvent(&e);
}

void DesktopWindow::RequestFrame() {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
}

void DesktopWindow::RequestClose() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

bool DesktopWindow::Frame(Scene& scene) {
  Impl& s = *impl_;
  SDL_Event e;
  // While minimised the game is paused: no frames; Run waits for the window to return.
  while (SDL_PollEvent(&e)) s.Handle(scene, e);
  if (s.quit) return false;
  // The player tapped one of the game's notifications on the desktop.
  if (NotificationScheduler* n = scene.notifications(); n && n->TakeFrontRequest()) {
    SDL_ShowWindow(s.window);  // hidden or minimised, it comes back; the events that
    SDL_RestoreWindow(s.window);  // follow end the pause
    SDL_RaiseWindow(s.window);
  }
  if (s.paused) {
    s.sound.Play(nullptr);
    s.last = SteadyClock::now();
    return true;
  }

  const auto frameStart = SteadyClock::now();
  // Real time, but a stall (a debugger, a slow disk) is not played back as one leap.
  // After sleeping until a routine's deadline, the whole sleep counts, or the routine
  // would be woken early in scene time and sleep again.
  const float longest = std::max(0.1f, static_cast<float>(s.slept) + 0.1f);
  const float dt = std::clamp(std::chrono::duration<float>(frameStart - s.last).count(), 0.0f, longest);
  s.last = frameStart;
  s.slept = 0;
  int w = 1, h = 1;
  s.OutputSize(&w, &h);
  FitCameraToScreen(scene, w, h);
  // While an ad plays it takes every press, and so does a game-services screen; the game
  // underneath then sees no touch.
  const std::optional<Touch> touch = s.pointer.NextFrame();
  s.stillTouch = touch && touch->phase == TouchPhase::Stationary;
  if (ShownAd(scene)) {
    s.adInput.Route(*scene.ads(), touch, w, h);
    s.router.Route(scene, std::nullopt, w, h);
    s.wheel = 0;
  } else if (RouteServicesOverlay(scene, touch, w, h)) {
    s.router.Route(scene, std::nullopt, w, h);
    s.wheel = 0;
  } else {
    s.router.Route(scene, touch, w, h);
  }
  if (std::fabs(s.wheel) >= 1) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    const int pages = static_cast<int>(s.wheel);
    s.wheel -= static_cast<float>(pages);
    s.router.Wheel(scene, s.WindowToPixels(x, y), pages, w, h);
  }
  scene.input().SetScroll(s.scroll, s.scrollZooms);
  s.scroll = {0, 0};
  s.scrollZooms = false;
  scene.Tick(dt);
  s.sceneMoving = scene.framesWanted();
  scene.input().SetTouches({});
  scene.input().SetScroll({0, 0}, false);
  FitCameraToScreen(scene, w, h);  // a scene load in that frame brought a new camera
  if (s.exposed) {
    s.drawer->Invalidate();
    s.exposed = false;
  }
  // SDL's software renderer draws into the window's own pixels, which a resize replaces.
  s.drawer->SetSurface(s.software ? SDL_GetWindowSurface(s.window) : nullptr);
  bool changed = s.drawer->Draw(scene, w, h, s.router.pressedControl());
  const bool adsPainted = PaintAds(scene, s.renderer, *s.adPainter, w, h);
  if (adsPainted) {
    s.drawer->Invalidate();  // what it painted over is not what the scene's last frame left
    changed = true;
  }
  s.unchanged = !changed && s.shown;
  const double busy = MillisecondsSince(frameStart);
  if (changed && s.shown) {
    s.Present(adsPainted ? nullptr : &s.drawer->changedAreas(), w, h);
    ++s.presented;
  }
  if (!s.shown) {
    StartUpStep(s.stats, "first frame drawn");
    // The first frame, drawn while the window was hidden, goes up with the window.
    SDL_ShowWindow(s.window);
    s.shown = true;
    s.Present(nullptr, w, h);
    ++s.presented;
    StartUpStep(s.stats, "first frame shown");
    if (s.stats)
      std::fprintf(stderr, "frame-stats: first frame shown %.1f ms after the window was asked for\n",
                   MillisecondsSince(s.openedAt));
    // Start-up's threads are done: the environment is the player's again, and what could
    // wait for the first frame starts.
    s.environment.Leave();
    if (auto then = std::exchange(s.afterFirstFrame, nullptr)) then();
  }
  // Sound starts after the first frame is up: opening a device can take a while.
  s.sound.Play(s.FindAudio(scene));
  const std::vector<SoundCue> cues = scene.effects().TakeDue();
  s.sound.PlayCues(cues);
  if (s.cueListener && !cues.empty()) s.cueListener(cues);
  s.effectsBusy = scene.effects().busy(scene.time());
  s.busyMs += busy;
  ++s.frames;
  return true;
}

void DesktopWindow::AfterFirstFrame(std::function<void()> then) { impl_->afterFirstFrame = std::move(then); }

bool DesktopWindow::PrepareFrame(Scene& scene, double budgetMs) {
  int w = 1, h = 1;
  impl_->OutputSize(&w, &h);
  FitCameraToScreen(scene, w, h);
  return impl_->drawer->Prepare(scene, w, h, budgetMs);
}

void DesktopWindow::WarmUpDrawing(std::uint32_t shownRgb) {
  impl_->drawer->WarmUp({static_cast<Uint8>(shownRgb >> 16), static_cast<Uint8>(shownRgb >> 8),
                         static_cast<Uint8>(shownRgb), 255});
}

void DesktopWindow::SetCueListener(std::function<void(const std::vector<SoundCue>&)> listener) {
  impl_->cueListener = std::move(listener);
}

bool DesktopWindow::AtRest() const {
  const Impl& s = *impl_;
  // Paused, nothing runs until the window returns. Otherwise: nothing moved on screen,
  // nothing is held but a finger that stays put (the game reads a touch only as it begins,
  // moves or ends), the sound needs no more steps: the next frame would look the same until
  // an event arrives or a routine wakes.
  // A quick click's release still waiting for its frame, a glide short of its page and a
  // background still stretched from another size all need frames that no event brings.
  if (s.paused) return true;
  return s.unchanged && !s.effectsBusy && (!s.pointer.pending() || (s.stillTouch && s.pointer.still())) &&
         !s.router.dragging() &&
         !s.sound.fadingOut() && std::fabs(s.wheel) < 1 && !s.sceneMoving && s.drawer->settled();
}

int DesktopWindow::Run(Scene& scene) {
  Impl& s = *impl_;
  // Frames are paced by the clock, 60 a second, while anything moves: a frame with
  // nothing new to show is not presented, so presenting cannot be what waits for the
  // screen. At rest the loop sleeps until the next event or the next routine's
  // deadline, so a still screen costs nothing.
  constexpr auto kFrame = std::chrono::microseconds(16667);
  auto next = SteadyClock::now() + kFrame;
  while (Frame(scene)) {
    if (AtRest()) {
      double wait = std::numeric_limits<double>::infinity();
      if (!s.paused) {
        wait = scene.SecondsUntilNextRoutine();
        if (const AdsClient* ads = scene.ads()) wait = std::min(wait, ads->SecondsUntilDue());
      }
      if (wait > 1.0 / 60) {
        ++s.rests;
        if (std::isinf(wait)) {
          SDL_WaitEvent(nullptr);
        } else {
          const auto ms = static_cast<int>(std::min(wait * 1000, 86'400'000.0));
          if (SDL_WaitEventTimeout(nullptr, ms) == 0) s.slept = wait;
        }
        next = SteadyClock::now() + kFrame;
        continue;
      }
    }
    const auto now = SteadyClock::now();
    if (now < next) {
      SDL_Delay(static_cast<Uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
      next += kFrame;
    } else {
      next = now + kFrame;  // behind (a slow frame, a pause): start counting afresh
    }
  }
  if (s.stats && s.frames > 0)
    std::fprintf(stderr,
                 "frame-stats: %lld frames (%lld presented, %lld rests), %.3f ms of work per frame (update and "
                 "drawing)\n",
                 s.frames, s.presented, s.rests, s.busyMs / static_cast<double>(s.frames));
  if (s.stats && s.pauseChanges > 0)
    std::fprintf(stderr, "frame-stats: %lld changes to the background and back, the longest %.3f ms\n", s.pauseChanges,
                 s.longestPauseMs);
  s.sound.Play(nullptr);
  scene.SendApplicationQuit();
  return 0;
}

}  // namespace qm
