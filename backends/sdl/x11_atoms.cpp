#include "backends/sdl/x11_atoms.hpp"

// SDL's X11 video start asks the X server for some forty atoms (the names of window
// properties and messages), one XInternAtom at a time, and each is a round trip to the
// server: the game sends, sleeps, and is woken by the answer. On a virtual machine at
// rest, where each wake-up of an idle processor is slow, those round trips were a third
// of SDL's start (3 to 4 ms of 11 at 540 x 960). Xlib can ask for many atoms in one
// round trip (XInternAtoms), so while the window is being opened the first such question
// asks for all the names SDL is known to ask for, and the later ones are answered from
// that one reply. The answers are the server's own: an atom, once made, names the same
// thing for as long as the server runs, so asking early changes nothing but when.
//
// The two functions below take the place of Xlib's for the whole program (a program's
// own definitions come before those of its libraries) and call Xlib's for everything
// they do not answer themselves: a name not on the list, a question that must not make
// the atom, any display the window is not being opened on, or any time after that.

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <mutex>

namespace {

// Xlib's types as its header declares them; the header itself is SDL's business.
using Atom = unsigned long;
using Bool = int;
using Status = int;
struct Display;

// What SDL 2 asks for while its video starts and its first window is made, in that order
// (SDL's own list and the window's properties, then those Xlib sets for it). A name SDL
// no longer asks for costs an atom made for nothing; one it asks for anew is a round trip.
constexpr std::array<const char*, 44> kNames = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
    "_NET_WM_PING", "_NET_WM_WINDOW_OPACITY", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
    "_SDL_WAKEUP", "UTF8_STRING", "PRIMARY", "XdndEnter", "XdndPosition", "XdndStatus", "XdndTypeList",
    "XdndActionCopy", "XdndDrop", "XdndFinished", "XdndSelection", "XKLAVIER_STATE", "_NET_SUPPORTING_WM_CHECK",
    "EDID", "WM_LOCALE_NAME", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_BYPASS_COMPOSITOR", "STRING", "XdndAware"};

using InternAtom = Atom (*)(Display*, const char*, Bool);
using InternAtoms = Status (*)(Display*, char**, int, Bool, Atom*);
using CloseDisplay = int (*)(Display*);

struct Batch {
  std::mutex mutex;
  bool asking = false;           // the window is being opened
  Display* display = nullptr;    // the display the answers are of
  std::array<Atom, kNames.size()> atoms{};
};
Batch& TheBatch() {
  static Batch batch;
  return batch;
}

// Set while this thread is in XInternAtom, in case Xlib's XInternAtoms asks through it.
thread_local bool tInside = false;

template <typename F>
F Xlib(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

Atom XInternAtom(Display* display, const char* name, Bool onlyIfExists) {
  static const auto real = Xlib<InternAtom>("XInternAtom");
  static const auto many = Xlib<InternAtoms>("XInternAtoms");
  if (!real) return 0;
  Batch& batch = TheBatch();
  if (!onlyIfExists && name && many && !tInside) {
    std::lock_guard<std::mutex> lock(batch.mutex);
    tInside = true;
    if (batch.asking && !batch.display) {
      std::array<char*, kNames.size()> names{};
      for (size_t i = 0; i < kNames.size(); ++i) names[i] = const_cast<char*>(kNames[i]);
      if (many(display, names.data(), static_cast<int>(names.size()), 0, batch.atoms.data()) != 0)
        batch.display = display;
    }
    tInside = false;
    if (batch.display == display && batch.asking)
      for (size_t i = 0; i < kNames.size(); ++i)
        if (std::strcmp(kNames[i], name) == 0 && batch.atoms[i] != 0) return batch.atoms[i];
  }
  return real(display, name, onlyIfExists);
}

// A display closed, and another opened where it was, may be of another server, or of the
// same server started afresh: the answers are not kept for it.
int XCloseDisplay(Display* display) {
  static const auto real = Xlib<CloseDisplay>("XCloseDisplay");
  {
    Batch& batch = TheBatch();
    std::lock_guard<std::mutex> lock(batch.mutex);
    if (batch.display == display) batch.display = nullptr;
  }
  return real ? real(display) : 0;
}

}  // extern "C"

namespace qm {

void AskForWindowAtomsTogether(bool asking) {
  Batch& batch = TheBatch();
  std::lock_guard<std::mutex> lock(batch.mutex);
  batch.asking = asking;
  if (!asking) batch.display = nullptr;
}

}  // namespace qm

#else

namespace qm {
void AskForWindowAtomsTogether(bool) {}
}  // namespace qm

#endif
