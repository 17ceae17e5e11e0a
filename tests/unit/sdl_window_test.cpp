// The game's real window, played: by finger events pushed into its event loop, and by a
// mouse moved with real X input (xdotool) on a display of its own (Xvfb). A machine
// without Xvfb or xdotool skips the second; scripts/install-deps.sh installs both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "levels/level_manager.hpp"
#include "platform/scene.hpp"
#include "platform/canvas_layout.hpp"
#include "platform/routine.hpp"
#include "platform/sdl/desktop.hpp"
#include "tests/support/desktop_session.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/unit/sdl_test_support.hpp"

namespace qm {
namespace {

using testing::Game;
using testing::OffscreenWindow;

TEST(DesktopWindow, FingerEventsPushedIntoItsLoopWinALevel) {
  const OffscreenWindow offscreen;
  DesktopWindow* window = offscreen.window.get();
  if (!window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
  Game game;
  game.Run("start\n");
  int w = 0, h = 0;
  window->Size(&w, &h);
  ASSERT_GT(w, 0);
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(window->Frame(game.scene()));
  };
  auto fraction = [&](Vec2 pixel) { return Vec2{pixel.x / static_cast<float>(w), pixel.y / static_cast<float>(h)}; };

  const auto play = game.ControlPixel(*game.scene().Find("ButtonPlay"), w, h);
  ASSERT_TRUE(play);
  window->PushFinger(TouchPhase::Began, fraction(*play));
  frames(1);
  window->PushFinger(TouchPhase::Ended, fraction(*play));
  frames(2);
  ASSERT_TRUE(game.Shown("panelInGame"));

  const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
  window->PushFinger(TouchPhase::Began, fraction(game.SquarePixel(solution[0], w, h)));
  frames(1);
  for (size_t i = 1; i < solution.size(); ++i) {
    window->PushFinger(TouchPhase::Moved, fraction(game.SquarePixel(solution[i], w, h)));
    frames(1);
  }
  window->PushFinger(TouchPhase::Ended, fraction(game.SquarePixel(solution.back(), w, h)));
  frames(3);
  EXPECT_TRUE(game.Shown("panelNextLevel")) << "the level is won from finger events";
}

// Closing the window ends the loop with no frame after: the save made on the way out must
// still reach the cloud.
TEST(DesktopWindow, ClosingTheWindowFinishesTheCloudWriteOfTheLastSave) {
  const OffscreenWindow offscreen;
  DesktopWindow* window = offscreen.window.get();
  if (!window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
  Game game;
  game.Run("start\nframes 4\ntap TapPlay\nsolve\ntap TapNextLevel\nframes 4\ntap TapHint\n");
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
TEST(DesktopWindow, AStillScreenRestsUntilAnEventOrARoutineIsDue) {
  const OffscreenWindow offscreen;
  DesktopWindow* window = offscreen.window.get();
  if (!window) GTEST_SKIP() << "no offscreen video driver: " << offscreen.why;
  Game game;
  game.Run("start\n");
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
  std::thread quit([&window] {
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

}  // namespace
}  // namespace qm
