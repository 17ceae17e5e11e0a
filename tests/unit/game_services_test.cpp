// The game services: hostile cloud copies, the local client's cloud file shared by two
// devices, and two real game processes on one cloud file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/core/game_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "backends/headless/scripted_game_services.hpp"
#include "game/clients/sqlite_game_services.hpp"
#include "game/services/game_services_ids.hpp"
#include "game/services/game_services_manager.hpp"
#include "tests/support/running_game.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

using ::testing::HasSubstr;
using testing_support::ScratchDir;

std::string Record(int level, int coins, const std::string& head = "Head_007") {
  return "{\"currentLevel\":" + std::to_string(level) + ",\"coins\":" + std::to_string(coins) +
         ",\"currentHead\":\"" + head + "\",\"purchasedHeads\":[\"" + head +
         "\"],\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
         "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}";
}
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- Hostile cloud copies, read after a sign-in by a player at level 3 with 40 coins.

struct HostileCase {
  enum Outcome {
    Ignored,  // the player keeps level 3 and 40 coins
    Taken,    // a record ahead of the player, taken with the load's corrections
    Sound,    // either, as long as what the player has is possible progress
  };
  const char* name;
  std::string copy;
  Outcome outcome;
};

std::vector<HostileCase> HostileCases() {
  const std::string good = Record(40, 5);
  std::string nested = "{\"currentLevel\":40,\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
  std::string nul = good;
  nul[5] = '\0';
  return {
      {"NotAscii", "{\"currentLevel\":40,\"coins\":5,\"currentHead\":\"Head_\xc3\xa9\"}", HostileCase::Ignored},
      {"NulByte", nul, HostileCase::Ignored},
      {"Truncated", good.substr(0, good.size() / 2), HostileCase::Ignored},
      {"Huge", std::string(GameServicesManager::kMaxCloudBytes, ' ') + good, HostileCase::Ignored},
      {"DeeplyNested", nested, HostileCase::Sound},
      // Any value of the wrong kind: the copy is not taken over the local progress at all.
      {"WrongTypes", "{\"currentLevel\":40,\"coins\":{\"a\":1},\"purchasedHeads\":7}", HostileCase::Ignored},
      {"CoinsAsTextHeadAsNumber",
       "{\"currentLevel\":40,\"coins\":\"5000\",\"currentHead\":7,\"purchasedHeads\":{\"Head_007\":1}}",
       HostileCase::Ignored},
      {"OneListEntryNotAnIdentifier", "{\"currentLevel\":40,\"coins\":5,\"purchasedHeads\":[\"Head_007\",3]}",
       HostileCase::Ignored},
      {"NotAnObject", "[40,5]", HostileCase::Ignored},
      {"NegativeCoins", Record(40, -500), HostileCase::Taken},
      {"NoCosmetics", "{\"currentLevel\":40,\"coins\":5,\"currentHead\":\"\",\"purchasedHeads\":[]}", HostileCase::Taken},
  };
}

