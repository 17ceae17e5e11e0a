// first_frame_probe: starts a program on the current X display and reports how long it
// took until its window was on the screen with a frame drawn in it, and how much memory
// the program held at its peak. Built and used by bench/startup_vs_signpost.sh.
//
//   first_frame_probe [--settle MS] [--timeout MS] -- PROGRAM ARGS...
//
// "Drawn" is read from the X server, not from the program: the probe watches every
// top-level window the program creates with the DAMAGE extension and stops the clock
// when a mapped window of real size has had at least half of its area painted. No
// picture is taken, and both programs under comparison are timed by the same rule.
// After the frame, the program runs on for the settle time (default 500 ms), its peak
// resident set (VmHWM) is read from /proc, and it is asked to quit with SIGTERM.
//
// Prints one line: first_frame_ms=F mapped_ms=M peak_rss_kb=P rss_kb=R window=WxH
// Exit status 0, or 1 with a message when the window never showed up in time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long StatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// Which parts of a window have been painted, on a grid of 8 x 8 pixel tiles.
struct Coverage {
  int w = 0, h = 0;
  std::vector<bool> tiles;
  long painted = 0;
  void Resize(int width, int height) {
    w = (width + 7) / 8;
    h = (height + 7) / 8;
    tiles.assign(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    painted = 0;
  }
  void Add(int x, int y, int rw, int rh) {
    for (int ty = std::max(0, y / 8); ty < std::min(h, (y + rh + 7) / 8); ++ty)
      for (int tx = std::max(0, x / 8); tx < std::min(w, (x + rw + 7) / 8); ++tx) {
        const size_t i = static_cast<size_t>(ty) * static_cast<size_t>(w) + static_cast<size_t>(tx);
        if (!tiles[i]) {
          tiles[i] = true;
          ++painted;
        }
      }
  }
  bool HalfPainted() const { return w > 0 && painted * 2 >= static_cast<long>(w) * h; }
};

struct Watched {
  Damage damage = 0;
  bool mapped = false;
  int width = 0, height = 0;
  Coverage coverage;
};

// Windows that cannot be watched (input-only ones) or that vanish before the probe
// reaches them are of no interest; without this handler Xlib would end the probe.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  double settleMs = 500, timeoutMs = 20000;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    }
    if (std::strcmp(argv[first], "--settle") == 0 && first + 1 < argc)
      settleMs = std::atof(argv[++first]);
    else if (std::strcmp(argv[first], "--timeout") == 0 && first + 1 < argc)
      timeoutMs = std::atof(argv[++first]);
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: first_frame_probe [--settle MS] [--timeout MS] -- PROGRAM ARGS...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_frame_probe: cannot open the display\n");
    return 1;
  }
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
    std::fprintf(stderr, "first_frame_probe: the X server has no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = NowMs();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::perror("first_frame_probe: exec");
    _exit(127);
  }

  std::map<Window, Watched> windows;
  double mappedAt = -1, drawnAt = -1;
  int drawnW = 0, drawnH = 0;
  const int fd = ConnectionNumber(display);
  while (drawnAt < 0) {
    if (NowMs() - start > timeoutMs) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "first_frame_probe: %s exited before showing a frame\n", argv[first]);
      return 1;
    }
    if (!XPending(display)) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 5);
      continue;
    }
    XEvent e;
    XNextEvent(display, &e);
    if (e.type == CreateNotify && e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect) {
      Watched& w = windows[e.xcreatewindow.window];
      w.width = e.xcreatewindow.width;
      w.height = e.xcreatewindow.height;
      w.coverage.Resize(w.width, w.height);
      w.damage = XDamageCreate(display, e.xcreatewindow.window, XDamageReportRawRectangles);
    } else if (e.type == ConfigureNotify) {
      if (auto it = windows.find(e.xconfigure.window);
          it != windows.end() && (it->second.width != e.xconfigure.width || it->second.height != e.xconfigure.height)) {
        it->second.width = e.xconfigure.width;
        it->second.height = e.xconfigure.height;
        it->second.coverage.Resize(it->second.width, it->second.height);
      }
    } else if (e.type == MapNotify) {
      if (auto it = windows.find(e.xmap.window); it != windows.end()) {
        it->second.mapped = true;
        if (mappedAt < 0 && it->second.width * it->second.height >= 10000) mappedAt = NowMs() - start;
      }
    } else if (e.type == damageEvent + XDamageNotify) {
      const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
      auto it = windows.find(d.drawable);
      if (it == windows.end()) continue;
      Watched& w = it->second;
      w.coverage.Add(d.area.x, d.area.y, d.area.width, d.area.height);
      if (w.mapped && w.width * w.height >= 10000 && w.coverage.HalfPainted()) {
        drawnAt = NowMs() - start;
        drawnW = w.width;
        drawnH = w.height;
      }
    }
  }
  if (drawnAt < 0) {
    std::fprintf(stderr, "first_frame_probe: no frame from %s within %.0f ms\n", argv[first], timeoutMs);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
  }
  // Let it finish starting up (fonts, caches, a second frame) before reading its peak.
  const double until = NowMs() + settleMs;
  while (NowMs() < until) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
    }
    usleep(5000);
  }
  const long peak = StatusKb(child, "VmHWM:"), rss = StatusKb(child, "VmRSS:");
  kill(child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    usleep(10000);
    if (i == 199) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  std::printf("first_frame_ms=%.1f mapped_ms=%.1f peak_rss_kb=%ld rss_kb=%ld window=%dx%d\n", drawnAt, mappedAt, peak,
              rss, drawnW, drawnH);
  XCloseDisplay(display);
  return 0;
}
