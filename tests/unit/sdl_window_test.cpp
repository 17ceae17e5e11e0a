// The game's real window, played: by finger events pushed into its event loop, and by a
// mouse moved with real X input (xdotool) on a display of its own (Xvfb). A machine
// without Xvfb or xdotool skips the second; scripts/install-deps.sh installs both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/levels/level_manager.hpp"
#include "engine/scene.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/routine.hpp"
#include "backends/sdl/desktop.hpp"
#include "tests/support/desktop_session.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/unit/sdl_test_support.hpp"
#include "game/art/game_art.hpp"

// Under the leak checker: the D-Bus library that SDL's X11 driver loads keeps a buffer
// it never frees when no session bus is found; not the game's to answer for. (The child
// processes below get the same rule through LSAN_OPTIONS.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace qm {
namespace {

using testing::Game;
using testing::OffscreenWindow;

// A finger on a window, pushed into the window's own event queue as the system's events
// would come, each push followed by the frames asked for.
struct Finger {
  Finger(DesktopWindow& window, testing::Game& game) : window(window), game(game) { window.Size(&w, &h); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(window.Frame(game.scene()));
      if (twin) twin->Draw(game.scene());
    }
  }
  void At(TouchPhase phase, Vec2 pixel, int frames) {
    window.PushFinger(phase, {pixel.x / static_cast<float>(w), pixel.y / static_cast<float>(h)});
    Frames(frames);
  }
  void OnSquare(TouchPhase phase, Vec2 square, int frames) { At(phase, game.SquarePixel(square, w, h), frames); }
  // Pressed and lifted on Play: the level's screen is up framesAfter frames later.
  void TapPlay(int framesAfter) {
    const auto play = game.ControlPixel(*game.scene().Find("ButtonPlay"), w, h);
    ASSERT_TRUE(play);
    At(TouchPhase::Began, *play, 1);
    At(TouchPhase::Ended, *play, framesAfter);
    ASSERT_TRUE(game.Shown("panelInGame"));
  }
  DesktopWindow& window;
  testing::Game& game;
  OffscreenRenderer* twin = nullptr;  // drawn each frame after the window, when set
  int w = 0, h = 0;
};

// The offscreen window and a game started in it, for the tests that drive its loop.
class OffscreenDesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window = offscreen.window.get();
    if (!window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
    game.Run("start\n");
  }
  const OffscreenWindow offscreen;
  DesktopWindow* window = nullptr;
  Game game;
};

TEST_F(OffscreenDesktopWindow, FingerEventsPushedIntoItsLoopWinALevel) {
  Finger finger(*window, game);
  ASSERT_GT(finger.w, 0);
  ASSERT_NO_FATAL_FAILURE(finger.TapPlay(2));

  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  finger.OnSquare(TouchPhase::Began, solution[0], 1);
  for (size_t i = 1; i < solution.size(); ++i) finger.OnSquare(TouchPhase::Moved, solution[i], 1);
  finger.OnSquare(TouchPhase::Ended, solution.back(), 3);
  EXPECT_TRUE(game.Shown("panelNextLevel")) << "the level is won from finger events";
}

// Closing the window ends the loop with no frame after: the save made on the way out must
// still reach the cloud.
TEST_F(OffscreenDesktopWindow, ClosingTheWindowFinishesTheCloudWriteOfTheLastSave) {
  game.Run("frames 4\ntap TapPlay\nsolve\ntap TapNextLevel\nframes 4\ntap TapHint\n");
  game.transcript.str("");
  window->RequestClose();
  EXPECT_EQ(window->Run(game.scene()), 0);
  EXPECT_NE(game.transcript.str().find("services: CommitUpdate -> success"), std::string::npos) << game.transcript.str();
  game.Run("dump cloud\n");
  EXPECT_NE(game.transcript.str().find("\\\"currentLevel\\\":2,\\\"coins\\\":5,"), std::string::npos)
      << game.transcript.str();
}

// ------------------------------------------------------------ real X input

using testing_support::Capture;
using testing_support::Child;
using testing_support::FindProgram;