class HostileCloudCopy : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCloudCopy, IsIgnoredOrTakenWithTheLoadsCorrections) {
  std::ostringstream transcript;
  ScenarioRunner runner(transcript);
  std::string error;
  ASSERT_TRUE(runner.Execute("prefs data " + Record(3, 40), &error)) << error;
  ASSERT_TRUE(runner.Execute("services signin fail", &error)) << error;
  ASSERT_TRUE(runner.Execute("start", &error)) << error;
  auto* client = dynamic_cast<ScriptedGameServices*>(runner.scene().gameServices());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->SetCloud(AsBytes(GetParam().copy)));
  for (const char* line : {"services signin ok", "reload", "frames 5"})
    ASSERT_TRUE(runner.Execute(line, &error)) << line << ": " << error;
  ASSERT_THAT(transcript.str(), HasSubstr("LoadGame cloud Success"));  // the read did happen
  const GameManager& game = *GameManager::instance();
  EXPECT_GE(game.currentLevel, 1);
  EXPECT_GE(game.coins, 0);
  EXPECT_THAT(game.purchasedHeads, ::testing::Contains(game.currentHead));
  EXPECT_FALSE(game.currentLineColor.empty());
  EXPECT_FALSE(game.currentBackground.empty());
  if (GetParam().outcome == HostileCase::Taken) {
    EXPECT_EQ(game.currentLevel, 40);
    EXPECT_EQ(game.currentHead, SaveLoadManager::kDefaultHead);
  } else if (GetParam().outcome == HostileCase::Ignored) {
    EXPECT_EQ(game.currentLevel, 3);
    EXPECT_EQ(game.coins, 40);
    EXPECT_EQ(game.currentHead, "Head_007");
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, HostileCloudCopy, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A conflicting copy that cannot be read loses to any readable one.
TEST(CloudConflict, AnUnreadableCopyLosesToAReadableOne) {
  std::ostringstream transcript;
  ScenarioRunner runner(transcript);
  std::string error;
  ASSERT_TRUE(runner.Execute("start", &error)) << error;
  auto* client = dynamic_cast<ScriptedGameServices*>(runner.scene().gameServices());
  ASSERT_TRUE(client->SetConflict(AsBytes("\xff\xfe{\"currentLevel\":900}"), AsBytes(Record(2, 10))));
  for (const char* line : {"reload", "frames 5"}) ASSERT_TRUE(runner.Execute(line, &error)) << error;
  EXPECT_THAT(transcript.str(), HasSubstr("services: ChooseSavedGame data v0 unmerged"));
  EXPECT_EQ(AsText(client->StoredCopy("data").value_or(Bytes{})), Record(2, 10));
}

// --- The local client: two devices on one cloud file, in one process.

struct Device {
  explicit Device(const std::filesystem::path& file, const std::string& name, const std::string& account = "Player") {
    SqliteGameServices::Options options;
    options.file = file;
    options.device = name;
    options.account = account;
    GameServicesIds ids = GameServicesIds::FromSettings(Settings{});
    options.achievements = ids.ConsoleDefinitions();
    options.leaderboardId = ids.leaderboard_player_level;
    client = std::make_unique<SqliteGameServices>(options);
    client->Authenticate(nullptr);
    client->DispatchCompletions();
  }
  SavedGame Open(std::function<void(std::shared_ptr<ConflictResolver>, const std::optional<Bytes>&,
                                    const std::optional<Bytes>&)> onConflict = nullptr) {
    SavedGame opened;
    bool done = false;
    client->OpenWithManualConflictResolution(
        "data", DataSource::ReadCacheOrNetwork, true,
        [&](std::shared_ptr<ConflictResolver> r, const SavedGame& original, const std::optional<Bytes>& a,
            const SavedGame& unmerged, const std::optional<Bytes>& b) {
          EXPECT_EQ(original.copy, "original");
          EXPECT_EQ(unmerged.copy, "unmerged");
          if (onConflict)
            onConflict(r, a, b);
          else
            ADD_FAILURE() << "unexpected conflict";
          conflictChoices[r.get()] = {original, unmerged};
        },
        [&](ServicesStatus status, const SavedGame& game) {
          EXPECT_EQ(status, ServicesStatus::Success);
          opened = game;
          done = true;
        });
    for (int i = 0; i < 3 && !done; ++i) client->DispatchCompletions();
    EXPECT_TRUE(done);
    return opened;
  }
  ServicesStatus Commit(const SavedGame& game, const std::string& text) {
    ServicesStatus result = ServicesStatus::Timeout;
    client->CommitUpdate(game, {}, AsBytes(text), [&](ServicesStatus status, const SavedGame&) { result = status; });
    client->DispatchCompletions();
    return result;
  }
  std::unique_ptr<SqliteGameServices> client;
  std::map<ConflictResolver*, std::pair<SavedGame, SavedGame>> conflictChoices;
};

// Two devices on one cloud file.
struct TwoDevices {
  ScratchDir dir{"qm_services"};
  std::filesystem::path file = dir.path() / "cloud.sqlite";
  Device phone{file, "phone"};
  Device tablet{file, "tablet"};
  // Where a conflict begins: the phone opens, then the tablet writes record over the
  // version the phone read, so a commit on the handle returned is based on a stale copy.
  SavedGame StaleOnPhone(const std::string& record) {
    const SavedGame stale = phone.Open();
    EXPECT_EQ(tablet.Commit(tablet.Open(), record), ServicesStatus::Success);
    return stale;
  }
};

TEST(LocalCloudFile, AWriteBasedOnAnOlderVersionIsAConflictSettledByTheChosenCopy) {
  ScratchDir dir("qm_services");
  const auto file = dir.path() / "shared" / "cloud.sqlite";
  Device a(file, "phone"), b(file, "tablet");
  const SavedGame fromA = a.Open();
  const SavedGame fromB = b.Open();
  EXPECT_EQ(b.Commit(fromB, Record(5, 100)), ServicesStatus::Success);
  EXPECT_NE(a.Commit(fromA, Record(6, 10)), ServicesStatus::Success);
  EXPECT_EQ(AsText(*b.client->StoredCopy("data")), Record(5, 100)) << "the stale write must not land";

  std::optional<Bytes> seenOriginal, seenUnmerged;
  const SavedGame settled = a.Open([&](std::shared_ptr<ConflictResolver> r, const std::optional<Bytes>& original,
                                       const std::optional<Bytes>& unmerged) {
    seenOriginal = original;
    seenUnmerged = unmerged;
    r->ChooseSavedGame(SavedGame{"data", 0, "unmerged"});
  });
  EXPECT_EQ(AsText(seenOriginal.value_or(Bytes{})), Record(5, 100));
  EXPECT_EQ(AsText(seenUnmerged.value_or(Bytes{})), Record(6, 10));
  EXPECT_EQ(AsText(*b.client->StoredCopy("data")), Record(6, 10));
  // Settled once: the next open is plain, and a commit on it lands.
  EXPECT_EQ(a.Commit(a.Open(), Record(7, 0)), ServicesStatus::Success);
  EXPECT_GT(settled.version, fromB.version);
}

TEST(LocalCloudFile, ChoosingTheOriginalKeepsTheStoredCopy) {
  TwoDevices d;
  const SavedGame stale = d.StaleOnPhone(Record(9, 1));
  Device& a = d.phone;
  a.Commit(stale, Record(2, 1));
  a.Open([](std::shared_ptr<ConflictResolver> r, const auto&, const auto&) {
    r->ChooseSavedGame(SavedGame{"data", 0, "original"});
  });
  EXPECT_EQ(AsText(*a.client->StoredCopy("data")), Record(9, 1));
}

// The copies of a conflict are handed over, and another device writes before the choice:
// the choice was made on a copy that is gone, so nothing is settled, and the next open
// reports the conflict again with the copy stored now.
TEST(LocalCloudFile, AConflictSettledAfterAnotherWriteIsReportedAgain) {
  TwoDevices d;
  const SavedGame stale = d.StaleOnPhone(Record(5, 0));
  Device &a = d.phone, &b = d.tablet;
  ASSERT_NE(a.Commit(stale, Record(3, 0)), ServicesStatus::Success);
  ServicesStatus opened = ServicesStatus::Success;
  a.client->OpenWithManualConflictResolution(
      "data", DataSource::ReadCacheOrNetwork, true,
      [&](std::shared_ptr<ConflictResolver> r, const SavedGame&, const std::optional<Bytes>&, const SavedGame&,
          const std::optional<Bytes>&) {
        ASSERT_EQ(b.Commit(b.Open(), Record(9, 0)), ServicesStatus::Success);
        r->ChooseSavedGame(SavedGame{"data", 0, "original"});
      },
      [&](ServicesStatus status, const SavedGame&) { opened = status; });
  for (int i = 0; i < 3; ++i) a.client->DispatchCompletions();
  EXPECT_NE(opened, ServicesStatus::Success);
  std::optional<Bytes> original;
  a.Open([&](std::shared_ptr<ConflictResolver> r, const std::optional<Bytes>& o, const std::optional<Bytes>&) {
    original = o;
    r->ChooseSavedGame(SavedGame{"data", 0, "original"});
  });
  EXPECT_EQ(AsText(original.value_or(Bytes{})), Record(9, 0));
  EXPECT_EQ(AsText(*a.client->StoredCopy("data")), Record(9, 0));
}

TEST(LocalCloudFile, SavesOfOneDeviceInFlightTogetherGoOnTop) {
  ScratchDir dir("qm_services");
  Device a(dir.path() / "cloud.sqlite", "phone");
  const SavedGame first = a.Open();
  const SavedGame second = a.Open();
  EXPECT_EQ(a.Commit(first, Record(2, 0)), ServicesStatus::Success);
  EXPECT_EQ(a.Commit(second, Record(3, 0)), ServicesStatus::Success);
  EXPECT_EQ(AsText(*a.client->StoredCopy("data")), Record(3, 0));
}

// A host that shows its first frame before the cloud file is opened: what the game asks
// of the file meanwhile (the sign-in's read, a save) waits for it and lands, in the order
// asked, whether the file is then opened on a thread of its own or the app leaves first.
TEST(LocalCloudFile, CallsMadeBeforeTheFileIsOpenedWaitForItAndLand) {
  enum class Then { OpenOnItsOwnThread, OpenOnThisThread, OpenInSteps, OpenInStepsThenAsk, LeaveAtOnce };
  for (const Then then : {Then::OpenOnItsOwnThread, Then::OpenOnThisThread, Then::OpenInSteps,
                          Then::OpenInStepsThenAsk, Then::LeaveAtOnce}) {
    SCOPED_TRACE(static_cast<int>(then));
    ScratchDir dir("qm_services");
    const auto file = dir.path() / "cloud.sqlite";
    SqliteGameServices::Options options;
    options.file = file;
    options.deviceFile = dir.path() / "cloud-device.sqlite";
    options.openWhenAsked = true;
    int reports = 0;
    options.whenOpened = [&] { ++reports; };
    SqliteGameServices client(options);
    client.Initialize({});
    std::vector<std::string> order;
    client.Authenticate([&](bool ok) { order.push_back(ok ? "signed in" : "sign-in failed"); });
    client.DispatchCompletions();
    ASSERT_TRUE(client.IsAuthenticated());
    client.OpenWithManualConflictResolution(
        "data", DataSource::ReadCacheOrNetwork, true, nullptr, [&](ServicesStatus status, const SavedGame& game) {
          order.push_back(std::string("opened ") + std::string(ServicesStatusName(status)));
          client.CommitUpdate(game, {}, AsBytes(Record(4, 20)), [&](ServicesStatus written, const SavedGame&) {
            order.push_back(std::string("written ") + std::string(ServicesStatusName(written)));
          });
        });
    client.ReportScore(4, "board", [&](bool ok) { order.push_back(ok ? "scored" : "score failed"); });
    for (int i = 0; i < 3; ++i) client.DispatchCompletions();
    EXPECT_EQ(order, std::vector<std::string>{"signed in"}) << "nothing of the file is answered before it is open";
    EXPECT_TRUE(client.HasPendingCompletions());
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file is not touched before it is asked for";
    EXPECT_EQ(reports, 0);
    switch (then) {
      case Then::OpenOnItsOwnThread:
      case Then::OpenOnThisThread:
        client.BeginOpening(then == Then::OpenOnItsOwnThread);
        for (int i = 0; i < 2000 && client.HasPendingCompletions(); ++i) {
          client.DispatchCompletions();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        break;
      case Then::OpenInSteps: {
        int steps = 1;
        while (client.OpenNextStep()) {
          ++steps;
          client.DispatchCompletions();
        }
        EXPECT_GE(steps, 8) << "the file, each statement of its set-up, the device's file and the waiting calls";
        EXPECT_FALSE(client.OpenNextStep()) << "nothing left once open";
        for (int i = 0; i < 3; ++i) client.DispatchCompletions();
        break;
      }
      case Then::OpenInStepsThenAsk:
        // A question needing the file at once, halfway through the set-up, finishes it.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.OpenNextStep());
        EXPECT_EQ(order, std::vector<std::string>{"signed in"});
        client.StoredCopy("data");
        EXPECT_FALSE(client.OpenNextStep());
        for (int i = 0; i < 3; ++i) client.DispatchCompletions();
        break;
      case Then::LeaveAtOnce:
        client.BeginLeaving(std::chrono::milliseconds(1000));
        client.FinishPending(std::chrono::milliseconds(1000));
        break;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"signed in", "opened success", "scored", "written success"}));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(client.lastError(), "");
    ASSERT_TRUE(client.StoredCopy("data").has_value());
    EXPECT_EQ(AsText(*client.StoredCopy("data")), Record(4, 20));
  }
}

