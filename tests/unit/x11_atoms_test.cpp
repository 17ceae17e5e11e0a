// SDL's questions to the X server for atoms, asked in one round trip while the window is
// opened (backends/sdl/x11_atoms.cpp): every answer must be the server's own, read back
// on a connection of another, or the window's properties would be stored under the wrong
// names (a close button that does nothing, a window manager that cannot tell the game).
#include <gtest/gtest.h>
#include <unistd.h>
// After the test library's headers: Xlib's None is a macro, and theirs a type.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/sdl/desktop.hpp"
#include "backends/sdl/x11_atoms.hpp"
#include "game/art/game_art.hpp"
#include "tests/support/desktop_session.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/unit/sdl_test_support.hpp"

namespace qm {
namespace {

using testing_support::FindProgram;

struct Server {
  Server() {
    if (const auto xvfb = FindProgram("Xvfb")) name = testing_support::StartXvfb(process, *xvfb);
  }
  std::optional<testing_support::Child> process;
  std::string name;  // ":N", or empty
};

struct Connection {
  explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
  std::string NameOf(Atom atom) const {
    char* text = XGetAtomName(display, atom);
    std::string name = text ? text : "";
    if (text) XFree(text);
    return name;
  }
  Display* display;
};

TEST(WindowAtoms, AskedTogetherEachIsTheServersAtomOfThatName) {
  const Server server;
  if (server.name.empty()) GTEST_SKIP() << "needs Xvfb (scripts/install-deps.sh installs it)";
  AskForWindowAtomsTogether(true);
  const Connection asking(server.name);
  ASSERT_TRUE(asking.display);
  // The first listed name and the last, names in between asked out of order, one asked
  // twice, and names no list holds.
  const std::vector<std::string> names = {"WM_PROTOCOLS", "XdndAware",  "_NET_WM_PID", "WM_DELETE_WINDOW",
                                          "QM_NOT_LISTED", "STRING",    "_NET_WM_PID", "_SDL_WAKEUP"};
  std::vector<Atom> atoms;
  for (const std::string& name : names) atoms.push_back(XInternAtom(asking.display, name.c_str(), False));
  // Only if it exists: not made by the question, whatever was asked before.
  EXPECT_EQ(XInternAtom(asking.display, "QM_NEVER_MADE_BY_ASKING", True), static_cast<Atom>(None));
  AskForWindowAtomsTogether(false);
  EXPECT_EQ(XInternAtom(asking.display, "_NET_WM_PID", False), atoms[2]) << "asked again, straight";

  const Connection other(server.name);
  ASSERT_TRUE(other.display);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_NE(atoms[i], static_cast<Atom>(None)) << names[i];
    EXPECT_EQ(other.NameOf(atoms[i]), names[i]);
  }
  EXPECT_EQ(XInternAtom(other.display, "QM_NEVER_MADE_BY_ASKING", True), static_cast<Atom>(None));
}

// The real path: SDL's window, opened with its atoms asked together, read from outside.
TEST(WindowAtoms, TheWindowsPropertiesAreUnderTheNamesSdlMeant) {
  const Server server;
  if (server.name.empty()) GTEST_SKIP() << "needs Xvfb (scripts/install-deps.sh installs it)";
  const testing_support::ScopedEnv display("DISPLAY", server.name), driver("SDL_VIDEODRIVER", "x11"),
      quiet("SDL_AUDIODRIVER", "dummy");
  std::string why;
  auto window = DesktopWindow::Open(looks::Art(), {}, &why);
  ASSERT_TRUE(window) << why;

  const Connection outside(server.name);
  ASSERT_TRUE(outside.display);
  auto property = [&](Window w, const char* name, Atom type) {
    std::vector<unsigned long> values;
    Atom got = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(outside.display, w, XInternAtom(outside.display, name, False), 0, 64, False, type, &got,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
  };
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(outside.display, DefaultRootWindow(outside.display), &root, &parent, &children, &count));
  std::optional<Window> game;
  for (unsigned i = 0; i < count; ++i)
    if (property(children[i], "_NET_WM_PID", XA_CARDINAL) == std::vector<unsigned long>{static_cast<unsigned long>(getpid())})
      game = children[i];
  if (children) XFree(children);
  ASSERT_TRUE(game) << "no window of this process with its _NET_WM_PID";

  std::vector<std::string> protocols;
  for (unsigned long atom : property(*game, "WM_PROTOCOLS", XA_ATOM)) protocols.push_back(outside.NameOf(atom));
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), "_NET_WM_PING"), protocols.end());
  const auto type = property(*game, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  ASSERT_EQ(type.size(), 1u);
  EXPECT_EQ(outside.NameOf(type[0]), "_NET_WM_WINDOW_TYPE_NORMAL");
}

}  // namespace
}  // namespace qm
