// Analytics: the SQLite client (what it records, its worker-thread enabling, hostile
// text, a broken or unwritable file), the transcript twin, and AnalyticsManager's
// events as the scene sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/scenario_runner.hpp"
#include "engine/analytics.hpp"
#include "engine/clock.hpp"
#include "backends/headless/scripted_analytics.hpp"
#include "backends/headless/transcript_console.hpp"
#include "game/clients/sqlite_analytics.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"
#include "game/services/analytics_manager.hpp"
#include "tests/support/running_game.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Param = RecordedAnalyticsEvent::Parameter;
using Status = AnalyticsPrerequisites::Status;

using testing_support::ReadFile;
using testing_support::ScratchDir;

struct SqliteAnalyticsTest : ::testing::Test {
  ScratchDir dir{"qm_analytics"};
  fs::path file = dir.path() / SqliteAnalytics::kFileName;

  std::vector<RecordedAnalyticsEvent> Recorded() {
    std::string error;
    auto events = ReadRecordedAnalyticsEvents(file, &error);
    EXPECT_TRUE(events) << error;
    return events ? *events : std::vector<RecordedAnalyticsEvent>{};
  }
  static std::vector<std::string> Names(const std::vector<RecordedAnalyticsEvent>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.name);
    return names;
  }
  // Checks and enables the way the game does, and waits for it.
  static AnalyticsPrerequisites CheckAndEnable(SqliteAnalytics& client) {
    AnalyticsPrerequisites seen;
    client.CheckPrerequisitesAsync([&](const AnalyticsPrerequisites& r) {
      seen = r;
      client.SetCollectionEnabled(true);
    });
    client.WaitForCheck();
    return seen;
  }
};

// A game that saves nothing (--no-save, or a folder it could not lock) keeps its events
// in memory: they are recorded for the session and no file is made anywhere.
TEST_F(SqliteAnalyticsTest, AnInMemoryStoreRecordsWithoutAFile) {
  const fs::path here = fs::current_path();
  fs::current_path(file.parent_path());
  {
    SqliteAnalytics client(":memory:");
    const AnalyticsPrerequisites check = CheckAndEnable(client);
    EXPECT_EQ(check.status, Status::Available) << check.detail;
    client.LogEvent("tap_hint");
    EXPECT_EQ(client.lostEvents(), 0u) << client.lastError();
  }
  EXPECT_TRUE(fs::is_empty(file.parent_path()));
  fs::current_path(here);
}

TEST_F(SqliteAnalyticsTest, RecordsEveryFormWithItsParametersAcrossLaunches) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  {
    SqliteAnalytics client(file);
    const AnalyticsPrerequisites check = CheckAndEnable(client);
    EXPECT_EQ(check.status, Status::Available) << check.detail;
    client.LogEvent("tap_hint");
    client.LogEvent("score", "count", std::numeric_limits<std::int64_t>::min());
    const AnalyticsParameter end[] = {{"level_name", "12"}, {"success", "true"}};
    client.LogEvent(AnalyticsClient::kEventLevelEnd, end);
    // Integers that look like text and text that looks like an integer keep their kind.
    client.LogEvent("kinds", "n", 42);
    const AnalyticsParameter digits[] = {{"n", "42"}};
    client.LogEvent("kinds", digits);
    EXPECT_EQ(client.lostEvents(), 0u) << client.lastError();
  }
  {
    SqliteAnalytics again(file);  // a second launch appends
    CheckAndEnable(again);
    again.LogEvent("get_hint");
  }
  const auto events = Recorded();
  ASSERT_EQ(Names(events), (std::vector<std::string>{"tap_hint", "score", "level_end", "kinds", "kinds", "get_hint"}));
  EXPECT_TRUE(events[0].parameters.empty());
  EXPECT_EQ(events[1].parameters, (std::vector<Param>{{"count", std::numeric_limits<std::int64_t>::min()}}));
  EXPECT_EQ(events[2].parameters, (std::vector<Param>{{"level_name", "12"s}, {"success", "true"s}}));
  EXPECT_EQ(events[3].parameters, (std::vector<Param>{{"n", std::int64_t{42}}}));
  EXPECT_EQ(events[4].parameters, (std::vector<Param>{{"n", "42"s}}));
  for (size_t i = 1; i < events.size(); ++i) EXPECT_LT(events[i - 1].id, events[i].id);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  for (const auto& e : events) {
    EXPECT_GE(e.loggedAtMs, before);
    EXPECT_LE(e.loggedAtMs, after);
  }
}