// A stepped opening cut short (the tab closed halfway through the new file's set-up)
// leaves a file the next opening finishes: the same layout, one cloud id, saves that land.
TEST(LocalCloudFile, ASetUpCutShortIsFinishedByTheNextOpening) {
  ScratchDir dir("qm_services");
  SqliteGameServices::Options options;
  options.file = dir.path() / "cloud.sqlite";
  options.deviceFile = dir.path() / "cloud-device.sqlite";
  options.openWhenAsked = true;
  {
    SqliteGameServices cut(options);
    cut.Initialize({});
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(cut.OpenNextStep());
  }
  ASSERT_TRUE(std::filesystem::exists(options.file));
  Device again(options.file, "phone");
  EXPECT_EQ(again.Commit(again.Open(), Record(2, 5)), ServicesStatus::Success) << again.client->lastError();
  EXPECT_EQ(AsText(*again.client->StoredCopy("data")), Record(2, 5));
  EXPECT_EQ(again.client->lastError(), "");
}

TEST(LocalCloudFile, AFileThatIsNoDatabaseFailsEveryOpenAndIsLeftAlone) {
  ScratchDir dir("qm_services");
  const auto file = dir.path() / "cloud.sqlite";
  { std::ofstream(file) << "not a database, someone else's file"; }
  Device a(file, "phone");
  ServicesStatus status = ServicesStatus::Success;
  a.client->OpenWithManualConflictResolution("data", DataSource::ReadCacheOrNetwork, true, nullptr,
                                             [&](ServicesStatus s, const SavedGame&) { status = s; });
  a.client->DispatchCompletions();
  EXPECT_EQ(status, ServicesStatus::InternalError);
  EXPECT_FALSE(a.client->lastError().empty());
  EXPECT_EQ(testing_support::ReadFile(file), "not a database, someone else's file");
}

