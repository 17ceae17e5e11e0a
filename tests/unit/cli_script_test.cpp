// The game's command line, run as a player or a script would run it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string output;  // standard output and error together
};

// With errorsOnly, the output is standard error alone.
Outcome RunGame(const std::string& args, bool errorsOnly = false) {
  Outcome outcome{-1, {}};
  FILE* pipe = ::popen((std::string(QM_BINARY) + " " + args + (errorsOnly ? " 2>&1 >/dev/null" : " 2>&1")).c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

// A directory opens as a stream that reads nothing: taken for an empty script it ran
// nothing, exited 0 and (for shot) even wrote a picture. /dev/zero never ends: it ran for
// seconds, took gigabytes and exited 0.
TEST(ScriptOption, OnlyARegularFileIsAScript) {
  testing_support::ScratchDir scratch("qm_cli");
  const fs::path dir = scratch.path() / "scripts";
  fs::create_directories(dir);
  const fs::path picture = scratch.path() / "shot.png";
  for (const std::string& source : {dir.string(), std::string("/dev/zero")}) {
    for (const std::string& args :
         {"--headless --script " + source, "shot --script " + source + " --out " + picture.string()}) {
      SCOPED_TRACE(args);
      const Outcome run = RunGame(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.output.find("cannot read script " + source), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("state"), std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(picture));
}

// Lines a script must not hold: each stops the run at its line with exit 2 and a short
// message. A line of a gigabyte aborted the game with std::bad_alloc; a long bad word was
// echoed whole.
TEST(ScriptOption, OverlongLinesAndWordsAndFarTouchesAreBadCommands) {
  testing_support::ScratchDir scratch("qm_cli_lines");
  struct Case {
    std::string name, second, said;
  };
  const std::vector<Case> cases = {
      {"line over 1 MiB", std::string((1u << 20) + 1, 'x'), "line 2: longer than 1048576 bytes"},
      {"long bad word", std::string(5000, 'y'), "line 2: unknown command: " + std::string(200, 'y') + "..."},
      {"touch a screen away", "touchpx began 100000 5", "line 2: touchpx wants a point on the screen"},
      {"touch not a number", "touchpx began 1e999 5", "line 2: touchpx wants pixel coordinates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch.path() / "script";
    std::ofstream(file) << "tap TapPlay\n" << c.second << "\ndump currentLevel\n";
    const Outcome run = RunGame("--headless --script " + file.string(), /*errorsOnly=*/true);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, c.said + run.output.substr(std::min(run.output.size(), c.said.size())));
    EXPECT_LT(run.output.size(), 400u) << run.output.substr(0, 400);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output.substr(0, 400);
  }
  // A touch just off the screen is still one to try.
  const fs::path file = scratch.path() / "script";
  std::ofstream(file) << "tap TapPlay\ntouchpx began -50 2000\ntouchpx ended -50 2000\n";
  EXPECT_EQ(RunGame("--headless --script " + file.string()).status, 0);
}

// Every bad command line exits 2 with one line that names the option and points at
// --help; CLI11's own exit codes (104 to 114) leaked out before.
TEST(CommandLine, EveryBadOneExitsTwoWithOneLineNamingTheOption) {
  struct Case {
    std::string args, names;
  };
  const std::vector<Case> cases = {
      {"--bogus", "--bogus"},
      {"--headless --script", "--script"},
      {"overview --levels abc", "--levels"},
      {"shot", "--script"},
      {"shot --script x --out y --size 12", "--size"},
      {"--set nokey", "--set"},
      {"--data-dir", "--data-dir"},
      {"levels extra", "extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = RunGame(c.args + " </dev/null");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.names), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with("; see --help\n")) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  for (const std::string args : {"--help", "shot --help", "--version"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(RunGame(args).status, 0);
  }
}

// The server makes an account, or spends a link code, before the device can keep its token,
// so `account` on a data folder that cannot keep one must stop before asking the server.
TEST(AccountCommand, ADataFolderThatCannotKeepTheAccountIsRefusedBeforeTheServerIsAsked) {
  // A server that takes connections and never answers; a request would be seen queued.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const testing_support::ScratchDir dir("qm_account");
  const fs::path file = dir.path() / "file";
  std::ofstream(file) << "not a folder";
  for (const std::string& args : {"--data-dir " + file.string(), "--data-dir " + (file / "under").string(),
                                 "--data-dir " + file.string() + " --join ABCD-EFGH"}) {
    SCOPED_TRACE(args);
    const Outcome run = RunGame("account --services " + url + " " + args + " </dev/null");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("quillmarch account: cannot use the data folder " + dir.path().string()),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(run.output.ends_with("; nothing was made\n")) << run.output;
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the server was asked";
  }
  EXPECT_EQ(testing_support::ReadFile(file), "not a folder");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  ::close(listener);
}

}  // namespace
}  // namespace qm