TEST_F(SqliteAnalyticsTest, EnablingFromTheWorkerWritesWhatCameBeforeInOrder) {
  SqliteAnalytics client(file);
  client.LogEvent("first");  // before the check has even started
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id completedOn = main;
  std::atomic<bool> enabled{false};
  client.CheckPrerequisitesAsync([&](const AnalyticsPrerequisites&) {
    completedOn = std::this_thread::get_id();
    client.SetCollectionEnabled(true);
    enabled = true;
  });
  // The main thread goes on logging while the worker opens the file and enables
  // collection, and for a while after: every event must land once, in logging order.
  constexpr int kMostBeforeEnabled = static_cast<int>(SqliteAnalytics::kMaxKeptEvents / 2);
  int logged = 0;
  for (int after = 0; after < 200 && logged < kMostBeforeEnabled; ++logged) {
    client.LogEvent("e", "i", logged);
    if (enabled) ++after;
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  client.WaitForCheck();
  client.LogEvent("last");
  EXPECT_NE(completedOn, main);
  EXPECT_EQ(client.keptEvents(), 0u);
  EXPECT_EQ(client.lostEvents(), 0u) << client.lastError();

  const auto events = Recorded();
  ASSERT_EQ(events.size(), static_cast<size_t>(logged) + 2);
  EXPECT_EQ(events.front().name, "first");
  EXPECT_EQ(events.back().name, "last");
  for (int i = 0; i < logged; ++i)
    ASSERT_EQ(events[static_cast<size_t>(i) + 1].parameters, (std::vector<Param>{{"i", std::int64_t{i}}})) << i;
}

// A host that holds the check until its first frame is up: the file is not touched
// meanwhile, and the events logged before are all written once the check is let go.
TEST_F(SqliteAnalyticsTest, AHeldCheckLeavesTheFileAloneAndLosesNothing) {
  SqliteAnalytics client(file);
  client.HoldChecks();
  client.LogEvent("before the check");
  // Held, the check does not run, so its answer comes only after the release: the
  // answer's target lives as long as the test.
  std::optional<AnalyticsPrerequisites> seen;
  client.CheckPrerequisitesAsync([&](const AnalyticsPrerequisites& r) {
    seen = r;
    client.SetCollectionEnabled(true);
  });
  client.WaitForCheck();
  client.LogEvent("while held");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(client.keptEvents(), 2u);
  client.ReleaseChecks();
  client.WaitForCheck();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, Status::Available) << seen->detail;
  client.LogEvent("after");
  EXPECT_EQ(Names(Recorded()), (std::vector<std::string>{"before the check", "while held", "after"}));
  EXPECT_EQ(client.lostEvents(), 0u) << client.lastError();
}

TEST_F(SqliteAnalyticsTest, CollectionStateDecidesWhatIsKept) {
  SqliteAnalytics client(file);
  client.LogEvent("kept");
  client.CheckPrerequisitesAsync(nullptr);
  client.WaitForCheck();
  // Checked but not enabled: still kept, nothing written.
  client.LogEvent("kept too");
  EXPECT_EQ(client.keptEvents(), 2u);
  EXPECT_TRUE(Recorded().empty());
  client.SetCollectionEnabled(true);
  EXPECT_EQ(Names(Recorded()), (std::vector<std::string>{"kept", "kept too"}));
  // Off: later events are ignored, not lost.
  client.SetCollectionEnabled(false);
  client.LogEvent("ignored");
  client.SetCollectionEnabled(true);
  client.LogEvent("on again");
  EXPECT_EQ(Names(Recorded()), (std::vector<std::string>{"kept", "kept too", "on again"}));
  EXPECT_EQ(client.lostEvents(), 0u);
}

