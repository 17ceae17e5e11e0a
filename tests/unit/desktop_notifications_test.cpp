// The reminder notification on a real desktop: the game in a window of its own display
// (Xvfb), a private session bus, a notification daemon (dunst) showing what the game sends
// and dbus-monitor writing down what passes on the bus. The window is hidden and shown again
// with real X requests (xdotool), the notification clicked through the daemon's own control
// and the restart control with the mouse.
// A machine without these programs skips; scripts/install-deps.sh installs them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_session.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/unit/sdl_test_support.hpp"

namespace qm {
namespace {

using testing_support::Capture;
using testing_support::Child;
using testing_support::FindProgram;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WaitUntil;
using testing::Game;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The lines of text that start with prefix, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct DesktopNotifications : ::testing::Test {
  std::optional<std::string> xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool"),
                             dbusDaemon = FindProgram("dbus-daemon"), dbusMonitor = FindProgram("dbus-monitor"),
                             dbusSend = FindProgram("dbus-send"), dunst = FindProgram("dunst"),
                             dunstctl = FindProgram("dunstctl");
  ScratchDir scratch{"qm_notify"};
  std::filesystem::path data = scratch.path() / "data", runtime = scratch.path() / "run",
                        gameLog = scratch.path() / "game.log", monitorLog = scratch.path() / "monitor.log";
  std::optional<Child> server, bus, daemon, monitor, game;
  std::string display, address, window;

  void SetUp() override {
    if (!xvfb || !xdotool || !dbusDaemon || !dbusMonitor || !dbusSend || !dunst || !dunstctl)
      GTEST_SKIP() << "needs Xvfb, xdotool, dbus-daemon and dunst (scripts/install-deps.sh installs them)";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(scratch.path() / "config");
    display = testing_support::StartXvfb(server, *xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (game) game->Stop();
    monitor.reset();
    daemon.reset();
    bus.reset();
    server.reset();
  }

  // What every program of the session sees: nothing of the machine's own desktop.
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + address, "XDG_RUNTIME_DIR=" + runtime.string(),
            "XDG_CONFIG_HOME=" + (scratch.path() / "config").string()};
  }
  std::string Shell() const {
    std::string s = "env";
    for (const std::string& e : Env()) s += " '" + e + "'";
    return s + " timeout 20 ";
  }

  void StartBus() {
    address = testing_support::StartSessionBus(bus, *dbusDaemon, runtime);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
  }
  void StartDaemon() {
    daemon.emplace(std::vector<std::string>{*dunst}, Env());
    const std::string ask = Shell() + *dbusSend +
                            " --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications";
    ASSERT_TRUE(WaitUntil([&] { return Capture(ask).find("boolean true") != std::string::npos; }))
        << "dunst never took the notification service's name";
    monitor.emplace(std::vector<std::string>{*dbusMonitor, "--session", "interface='org.freedesktop.Notifications'"},
                    Env(), monitorLog);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(monitorLog).find("NameAcquired") != std::string::npos; }));
  }
  void StartGame() {
    // Under the leak checker: buffers the D-Bus and GLib libraries keep for the life of the
    // process are not the game's to answer for.
    const std::filesystem::path suppressions = scratch.path() / "leaks.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
                                   "leak:libgio-2.0.so\nleak:libnotify.so\n";
    std::vector<std::string> env = Env();
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    game.emplace(std::vector<std::string>{QM_BINARY, "--data-dir", data.string()}, env, gameLog);
    window = Capture(Shell() + *xdotool + " search --sync --onlyvisible --name '^Quillmarch$' | head -1");
    ASSERT_FALSE(window.empty()) << "the game's window never showed\n" << ReadFile(gameLog);
  }
  bool Visible() const {
    return Capture(Shell() + *xdotool + " search --onlyvisible --name '^Quillmarch$'").find(window) != std::string::npos;
  }
  void X(const std::string& command) { ASSERT_EQ(std::system((Shell() + *xdotool + " " + command).c_str()), 0); }
  bool Logged(const std::string& text) const { return ReadFile(gameLog).find(text) != std::string::npos; }
  bool OnTheBus(const std::string& text, size_t times = 1) const { return Count(ReadFile(monitorLog), text) >= times; }
};

