// The page's analytics client: JSON lines in the page's storage, kept until the game
// decides on collection, dropped once it is off, a file that stops growing, and a check
// that completes on the next poll.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backends/web/web_analytics.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

// Parsing throws on a line that is blank or cut short, so reading a file through here also checks
// that each line is a whole JSON value. A missing file gives an empty list.
std::vector<nlohmann::json> Lines(const fs::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(WebAnalyticsTest, EventsBeforeTheDecisionAreWrittenInOrderOnceCollectionIsOn) {
  ScratchDir dir("web_analytics");
  const fs::path file = dir.path() / WebAnalytics::kFileName;
  WebAnalytics client(file);
  client.LogEvent("first");
  client.LogEvent("level_start", "level", 3);
  const AnalyticsParameter params[] = {{"level_name", "1"}, {"success", "true"}};
  client.LogEvent("level_end", params);
  // Until the decision not even an empty file may appear.
  EXPECT_FALSE(fs::exists(file));
  client.SetCollectionEnabled(true);
  client.LogEvent("after");

  // Three kept events and the one logged after the decision, each counted as one write.
  EXPECT_EQ(client.writes(), 4u);
  const auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> names;
  for (const auto& l : lines) names.push_back(l["event"]);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "level_start", "level_end", "after"}));
  EXPECT_FALSE(lines[0].contains("params"));
  // The number stays a JSON number, while the strings "1" and "true" below stay strings.
  EXPECT_EQ(lines[1]["params"]["level"], 3);
  EXPECT_EQ(lines[2]["params"], (nlohmann::json{{"level_name", "1"}, {"success", "true"}}));
  // A stamp in seconds, about 1.7e9, would fall far short of this bound.
  EXPECT_GT(lines[3]["at"].get<long long>(), 1'600'000'000'000LL);  // milliseconds of the epoch
}

TEST(WebAnalyticsTest, OffDropsWhatWasKeptAndWhatComesLater) {
  ScratchDir dir("web_analytics");
  const fs::path file = dir.path() / WebAnalytics::kFileName;
  WebAnalytics client(file);
  client.LogEvent("kept");
  // Off is a decision too: it drops "kept", and what is logged until the next change is not held
  // back for later, so turning collection on finds nothing old to write.
  client.SetCollectionEnabled(false);
  client.LogEvent("while off");
  client.SetCollectionEnabled(true);
  client.LogEvent("on again");
  const auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "on again");
}

TEST(WebAnalyticsTest, AFullFileIsNotGrown) {
  ScratchDir dir("web_analytics");
  const fs::path file = dir.path() / WebAnalytics::kFileName;
  {
    // The inner block closes the stream, so all the bytes are in the file before the client is
    // made.
    std::ofstream out(file, std::ios::binary);
    out << std::string(WebAnalytics::kMaxBytes + 1, '\n');
  }
  WebAnalytics client(file);
  client.SetCollectionEnabled(true);
  client.LogEvent("one too many");
  // An unchanged size also rules out that the file was emptied and started again.
  EXPECT_EQ(fs::file_size(file), WebAnalytics::kMaxBytes + 1);
  EXPECT_EQ(client.writes(), 0u);
}

TEST(WebAnalyticsTest, TheCheckCompletesOnceOnTheNextPoll) {
  struct Case {
    const char* name;
    bool blocked;  // the storage folder's place is taken by a file
    AnalyticsPrerequisites::Status status;
  };
  for (const Case& c : {Case{"writable", false, AnalyticsPrerequisites::Status::Available},
                        Case{"blocked", true, AnalyticsPrerequisites::Status::Unavailable}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("web_analytics");
    if (c.blocked) std::ofstream(dir.path() / "data") << "not a folder";
    // In the writable case nothing has made the data folder yet, and the client must still report
    // Available.
    WebAnalytics client(dir.path() / "data" / WebAnalytics::kFileName);
    int calls = 0;
    std::optional<AnalyticsPrerequisites> seen;
    client.CheckPrerequisitesAsync([&](const AnalyticsPrerequisites& r) {
      ++calls;
      seen = r;
    });
    EXPECT_EQ(calls, 0);  // never inside the call that asked
    client.Poll();
    // The second poll shows that a finished check is forgotten, not answered again.
    client.Poll();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, c.status);
    // The detail is there to explain a failure, so it is empty exactly when the check succeeds.
    EXPECT_EQ(seen->detail.empty(), !c.blocked);
  }
}

}  // namespace
}  // namespace qm