TEST_F(SqliteAnalyticsTest, HostileTextIsStoredVerbatim) {
  const std::vector<std::string> texts = {
      "x'); DROP TABLE events; --",
      "\" OR 1=1 --",
      "?1 ?2 :name @p $v",
      "line\nbreak\r\ttab",
      "nul\0inside"s,
      "\xff\xfe not UTF-8 \xc3",
      "caf\xc3\xa9 \xe2\x9c\x93",
      "",
      std::string(100'000, 'q'),
  };
  {
    SqliteAnalytics client(file);
    CheckAndEnable(client);
    for (const std::string& t : texts) {
      const AnalyticsParameter params[] = {{t, t}, {"plain", t}};
      client.LogEvent(t, params);
      client.LogEvent(t, t, 7);
    }
    EXPECT_EQ(client.lostEvents(), 0u) << client.lastError();
  }
  const auto events = Recorded();
  ASSERT_EQ(events.size(), 2 * texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    EXPECT_EQ(events[2 * i].name, t) << i;
    EXPECT_EQ(events[2 * i].parameters, (std::vector<Param>{{t, t}, {"plain", t}})) << i;
    EXPECT_EQ(events[2 * i + 1].name, t) << i;
    EXPECT_EQ(events[2 * i + 1].parameters, (std::vector<Param>{{t, std::int64_t{7}}})) << i;
  }
}

TEST_F(SqliteAnalyticsTest, UnwritablePlaceIsReportedAndEventsAreLost) {
  // A regular file where the folder should be: no permission bits involved, so this
  // holds for a root user too.
  std::ofstream(dir.path() / "blocked") << "not a folder";
  SqliteAnalytics client(dir.path() / "blocked" / "data" / SqliteAnalytics::kFileName);
  client.LogEvent("before");
  const AnalyticsPrerequisites check = CheckAndEnable(client);
  client.LogEvent("after");
  const AnalyticsPrerequisites second = CheckAndEnable(client);  // tries again, fails again

  EXPECT_EQ(check.status, Status::Unavailable);
  EXPECT_NE(check.detail.find("blocked"), std::string::npos) << check.detail;
  EXPECT_EQ(second.status, Status::Unavailable);
  EXPECT_FALSE(client.lastError().empty());
  EXPECT_EQ(client.keptEvents(), 0u);
  EXPECT_EQ(client.lostEvents(), 2u);
  EXPECT_FALSE(ReadRecordedAnalyticsEvents(client.file()));
}

TEST_F(SqliteAnalyticsTest, UnreadableFileIsMovedAsideAndReplaced) {
  const std::string garbage = "this is not a database, but the player may want it back\n";
  std::ofstream(file, std::ios::binary) << garbage;
  {
    SqliteAnalytics client(file);
    client.LogEvent("early");
    const AnalyticsPrerequisites check = CheckAndEnable(client);
    EXPECT_EQ(check.status, Status::Available);
    EXPECT_NE(check.detail.find("moved it aside"), std::string::npos) << check.detail;
    client.LogEvent("late");
    EXPECT_EQ(client.lostEvents(), 0u) << client.lastError();
  }
  EXPECT_EQ(Names(Recorded()), (std::vector<std::string>{"early", "late"}));
  int asides = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("analytics.sqlite.unreadable-")) {
      ++asides;
      EXPECT_EQ(ReadFile(entry.path()), garbage);
    }
  EXPECT_EQ(asides, 1);
}