// A still screen sleeps: the loop rests once nothing changes and nothing is held, and
// a routine due during the rest still runs on time, its whole wait counted.
TEST_F(OffscreenDesktopWindow, AStillScreenRestsUntilAnEventOrARoutineIsDue) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(window->Frame(game.scene()));
  EXPECT_TRUE(window->AtRest()) << "the start menu, untouched";
  window->PushFinger(TouchPhase::Began, {0.5f, 0.5f});
  ASSERT_TRUE(window->Frame(game.scene()));
  EXPECT_FALSE(window->AtRest()) << "the frame a finger comes down";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(window->Frame(game.scene()));
  EXPECT_TRUE(window->AtRest()) << "a finger held still changes nothing";
  window->PushFinger(TouchPhase::Moved, {0.55f, 0.5f});
  ASSERT_TRUE(window->Frame(game.scene()));
  EXPECT_FALSE(window->AtRest()) << "a finger that moved";
  ASSERT_TRUE(window->Frame(game.scene()));
  EXPECT_TRUE(window->AtRest()) << "and stays put again";
  window->PushFinger(TouchPhase::Ended, {0.55f, 0.5f});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(window->Frame(game.scene()));
  EXPECT_TRUE(window->AtRest());

  struct Waiter : Component {
    std::chrono::steady_clock::time_point woke{};
    Routine Wait() {
      co_await WaitForSeconds{1.0};
      woke = std::chrono::steady_clock::now();
    }
  };
  Waiter& waiter = game.scene().CreateObject("waiter").AddComponent<Waiter>();
  const auto started = std::chrono::steady_clock::now();
  game.scene().StartRoutine(waiter, waiter.Wait());
  std::thread quit([window = window] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    window->RequestClose();
  });
  EXPECT_EQ(window->Run(game.scene()), 0);
  quit.join();
  ASSERT_NE(waiter.woke, std::chrono::steady_clock::time_point{}) << "the routine never ran";
  const double after = std::chrono::duration<double>(waiter.woke - started).count();
  EXPECT_GT(after, 0.9);
  EXPECT_LT(after, 2.0) << "a rest cut the routine's wait into frame-sized pieces";
}

TEST(DesktopWindow, ALevelIsWonWithTheMouseUnderXvfb) {
  const auto xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
  if (!xvfb || !xdotool) GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs them)";

  // A display of its own: Xvfb picks a free number and tells it through a pipe.
  std::optional<Child> server;
  const std::string display = testing_support::StartXvfb(server, *xvfb);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  const testing_support::ScratchDir scratch("qm_xvfb");
  const std::filesystem::path data = scratch.path() / "data";
  // Under the leak checker, the D-Bus library SDL loads is known to keep a buffer it never
  // frees when no session bus is found: not the game's to answer for.
  const std::filesystem::path suppressions = scratch.path() / "leaks.supp";
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  Child game({QM_BINARY, "--data-dir", data.string()},
             {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=suppressions=" + suppressions.string()});
  const std::string x = "DISPLAY=" + display + " timeout 20 " + *xdotool + " ";
  const std::string id = Capture(x + "search --sync --onlyvisible --name '^Quillmarch$' | head -1");
  ASSERT_FALSE(id.empty()) << "the game's window never showed";

  // Where Play and the squares of level 1 are in the 540 x 960 window, from the same scene.
  Game plan;
  plan.Run("start\n");
  const auto play = plan.ControlPixel(*plan.scene().Find("ButtonPlay"), 540, 960);
  ASSERT_TRUE(play);
  plan.Run("tap TapPlay\n");
  std::string moves = "mousemove --window " + id + " " + std::to_string(static_cast<int>(play->x)) + " " +
                      std::to_string(static_cast<int>(play->y)) + " click 1 sleep 0.4 ";
  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  for (size_t i = 0; i < solution.size(); ++i) {
    const Vec2 at = plan.SquarePixel(solution[i], 540, 960);
    moves += "mousemove --window " + id + " " + std::to_string(static_cast<int>(at.x)) + " " +
             std::to_string(static_cast<int>(at.y)) + (i == 0 ? " mousedown 1" : "") + " sleep 0.06 ";
  }
  moves += "mouseup 1 sleep 0.5";
  ASSERT_EQ(std::system((x + moves).c_str()), 0) << x + moves;
  EXPECT_EQ(game.Stop(), 0) << "the game ends cleanly on SIGTERM, saving as it goes";
  server->Stop();

  // The save the window left says level 1 was won, and so does the cloud: the quit waited
  // for its write.
  const std::string state = Capture("echo 'dump currentLevel cloud' | " + std::string(QM_BINARY) +
                                    " --headless --script - --data-dir " + data.string() + " | grep '^state'");
  EXPECT_EQ(state.rfind("state {\"currentLevel\":2,\"cloud\":\"{\\\"currentLevel\\\":2,", 0), 0u) << state;
}

// The window's pixels as the display shows them: Xvfb keeps its screen in a file, as an
// XWD picture (a header of 32-bit words, a colour table, then the pixels, 32 bits each).
Picture ReadXvfbScreen(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&bytes](size_t i) {
    return bytes.size() < i * 4 + 4 ? 0u
                                     : (std::uint32_t{bytes[i * 4]} << 24 | std::uint32_t{bytes[i * 4 + 1]} << 16 |
                                        std::uint32_t{bytes[i * 4 + 2]} << 8 | std::uint32_t{bytes[i * 4 + 3]});
  };
  Picture p;
  const std::uint32_t header = word(0), bitsPerPixel = word(11), pitch = word(12), colours = word(19);
  if (bitsPerPixel != 32 || word(7) != 0) return p;  // 32 bits a pixel, least significant byte first
  p.width = static_cast<int>(word(4));
  p.height = static_cast<int>(word(5));
  const size_t start = header + size_t{colours} * 12;
  if (bytes.size() < start + size_t{pitch} * static_cast<size_t>(p.height)) return {};
  p.rgba.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* from = &bytes[start + size_t{pitch} * static_cast<size_t>(y) + static_cast<size_t>(x) * 4];
      std::uint8_t* to = &p.rgba[(static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4];
      to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 255;
    }
  return p;
}