// Something else wrote a copy far larger than any saved game into the shared file: a read
// of it fails rather than loading it, a conflict passes it as no data (so this device's
// copy wins), and the next write replaces it.
TEST(LocalCloudFile, AStoredCopyLargerThanAnySavedGameIsNeverLoaded) {
  TwoDevices d;
  const SavedGame stale = d.StaleOnPhone(Record(5, 0));
  const std::filesystem::path& file = d.file;
  Device &phone = d.phone, &tablet = d.tablet;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE saved_games SET data = zeroblob(2 * 1024 * 1024)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ServicesStatus read = ServicesStatus::Success;
  Bytes got = AsBytes("untouched");
  tablet.client->ReadBinaryData(tablet.Open(), [&](ServicesStatus s, const Bytes& b) {
    read = s;
    got = b;
  });
  tablet.client->DispatchCompletions();
  EXPECT_NE(read, ServicesStatus::Success);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(tablet.client->StoredCopy("data"));

  phone.Commit(stale, Record(3, 0));  // based on a version the tablet overwrote
  std::optional<Bytes> original = AsBytes("unset");
  phone.Open([&](std::shared_ptr<ConflictResolver> r, const std::optional<Bytes>& a, const std::optional<Bytes>&) {
    original = a;
    r->ChooseSavedGame(SavedGame{"data", 0, "unmerged"});
  });
  EXPECT_FALSE(original);
  EXPECT_EQ(AsText(phone.client->StoredCopy("data").value_or(Bytes{})), Record(3, 0));
}

void Sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A version no run of writes reaches (something else wrote the shared file) is a damaged
// copy: never read, no data in a conflict, and the next write replaces it and counts on
// from there without overflowing.
TEST(LocalCloudFile, AnImpossibleVersionIsADamagedCopyThatTheNextWriteReplaces) {
  for (const char* version : {"9223372036854775807", "-3"}) {
    SCOPED_TRACE(version);
    ScratchDir dir("qm_services");
    const auto file = dir.path() / "cloud.sqlite";
    Device phone(file, "phone"), tablet(file, "tablet");
    ASSERT_EQ(tablet.Commit(tablet.Open(), Record(5, 0)), ServicesStatus::Success);
    const SavedGame stale = phone.Open();
    Sql(file, std::string("UPDATE saved_games SET version = ") + version);
    ServicesStatus read = ServicesStatus::Success;
    tablet.client->ReadBinaryData(tablet.Open(), [&](ServicesStatus s, const Bytes&) { read = s; });
    tablet.client->DispatchCompletions();
    EXPECT_NE(read, ServicesStatus::Success);

    ASSERT_EQ(tablet.Commit(tablet.Open(), Record(6, 0)), ServicesStatus::Success);
    EXPECT_EQ(AsText(tablet.client->StoredCopy("data").value_or(Bytes{})), Record(6, 0));
    const SavedGame next = tablet.Open();
    EXPECT_GE(next.version, 1);
    ASSERT_EQ(tablet.Commit(next, Record(7, 0)), ServicesStatus::Success);
    // The phone's write from before the damage meets the tablet's later ones as a conflict.
    EXPECT_NE(phone.Commit(stale, Record(2, 0)), ServicesStatus::Success);
    phone.Open([](std::shared_ptr<ConflictResolver> r, const auto&, const auto&) {
      r->ChooseSavedGame(SavedGame{"data", 0, "original"});
    });
    EXPECT_EQ(AsText(phone.client->StoredCopy("data").value_or(Bytes{})), Record(7, 0));
  }
}

TEST(LocalCloudFile, AchievementsStepToTheirTotalAndScoresKeepEachAccountsBest) {
  ScratchDir dir("qm_services");
  const auto file = dir.path() / "cloud.sqlite";
  Device me(file, "phone", "Ann"), other(file, "laptop", "Bob");
  bool accepted = true;
  me.client->AchievementStates();  // the file is open, its set-up written
  const std::int64_t atStart = me.client->changes();
  for (int i = 0; i < 7; ++i) {
    me.client->IncrementAchievement("achievement_5_hints", 1, nullptr);
    me.client->IncrementAchievement("achievement_25_hints", 1, nullptr);
  }
  // The web page copies the file to the browser's storage whenever this count grows.
  const std::int64_t afterSteps = me.client->changes();
  EXPECT_EQ(afterSteps - atStart, 14);
  me.client->IncrementAchievement("no_such_achievement", 1, [&](bool ok) { accepted = ok; });
  EXPECT_EQ(me.client->changes(), afterSteps);
  me.client->ReportProgress("achievement_10_levels", 100, nullptr);
  me.client->ReportScore(12, "leaderboard_player_level", nullptr);
  me.client->ReportScore(8, "leaderboard_player_level", nullptr);
  other.client->ReportScore(30, "leaderboard_player_level", nullptr);
  me.client->DispatchCompletions();
  EXPECT_FALSE(accepted);
  std::map<std::string, std::pair<bool, int>> states;
  for (const auto& s : me.client->AchievementStates()) states[s.id] = {s.unlocked, s.steps};
  EXPECT_EQ(states["achievement_5_hints"], std::make_pair(true, 5));
  EXPECT_EQ(states["achievement_10_levels"], std::make_pair(true, 0));
  EXPECT_EQ(me.client->BestScore("leaderboard_player_level"), 12);

  me.client->ShowLeaderboardUI();
  const auto board = me.client->Screen();
  ASSERT_TRUE(board);
  ASSERT_EQ(board->rows.size(), 2u);
  EXPECT_EQ(board->rows[0].title, "#1 Bob");
  EXPECT_EQ(board->rows[1].title, "#2 Ann");
  EXPECT_TRUE(board->rows[1].highlighted);
  me.client->ShowAchievementsUI();
  const auto achievements = me.client->Screen();
  ASSERT_TRUE(achievements);
  const auto hints = std::find_if(achievements->rows.begin(), achievements->rows.end(),
                                  [](const auto& r) { return r.title == "25 hints bought"; });
  ASSERT_NE(hints, achievements->rows.end());
  EXPECT_EQ(hints->detail, "7 / 25");
  me.client->CloseScreen();
  EXPECT_FALSE(me.client->Screen());
}

// --- Two real game processes on one cloud file.