TEST(ScriptedAnalytics, WritesEachEventAsOneTranscriptLine) {
  std::ostringstream out;
  ScriptedAnalytics client(out);
  bool completed = false;
  client.CheckPrerequisitesAsync([&](const AnalyticsPrerequisites& r) {
    completed = r.status == Status::Available;
    client.SetCollectionEnabled(true);
  });
  EXPECT_TRUE(completed);  // at once, inside the call
  EXPECT_TRUE(client.collectionEnabled());
  client.LogEvent("plain");
  client.LogEvent("count", "n", -3);
  const AnalyticsParameter odd[] = {{"q\"uote", "line\nbreak"}, {"q\"uote", "\xff"}, {"e", ""}};
  client.LogEvent("odd", odd);
  EXPECT_EQ(out.str(),
            "event: plain {}\n"
            "event: count {\"n\":-3}\n"
            "event: odd {\"q\\\"uote\":\"line\\nbreak\",\"q\\\"uote\":\"\xef\xbf\xbd\",\"e\":\"\"}\n");
}

// AnalyticsManager inside the real main scene, through the scripted twin.
struct AnalyticsInGame : testing_support::RunningGame {
  AnalyticsManager& analytics() { return *AnalyticsManager::instance(); }
};

TEST_F(AnalyticsInGame, StartEnablesCollection) {
  auto* client = dynamic_cast<ScriptedAnalytics*>(runner.scene().analytics());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->collectionEnabled());
}

TEST_F(AnalyticsInGame, EachSendFormMakesItsEvent) {
  analytics().AddEvent("tap_hint");
  analytics().AddEvent("tap_hint", "times", 3);
  analytics().AddEventEndLevel(1);
  analytics().AddEventEndLevel(1101);
  analytics().AddEventBuy("get_Head", "Head_002");
  EXPECT_EQ(transcript.str(),
            "event: tap_hint {}\n"
            "event: tap_hint {\"times\":3}\n"
            "event: level_end {\"level_name\":\"1\",\"success\":\"true\"}\n"
            "event: level_end {\"level_name\":\"1101\",\"success\":\"true\"}\n"
            "event: get_Head {\"name\":\"Head_002\"}\n");
}

TEST(AnalyticsManagerWithoutClient, DropsEventsQuietly) {
  std::ostringstream out;
  TranscriptConsole console{out};
  MemoryPreferenceStore prefs;
  ManualLocalClock clock{LocalDateTime{2026, 1, 20, 14, 5, 9, 0}};
  Scene scene{SceneServices{&console, &prefs, &clock, nullptr, {}}};
  AnalyticsManager& manager = scene.CreateObject("AnalyticsManager").AddComponent<AnalyticsManager>();
  scene.RunStarts();
  manager.AddEvent("tap_hint");
  manager.AddEvent("tap_hint", "times", 1);
  manager.AddEventEndLevel(1);
  manager.AddEventBuy("get_Head", "Head_002");
  EXPECT_EQ(out.str(), "");
}

// A run with a data directory leaves the events of a played level in its analytics file.
TEST(AnalyticsWithDataDir, PlayedLevelIsRecordedInTheFile) {
  ScratchDir dir{"qm_analytics"};
  {
    std::ostringstream transcript;
    ScenarioRunner runner{transcript, ScenarioOptions{dir.path()}};
    for (const char* line : {"tap TapPlay", "tap TapRewardedAds", "solve", "tap TapNextLevel"}) {
      std::string error;
      ASSERT_TRUE(runner.Execute(line, &error)) << line << ": " << error;
    }
  }
  std::string error;
  const auto events = ReadRecordedAnalyticsEvents(dir.path() / SqliteAnalytics::kFileName, &error);
  ASSERT_TRUE(events) << error;
  // Other events may come between (the ads' own); these two come in this order.
  const auto tap = std::find_if(events->begin(), events->end(),
                                [](const auto& e) { return e.name == "tap_ShowRewardedVideo"; });
  const auto end = std::find_if(tap, events->end(), [](const auto& e) { return e.name == "level_end"; });
  ASSERT_NE(end, events->end());
  EXPECT_EQ(end->parameters, (std::vector<Param>{{"level_name", "1"s}, {"success", "true"s}}));
}

}  // namespace
}  // namespace qm