// Pixels whose colour differs, and the first of them.
std::string Differences(const Picture& shown, const Picture& painted) {
  if (shown.width != painted.width || shown.height != painted.height)
    return "sizes differ: " + std::to_string(shown.width) + "x" + std::to_string(shown.height) + " shown, " +
           std::to_string(painted.width) + "x" + std::to_string(painted.height) + " painted";
  long long n = 0;
  std::string first;
  for (size_t i = 0; i < shown.rgba.size(); i += 4)
    if (shown.rgba[i] != painted.rgba[i] || shown.rgba[i + 1] != painted.rgba[i + 1] ||
        shown.rgba[i + 2] != painted.rgba[i + 2]) {
      if (n++ == 0)
        first = " (first at " + std::to_string(i / 4 % static_cast<size_t>(shown.width)) + ", " +
                std::to_string(i / 4 / static_cast<size_t>(shown.width)) + ")";
    }
  return n == 0 ? "" : std::to_string(n) + " pixels differ" + first;
}

// A host without threads (the page) paints the first frame's pictures over many short
// calls before that frame: the calls must end, share the work out, and leave a frame
// that is, byte for byte, the one painted all at once. A level's board too, on a window
// that has shown nothing of it yet.
TEST_F(OffscreenDesktopWindow, AFramePreparedInShortCallsIsTheFramePaintedAllAtOnce) {
  int w = 0, h = 0;
  window->Size(&w, &h);
  std::string why;
  auto fresh = OffscreenRenderer::Create(looks::Art(), w, h, &why);
  ASSERT_TRUE(fresh) << why;
  for (const char* screen : {"the start menu", "level 1"}) {
    SCOPED_TRACE(screen);
    if (std::string(screen) == "level 1") game.Run("tap TapPlay\nframes 30\n");
    int calls = 1;
    while (!window->PrepareFrame(game.scene(), 0.0)) ASSERT_LT(++calls, 100000) << "calls that never end";
    EXPECT_GT(calls, 3) << "the work shared out over the calls";
    EXPECT_TRUE(window->PrepareFrame(game.scene(), 0.0)) << "nothing left once done";
    ASSERT_TRUE(window->Frame(game.scene()));
    fresh->Invalidate();
    fresh->Draw(game.scene());
    EXPECT_EQ(Differences(window->Read(), fresh->Read()), "");
  }
}

// An Xvfb screen the window's size that keeps its picture in a file in dir, so that a test
// can read what the display shows, and the window's environment pointed at it while it lives.
// A window with no window manager to place it lies at 0, 0.
struct ScreenInFile {
  ScreenInFile(const std::filesystem::path& dir, const std::string& xvfb)
      : number(testing_support::StartAndReadLine(server, {xvfb, "-displayfd", "{fd}", "-screen", "0", "540x960x24",
                                                          "-fbdir", dir.string(), "-nolisten", "tcp"})),
        display("DISPLAY", ":" + number),
        driver("SDL_VIDEODRIVER", "x11"),
        quiet("SDL_AUDIODRIVER", "dummy") {}
  std::optional<Child> server;
  const std::string number;  // "" if Xvfb did not start
  const testing_support::ScopedEnv display, driver, quiet;
};