// A game process replaying a script fed line by line, so a test can interleave two.
class GameProcess {
 public:
  explicit GameProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    // Close-on-exec, so that a second game started meanwhile holds no end of this one's pipes.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = ::fdopen(in[1], "w");
    out_ = ::fdopen(out[0], "r");
  }
  ~GameProcess() {
    if (in_) std::fclose(in_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  // Sends the lines, then waits until the game has run them (a dump marks the point).
  std::string Run(const std::vector<std::string>& lines) {
    Send(lines);
    return Await();
  }
  // Run in two halves, so that two games can be given their scripts and play at once.
  void Send(const std::vector<std::string>& lines) {
    for (const auto& line : lines) std::fprintf(in_, "%s\n", line.c_str());
    std::fprintf(in_, "dump currentLevel\n");
    std::fflush(in_);
  }
  std::string Await() {
    std::string taken;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, out_)) {
      taken += buffer;
      if (std::string_view(buffer).starts_with("state ")) break;
    }
    transcript_ += taken;
    return taken;
  }
  // Closes the script, after its last lines, and waits for the exit status.
  int Finish(const std::vector<std::string>& last = {}) {
    for (const auto& line : last) std::fprintf(in_, "%s\n", line.c_str());
    std::fclose(in_);
    in_ = nullptr;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, out_)) transcript_ += buffer;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& transcript() const { return transcript_; }

 private:
  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::string transcript_;
};

GameProcess Game(const std::filesystem::path& data, const std::filesystem::path& cloud) {
  return GameProcess({QM_BINARY, "--headless", "--script", "-", "--data-dir", data.string(), "--cloud", cloud.string()});
}

TEST(TwoGames, WritesInAConflictingOrderReachTheRuleWithBothCopiesAndItsChoiceIsStored) {
  ScratchDir dir("qm_services");
  const auto cloud = dir.path() / "sync" / "cloud.sqlite";
  GameProcess phone = Game(dir.path() / "phone", cloud);
  // The phone wins level 1 (cloud: level 2, 30 coins), buys a hint on level 2 and wins it;
  // its save opens the cloud copy and is held there.
  phone.Run({"start", "frames 4", "tap TapPlay", "solve", "tap TapNextLevel", "frames 4", "tap TapHint", "solve",
             "services hold", "tap TapNextLevel"});
  // Meanwhile the tablet takes the cloud's level 2 (with the hint paid: 5 coins), earns 40
  // from a video, wins it, and saves level 3 with 75 coins.
  {
    GameProcess tablet = Game(dir.path() / "tablet", cloud);
    const std::string seen = tablet.Run({"start", "frames 4", "tap TapPlay", "tap TapRewardedAds", "frames 4",
                                         "solve", "tap TapNextLevel", "frames 4"});
    EXPECT_THAT(seen, HasSubstr("LoadGame cloud Success 2"));
    EXPECT_THAT(seen, HasSubstr("SaveGame cloud Success"));
    ASSERT_EQ(tablet.Finish(), 0);
  }
  // The phone's held write, based on the version it opened, lands after the tablet's.
  const std::string late = phone.Run({"services release", "frames 4"});
  EXPECT_THAT(late, HasSubstr("services: CommitUpdate -> internal-error"));
  // The next open reports the conflict: level 3 both, the phone's copy has fewer coins.
  const std::string phoneCopy = Record(3, 35), tabletCopy = Record(3, 75);
  const std::string settled = phone.Run({"reload", "frames 6", "dump cloud"});
  EXPECT_THAT(settled, HasSubstr("services: conflict original=" + tabletCopy + " unmerged=" + phoneCopy));
  EXPECT_THAT(settled, HasSubstr("unmerged\n"));
  ASSERT_EQ(phone.Finish(), 0);

  Device reader(cloud, "reader");
  EXPECT_EQ(AsText(reader.client->StoredCopy("data").value_or(Bytes{})), phoneCopy);
}

TEST(TwoGames, ProgressMadeInOneArrivesInTheOtherAfterARestart) {
  ScratchDir dir("qm_services");
  const auto cloud = dir.path() / "cloud.sqlite";
  auto run = [&](const char* device, const std::vector<std::string>& lines) {
    GameProcess game = Game(dir.path() / device, cloud);
    const std::string out = game.Run(lines);
    EXPECT_EQ(game.Finish(), 0);
    return out;
  };
  EXPECT_THAT(run("tablet", {"start", "frames 4"}), HasSubstr("state {\"currentLevel\":1}"));
  run("phone", {"start", "frames 4", "tap TapPlay", "solve", "tap TapNextLevel", "solve", "tap TapNextLevel",
                "frames 4"});
  const std::string later = run("tablet", {"start", "frames 4"});
  EXPECT_THAT(later, HasSubstr("LoadGame cloud Success 3"));
  EXPECT_THAT(later, HasSubstr("state {\"currentLevel\":3}"));
}

std::vector<std::string> Wins(int levels) {
  std::vector<std::string> lines;
  for (int i = 0; i < levels; ++i) {
    lines.push_back("solve");
    lines.push_back("tap TapNextLevel");
    lines.push_back("frames 2");
  }
  return lines;
}

int LevelOf(const std::string& text) {
  const size_t at = text.rfind("\"currentLevel\":");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 15);
}

int CloudLevel(const std::filesystem::path& cloud) {
  Device reader(cloud, "reader");
  return LevelOf(AsText(reader.client->StoredCopy("data").value_or(Bytes{})));
}

