// The game's command line, run as a player or a script would run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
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

Outcome RunGame(const std::string& args) {
  Outcome outcome{-1, {}};
  FILE* pipe = ::popen((std::string(QM_BINARY) + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

// A directory opens as a stream that reads nothing: taken for an empty script it ran
// nothing, exited 0 and (for shot) even wrote a picture.
TEST(ScriptOption, ADirectoryIsRefusedByTheRunnerAndByShot) {
  testing_support::ScratchDir scratch("qm_cli");
  const fs::path dir = scratch.path() / "scripts";
  fs::create_directories(dir);
  const fs::path picture = scratch.path() / "shot.png";
  for (const std::string& args : {"--headless --script " + dir.string(),
                                 "shot --script " + dir.string() + " --out " + picture.string()}) {
    SCOPED_TRACE(args);
    const Outcome run = RunGame(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("cannot read script " + dir.string()), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("state"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(picture));
}

}  // namespace
}  // namespace qm
