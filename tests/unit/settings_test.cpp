/*
 * Checks how settings are gathered from a JSON file and key=value options, and what happens when
 * either is unusable. The loading tests write a file into a scratch directory, pass it to LoadFile
 * and read values back with a fallback; an empty string returned means success, other text says
 * what went wrong. The last test instead hands prepared settings to a scenario runner and searches
 * its transcript for the warnings.
 */
#include "engine/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/scenario_runner.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

// The stream is a temporary, so the file is flushed and closed before its path is returned and
// LoadFile can read the full text.
std::filesystem::path Write(const std::filesystem::path& dir, const std::string& text) {
  const auto file = dir / Settings::kFileName;
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

TEST(Settings, FileValuesAndCommandLineThatWins) {
  testing_support::ScratchDir dir("settings");
  Settings s;
  ASSERT_EQ(s.SetFromOption("ads.testMode=false"), "");
  ASSERT_EQ(s.LoadFile(Write(dir.path(), R"({"ads.gameId":"12345","ads.testMode":true,"n":7})")), "");
  EXPECT_EQ(s.Get("ads.gameId", "x"), "12345");
  EXPECT_FALSE(s.GetBool("ads.testMode", true));  // the command line was first
  // The file holds the bare number 7, which is read back as text.
  EXPECT_EQ(s.Get("n", ""), "7");
  EXPECT_EQ(s.Get("missing", "dflt"), "dflt");
  std::string warning;
  s.Set("flag", "maybe");
  EXPECT_TRUE(s.GetBool("flag", true, &warning));
  EXPECT_NE(warning.find("not true or false"), std::string::npos);
}

TEST(Settings, BadFilesChangeNothingAndSayWhy) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not json", "ads.gameId=1"},
      {"not an object", "[1,2]"},
      {"nested value", R"({"a":"1","b":{"c":1}})"},
      {"deep", std::string(100000, '[') },
      {"too large", "{\"a\":\"" + std::string(Settings::kMaxFileBytes, 'x') + "\"}"},
  };
  // The nested case offers a good value for a ahead of the bad b, and neither may be taken. The
  // too-large case is well-formed JSON, 8 bytes over the limit because of its wrapping, so only
  // its size can refuse it.
  for (const auto& c : cases) {
    testing_support::ScratchDir dir("settings");
    Settings s;
    s.Set("a", "kept");
    const std::string why = s.LoadFile(Write(dir.path(), c.text));
    EXPECT_NE(why.find("defaults apply"), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(s.Get("a", ""), "kept") << c.name;
    EXPECT_FALSE(s.Has("b")) << c.name;
  }
}

TEST(Settings, MissingFileIsNoErrorAndAFifoIsNotRead) {
  testing_support::ScratchDir dir("settings");
  Settings s;
  EXPECT_EQ(s.LoadFile(dir.path() / "none.json"), "");
  const auto fifo = dir.path() / Settings::kFileName;
  // Opening a FIFO for reading waits for a writer, and none exists here, so a loader that opened
  // it before checking its type would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(s.LoadFile(fifo).find("not a regular file"), std::string::npos);  // and did not block
  EXPECT_NE(s.SetFromOption("=1"), "");
  EXPECT_NE(s.SetFromOption("novalue"), "");
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A typo in a key is said once, naming it; an empty ads.gameId keeps its default and says
// so, rather than leaving the ad client uninitialised with only the on-screen log knowing.
TEST(Settings, AnUnknownKeyAndAnEmptyGameIdAreSaidOnTheConsole) {
  ScenarioOptions options;
  options.settings.Set("ads.testmode", "false");
  options.settings.Set("ads.gameId", "");
  options.settings.Set("services.achievement.10_levels", "CgkI_ten");
  std::ostringstream transcript;
  ScenarioRunner runner(transcript, options);
  std::string error;
  // The reload gives a repeated warning its chance to appear, which the count of one below would
  // catch.
  for (const char* line : {"start", "frames 2", "reload", "frames 2"}) ASSERT_TRUE(runner.Execute(line, &error)) << error;
  const std::string out = transcript.str();
  EXPECT_EQ(Count(out, "console-warning: setting ads.testmode is not one this game knows; ignored\n"), 1u) << out;
  EXPECT_EQ(Count(out, "is not one this game knows"), 1u) << "only the unknown key is named";
  EXPECT_NE(out.find("console-warning: setting ads.gameId is empty; using \"quillmarch-desktop\""), std::string::npos);
  EXPECT_NE(out.find("ads: Initialize quillmarch-desktop True"), std::string::npos);
}

}  // namespace
}  // namespace qm