// Each write the cloud refused as based on an older version must reach the conflict rule
// at a later open of the same device; returns how many conflicts the device reported.
int ConflictsReportedAfterEveryRefusal(const std::string& transcript, const char* device) {
  std::istringstream lines(transcript);
  std::string line;
  bool waiting = false;
  int conflicts = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with("services: CommitUpdate -> internal-error")) waiting = true;
    if (line.starts_with("services: conflict ")) {
      waiting = false;
      ++conflicts;
    }
  }
  EXPECT_FALSE(waiting) << device << ": a refused write never reached the conflict rule";
  return conflicts;
}

// A cloud file that cannot be used is said on the services card, and coming back from the
// background tries it again: the synced folder may be back by then.
TEST(TwoGames, ACloudFileThatCannotBeUsedIsSaidOnTheCardAndTriedAgainOnComingBack) {
  ScratchDir dir("qm_services");
  const auto cloud = dir.path() / "cloud.sqlite";
  { std::ofstream(cloud) << "not a database yet"; }
  GameProcess game = Game(dir.path() / "phone", cloud);
  const std::string before = game.Run({"start", "frames 4", "tap TapPlay", "solve", "tap TapNextLevel", "frames 4",
                                       "app background"});
  EXPECT_THAT(before, ::testing::Not(HasSubstr("services: ReadBinaryData -> success")));
  std::filesystem::remove(cloud);
  const std::string after = game.Run({"app foreground", "frames 6", "tap TapPlay", "solve", "tap TapNextLevel", "frames 4"});
  ASSERT_EQ(game.Finish(), 0);
  EXPECT_THAT(after, HasSubstr("services: ReadBinaryData -> success"));
  EXPECT_THAT(after, HasSubstr("services: CommitUpdate -> success"));
  EXPECT_EQ(CloudLevel(cloud), 3);
}

TEST(LocalCloudFile, TheCardSaysProgressStaysOnTheDeviceWhileTheFileCannotBeUsed) {
  ScratchDir dir("qm_services");
  const auto file = dir.path() / "cloud.sqlite";
  { std::ofstream(file) << "not a database"; }
  Device phone(file, "phone");
  phone.client->ShowAchievementsUI();
  EXPECT_EQ(phone.client->Screen().value_or(ServicesScreen{}).subtitle, SqliteGameServices::kLocalOnlyText);
  EXPECT_FALSE(phone.client->SavedGamesAvailable());
  std::filesystem::remove(file);
  phone.client->Authenticate(nullptr);
  phone.client->DispatchCompletions();
  EXPECT_TRUE(phone.client->SavedGamesAvailable());
  EXPECT_EQ(phone.client->Screen().value_or(ServicesScreen{}).subtitle, "Player");
}

// Leaving the app runs no more frames: the save it makes on the way out, and any call still
// in flight, must reach the cloud before it goes.
TEST(TwoGames, TheSaveMadeOnLeavingReachesTheCloud) {
  for (const char* leave : {"app quit", "app background"}) {
    SCOPED_TRACE(leave);
    ScratchDir dir("qm_services");
    const auto cloud = dir.path() / "cloud.sqlite";
    GameProcess game = Game(dir.path() / "phone", cloud);
    // Level 2 with 30 coins is saved to the cloud; a hint then spends 25 of them.
    const std::string local = game.Run({"start", "frames 4", "tap TapPlay", "solve", "tap TapNextLevel", "frames 4",
                                        "tap TapHint", "dump coins"});
    EXPECT_THAT(local, HasSubstr("state {\"coins\":5}"));
    // The game's last line: nothing runs after it.
    ASSERT_EQ(game.Finish({leave}), 0);
    Device reader(cloud, "reader");
    EXPECT_THAT(AsText(reader.client->StoredCopy("data").value_or(Bytes{})), HasSubstr("\"currentLevel\":2,\"coins\":5,"));
  }
}