TEST_F(DesktopNotifications, TheReminderArrivesOnTheBusAndItsClickBringsTheGameBack) {
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_NO_FATAL_FAILURE(StartDaemon());
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(WaitUntil([&] { return Logged("notifications: #1 \"Test Notification!\" scheduled"); }))
      << ReadFile(gameLog);
  EXPECT_TRUE(Logged("notifications: shown by dunst")) << ReadFile(gameLog);

  // Hidden before the start notification fell due: the reminder is shown at once, in its place.
  X("windowunmap " + window);
  ASSERT_TRUE(WaitUntil([&] { return OnTheBus("string \"Reminder Notification!\""); })) << ReadFile(monitorLog);
  const std::string bus = ReadFile(monitorLog);
  EXPECT_EQ(Count(bus, "member=Notify"), 1u) << "the start notification is never shown\n" << bus;
  EXPECT_NE(bus.find("string \"You've paused Quillmarch!\""), std::string::npos);
  // The icons are there, as absolute paths the daemon can read, and are PNG pictures.
  for (const char* name : {"app_icon_small.png", "app_icon_large.png"}) {
    const std::filesystem::path icon = std::filesystem::absolute(data / "icons" / name);
    EXPECT_NE(bus.find("string \"" + icon.string() + "\""), std::string::npos) << name << "\n" << bus;
    EXPECT_EQ(ReadFile(icon).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  }

  // The player clicks it: the window comes back, and being back removes the shown reminder.
  ASSERT_EQ(std::system((Shell() + *dunstctl + " action 0").c_str()), 0);
  EXPECT_TRUE(WaitUntil([&] { return Visible(); })) << "the click did not bring the window back";
  EXPECT_TRUE(WaitUntil([&] { return OnTheBus("member=CloseNotification"); })) << ReadFile(monitorLog);

  // The click is what the scene's next start is opened with: the restart control shows it.
  Game plan;
  plan.Run("start\n");
  const auto restart = plan.ControlPixel(*plan.scene().Find("ButtonRestart"), 540, 960);
  ASSERT_TRUE(restart);
  X("mousemove --window " + window + " " + std::to_string(static_cast<int>(restart->x)) + " " +
    std::to_string(static_cast<int>(restart->y)) + " click 1");
  EXPECT_TRUE(WaitUntil([&] { return Logged("App was opened with notification!"); })) << ReadFile(gameLog);

  // The new start's notification becomes the reminder at the next change and is removed at
  // the one after.
  ASSERT_TRUE(WaitUntil([&] { return Logged("#2 \"Test Notification!\" scheduled"); })) << ReadFile(gameLog);
  X("windowunmap " + window);
  EXPECT_TRUE(WaitUntil([&] { return OnTheBus("member=Notify", 2); })) << ReadFile(monitorLog);
  X("windowmap " + window);
  EXPECT_TRUE(WaitUntil([&] { return OnTheBus("member=CloseNotification", 2); })) << ReadFile(monitorLog);
  EXPECT_TRUE(WaitUntil([&] { return Logged("#2 \"Reminder Notification!\" unknown"); })) << ReadFile(gameLog);
  EXPECT_EQ(game->Stop(), 0) << "the game ends cleanly on SIGTERM\n" << ReadFile(gameLog);

  EXPECT_EQ(LinesStartingWith(ReadFile(gameLog), "notifications: #"),
            (std::vector<std::string>{"notifications: #1 \"Test Notification!\" scheduled",
                                      "notifications: #1 \"Reminder Notification!\" scheduled",
                                      "notifications: #1 \"Reminder Notification!\" delivered",
                                      "notifications: #1 \"Reminder Notification!\" unknown",
                                      "notifications: #2 \"Test Notification!\" scheduled",
                                      "notifications: #2 \"Reminder Notification!\" scheduled",
                                      "notifications: #2 \"Reminder Notification!\" delivered",
                                      "notifications: #2 \"Reminder Notification!\" unknown"}));
}

// No desktop to show notifications: the game plays on, says so once and tracks nothing.
TEST_F(DesktopNotifications, WithoutASessionBusOrADaemonStatusesAreUnavailableAndTheGamePlaysOn) {
  const struct {
    const char* what;
    bool bus;
    const char* warning;
  } cases[] = {
      {"no session bus", false, "warning: notifications: no desktop session bus: notification statuses are unavailable"},
      {"a bus without a daemon", true,
       "warning: notifications: no notification service on the session bus: notification statuses are unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bus) {
      ASSERT_NO_FATAL_FAILURE(StartBus());
    }
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_TRUE(WaitUntil([&] { return Logged(c.warning); })) << ReadFile(gameLog);
    X("windowunmap " + window);
    X("sleep 0.3 windowmap " + window);
    EXPECT_TRUE(WaitUntil([&] { return Visible(); }));
    EXPECT_EQ(game->Stop(), 0) << ReadFile(gameLog);
    const std::string log = ReadFile(gameLog);
    EXPECT_EQ(Count(log, "notification statuses are unavailable"), 1u) << log;
    EXPECT_EQ(log.find("notifications: #"), std::string::npos) << log;
    game.reset();
    bus.reset();
    address.clear();
  }
}

// A daemon that hangs (stopped before the game's first look) never holds the game: every
// status reads unknown, so each change sends a new start notification at once, and once the
// daemon runs again the reminder is shown. A quit while a call hangs does not wait for it.
TEST_F(DesktopNotifications, AHungDaemonLeavesStatusesUnknownAndNeverHoldsTheGame) {
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_NO_FATAL_FAILURE(StartDaemon());
  daemon->Signal(SIGSTOP);
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(WaitUntil([&] { return Logged("#1 \"Test Notification!\" scheduled"); })) << ReadFile(gameLog);
  X("windowunmap " + window);
  X("sleep 0.3 windowmap " + window);
  ASSERT_TRUE(WaitUntil([&] { return Visible(); }));
  // Asked while the first look still hangs: unknown, so a new start notification.
  EXPECT_TRUE(WaitUntil([&] { return Logged("#3 \"Test Notification!\" scheduled"); })) << ReadFile(gameLog);
  EXPECT_TRUE(Logged("warning: notifications: the notification service is not answering")) << ReadFile(gameLog);
  EXPECT_FALSE(Logged("unavailable")) << ReadFile(gameLog);
  EXPECT_FALSE(OnTheBus("member=Notify"));

  daemon->Signal(SIGCONT);
  ASSERT_TRUE(WaitUntil([&] { return Logged("notifications: shown by dunst"); })) << ReadFile(gameLog);
  X("windowunmap " + window);
  ASSERT_TRUE(WaitUntil([&] { return OnTheBus("string \"Reminder Notification!\""); })) << ReadFile(monitorLog);
  X("windowmap " + window);
  EXPECT_TRUE(WaitUntil([&] { return Logged("#3 \"Reminder Notification!\" unknown"); })) << ReadFile(gameLog);
  EXPECT_TRUE(Logged("#3 \"Reminder Notification!\" delivered")) << ReadFile(gameLog);

  // Stopped again, and the reminder's removal or a new reminder sent to it: the quit is not
  // held by the call that hangs.
  daemon->Signal(SIGSTOP);
  X("windowunmap " + window);
  X("sleep 0.3 windowmap " + window);
  ASSERT_TRUE(WaitUntil([&] { return Visible(); }));
  ASSERT_TRUE(WaitUntil([&] { return OnTheBus("member=CloseNotification"); })) << ReadFile(monitorLog);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // whatever follows is on its way
  EXPECT_EQ(game->Stop(), 0) << "the quit waited for the hung daemon\n" << ReadFile(gameLog);
  daemon->Signal(SIGCONT);
}

// The game comes back while the reminder is still on its way to the desktop (the daemon
// holds its answer): the reminder already counts as delivered, so the return removes it
// once the daemon has it, rather than updating one too late to change and leaving it shown.
TEST_F(DesktopNotifications, AReminderOnItsWayWhenTheGameReturnsIsRemovedOnceShown) {
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_NO_FATAL_FAILURE(StartDaemon());
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(WaitUntil([&] { return Logged("notifications: shown by dunst"); })) << ReadFile(gameLog);
  daemon->Signal(SIGSTOP);
  X("windowunmap " + window + " windowmap " + window);
  ASSERT_TRUE(WaitUntil([&] { return OnTheBus("string \"Reminder Notification!\""); })) << ReadFile(monitorLog);
  ASSERT_TRUE(WaitUntil([&] { return Visible(); }));
  // Time for the game to see its return while the daemon still holds its answer (had it
  // not, the return would find the reminder delivered all the same).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  daemon->Signal(SIGCONT);
  EXPECT_TRUE(WaitUntil([&] { return OnTheBus("member=CloseNotification"); })) << ReadFile(monitorLog);
  EXPECT_TRUE(WaitUntil([&] { return Logged("#1 \"Reminder Notification!\" unknown"); })) << ReadFile(gameLog);
  EXPECT_EQ(game->Stop(), 0) << ReadFile(gameLog);
  EXPECT_EQ(LinesStartingWith(ReadFile(gameLog), "notifications: #"),
            (std::vector<std::string>{"notifications: #1 \"Test Notification!\" scheduled",
                                      "notifications: #1 \"Reminder Notification!\" scheduled",
                                      "notifications: #1 \"Reminder Notification!\" delivered",
                                      "notifications: #1 \"Reminder Notification!\" unknown"}));
}

// A daemon gone before a notification falls due: the notification was never shown, so it
// is unknown, not delivered, and the console says why once.
TEST_F(DesktopNotifications, ANotificationTheDesktopRefusedIsUnknownNotDelivered) {
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_NO_FATAL_FAILURE(StartDaemon());
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(WaitUntil([&] { return Logged("notifications: shown by dunst"); })) << ReadFile(gameLog);
  daemon->Stop();
  X("windowunmap " + window);
  X("sleep 0.5 windowmap " + window);  // the console hears of it once the game is back
  // Which notification the reminder is depends on the machine's pace: #1 if the game was
  // hidden within the start notification's 10 s, else #2, the start notification sent at
  // the hiding after #1 itself was refused. Refused and unknown it is, either way.
  ASSERT_TRUE(WaitUntil([&] { return Logged("\"Reminder Notification!\" unknown"); })) << ReadFile(gameLog);
  EXPECT_FALSE(Logged("delivered")) << ReadFile(gameLog);
  EXPECT_EQ(Count(ReadFile(gameLog), "warning: notifications: cannot show a notification"), 1u) << ReadFile(gameLog);
  EXPECT_EQ(game->Stop(), 0) << ReadFile(gameLog);
}

}  // namespace
}  // namespace qm