// The window sends the display only the areas a frame painted again; what the display
// shows must still be, pixel for pixel, a fresh painting of the whole scene, at each step
// of the line, with the finger down and once it lifts.
TEST(DesktopWindow, WhatTheDisplayShowsIsAFreshPaintingOfTheScene) {
  const auto xvfb = FindProgram("Xvfb");
  if (!xvfb) GTEST_SKIP() << "needs Xvfb (scripts/install-deps.sh installs it)";
  const testing_support::ScratchDir scratch("qm_xvfb_screen");
  const ScreenInFile xserver(scratch.path(), *xvfb);
  ASSERT_FALSE(xserver.number.empty()) << "Xvfb did not start";
  std::string why;
  auto window = DesktopWindow::Open(looks::Art(), {}, &why);
  ASSERT_TRUE(window) << why;
  std::string offscreenWhy;
  auto fresh = OffscreenRenderer::Create(looks::Art(), 540, 960, &offscreenWhy);
  ASSERT_TRUE(fresh) << offscreenWhy;

  Game game;
  game.Run("start\n");
  Finger finger(*window, game);
  // A board picture is kept and used again wherever it falls within a quarter of a pixel
  // of where it was painted, so mid-animation (the head shaking "no") a renderer's
  // pixels depend on the frames it drew before: one that drew only the checked frames
  // differs from the window by a few shades over the head. So the fresh painting draws
  // every frame the window draws and holds the same pictures; at each check it is still
  // painted whole, and an area the window left unsent still shows.
  finger.twin = fresh.get();
  ASSERT_EQ(finger.w, 540);
  ASSERT_EQ(finger.h, 960);
  const std::filesystem::path screen = scratch.path() / "Xvfb_screen0";
  auto expectShownIsFresh = [&](const std::string& when) {
    fresh->Invalidate();
    fresh->Draw(game.scene());
    EXPECT_EQ(Differences(ReadXvfbScreen(screen), fresh->Read()), "") << when;
  };

  finger.Frames(3);
  expectShownIsFresh("the start menu");
  ASSERT_NO_FATAL_FAILURE(finger.TapPlay(3));
  expectShownIsFresh("level 1, no line yet");

  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  ASSERT_GE(solution.size(), 4u);
  finger.OnSquare(TouchPhase::Began, solution[0], 1);
  for (size_t i = 1; i + 1 < solution.size(); ++i) {
    finger.OnSquare(TouchPhase::Moved, solution[i], 1);
    expectShownIsFresh("the line " + std::to_string(i) + " squares long, the finger down");
  }
  // Back by two squares: the line's end is painted over with what lay under it.
  finger.OnSquare(TouchPhase::Moved, solution[1], 2);
  expectShownIsFresh("the line taken back, the finger down");
  finger.OnSquare(TouchPhase::Ended, solution[1], 3);
  expectShownIsFresh("the finger lifted");
}


// The window's first frame is painted largely ahead, while the display and the window are
// being opened (its background, its texts, its pictures): what the display then shows is
// still, pixel for pixel, a fresh painting of the scene.
TEST(DesktopWindow, TheFirstFramePaintedAheadIsAFreshPaintingOfTheScene) {
  const auto xvfb = FindProgram("Xvfb");
  if (!xvfb) GTEST_SKIP() << "needs Xvfb (scripts/install-deps.sh installs it)";
  for (const char* screen : {"start\n", "start\ntap TapPlay\n"}) {
    SCOPED_TRACE(screen);
    const testing_support::ScratchDir scratch("qm_xvfb_first_frame");
    const ScreenInFile xserver(scratch.path(), *xvfb);
    ASSERT_FALSE(xserver.number.empty()) << "Xvfb did not start";
    Game game;
    game.Run(screen);
    std::string why;
    auto window = DesktopWindow::Open(looks::Art(), {}, &why, &game.scene());
    ASSERT_TRUE(window) << why;
    ASSERT_TRUE(window->Frame(game.scene()));
    std::string offscreenWhy;
    auto fresh = OffscreenRenderer::Create(looks::Art(), 540, 960, &offscreenWhy);
    ASSERT_TRUE(fresh) << offscreenWhy;
    fresh->Draw(game.scene());
    EXPECT_EQ(Differences(ReadXvfbScreen(scratch.path() / "Xvfb_screen0"), fresh->Read()), "");
  }
}
}  // namespace
}  // namespace qm