// A device that read the cloud long ago and is still running wins a level below the
// progress another device has saved since: its write must not set the cloud back, and its
// next open reports both copies. Played in both orders: the stale device ending below
// the other, and going on past it.
TEST(TwoGames, AStaleDeviceNeverSetsTheCloudBackAndItsWriteReachesTheRule) {
  struct Order {
    const char* name;
    int aheadWins, staleWins;
  };
  for (const Order order : {Order{"stale device ends below", 3, 1}, Order{"stale device goes past", 2, 4}}) {
    SCOPED_TRACE(order.name);
    ScratchDir dir("qm_services");
    const auto cloud = dir.path() / "cloud.sqlite";
    GameProcess tablet = Game(dir.path() / "tablet", cloud);
    tablet.Run({"start", "frames 4", "tap TapPlay"});
    {
      GameProcess phone = Game(dir.path() / "phone", cloud);
      auto lines = Wins(order.aheadWins);
      lines.insert(lines.begin(), {"start", "frames 4", "tap TapPlay"});
      phone.Run(lines);
      ASSERT_EQ(phone.Finish(), 0);
    }
    const int ahead = 1 + order.aheadWins;
    ASSERT_EQ(CloudLevel(cloud), ahead);
    tablet.Run(Wins(order.staleWins));
    EXPECT_GE(CloudLevel(cloud), ahead) << "the cloud went backwards";
    {
      GameProcess newcomer = Game(dir.path() / "newcomer", cloud);
      EXPECT_GE(LevelOf(newcomer.Run({"start", "frames 6"})), ahead);
      ASSERT_EQ(newcomer.Finish(), 0);
    }
    const std::string settled = tablet.Run({"reload", "frames 6"});
    EXPECT_EQ(LevelOf(settled), std::max(ahead, 1 + order.staleWins));
    ASSERT_EQ(tablet.Finish(), 0);
    EXPECT_THAT(tablet.transcript(), HasSubstr("services: conflict original={\"currentLevel\":" + std::to_string(ahead)));
    EXPECT_THAT(tablet.transcript(), HasSubstr("unmerged={\"currentLevel\":2,"));
    EXPECT_GE(ConflictsReportedAfterEveryRefusal(tablet.transcript(), "tablet"), 1);
    EXPECT_EQ(CloudLevel(cloud), std::max(ahead, 1 + order.staleWins));
  }
}

// Two games play at once on one cloud file, 40 levels and 25. Whatever the interleaving,
// every write the cloud took holds at least the level of the one before it, every refused
// write reaches the conflict rule, and once both have signed in again the cloud holds the
// progress of the device that got furthest.
TEST(TwoGames, PlayingAtOnceTheCloudOnlyMovesForwardAndEveryConflictIsReported) {
  ScratchDir dir("qm_services");
  const auto cloud = dir.path() / "cloud.sqlite";
  GameProcess phone = Game(dir.path() / "phone", cloud), tablet = Game(dir.path() / "tablet", cloud);
  auto script = [](int levels) {
    auto lines = Wins(levels);
    lines.insert(lines.begin(), {"start", "frames 4", "tap TapPlay"});
    return lines;
  };
  phone.Send(script(40));
  tablet.Send(script(25));
  {
    std::thread other([&] { tablet.Await(); });
    phone.Await();
    other.join();
  }
  const int phoneLevel = LevelOf(phone.Run({"reload", "frames 6"}));
  const int tabletLevel = LevelOf(tablet.Run({"reload", "frames 6"}));
  ASSERT_EQ(phone.Finish(), 0);
  ASSERT_EQ(tablet.Finish(), 0);
  EXPECT_GE(phoneLevel, 41);
  EXPECT_EQ(CloudLevel(cloud), std::max(phoneLevel, tabletLevel));

  // The levels of the writes the cloud took, by the version each became.
  std::map<std::int64_t, int> taken;
  for (const std::string* transcript : {&phone.transcript(), &tablet.transcript()}) {
    std::istringstream lines(*transcript);
    std::deque<int> asked;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("services: CommitUpdate data ")) asked.push_back(LevelOf(line));
      if (!line.starts_with("services: CommitUpdate -> ") || asked.empty()) continue;
      const int level = asked.front();
      asked.pop_front();
      if (line.starts_with("services: CommitUpdate -> success data v"))
        taken[std::atoll(line.c_str() + std::strlen("services: CommitUpdate -> success data v"))] = level;
    }
  }
  ASSERT_FALSE(taken.empty());
  int before = 0;
  for (const auto& [version, level] : taken) {
    EXPECT_GE(level, before) << "version " << version << " set the cloud back";
    before = level;
  }
  const int conflicts = ConflictsReportedAfterEveryRefusal(phone.transcript(), "phone") +
                        ConflictsReportedAfterEveryRefusal(tablet.transcript(), "tablet");
  EXPECT_GE(conflicts, 1) << "two games writing at once never met";
}

// Text in the cloud file that is not UTF-8 (an achievement id, an account) is shown
// replaced in the state, never ending the run.
TEST(TwoGames, TextInTheCloudFileThatIsNotUtf8NeverEndsTheRun) {
  ScratchDir dir("qm_services");
  const auto cloud = dir.path() / "cloud.sqlite";
  { Device setUp(cloud, "setup"); setUp.client->AchievementStates(); }
  Sql(cloud, "INSERT INTO achievements(account, id, steps, unlocked) VALUES('Player', CAST(X'41FF42' AS TEXT), 1, 0);"
             "INSERT INTO scores(account, leaderboard, score) VALUES(CAST(X'FF' AS TEXT), 'leaderboard_player_level', 9);"
             "INSERT INTO saved_games(account, name, version, data, written_by) "
             "VALUES('Player', 'data', 1, X'7BFF7D', CAST(X'FF' AS TEXT));");
  GameProcess game = Game(dir.path() / "phone", cloud);
  const std::string out = game.Run({"start", "frames 4", "dump"});
  EXPECT_EQ(game.Finish(), 0);
  EXPECT_THAT(out, HasSubstr("state {"));
  EXPECT_THAT(out, HasSubstr("\"A\xef\xbf\xbd" "B\""));  // the id, its bad byte replaced
}

}  // namespace
}  // namespace qm
