// The game killed in the middle of saving its progress must start next time with either
// the progress it had saved last or the progress it was saving: never an unreadable
// record, never an empty store, never a record older than the last save that returned.
// The child runs the whole main scene over the real file store, so the record goes
// through the game's own save path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "engine/prefs.hpp"
#include "tests/support/kill_rounds.hpp"
#include "tests/support/null_stream.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing_support::KillRound;
using testing_support::NullStream;
using testing_support::KillSchedule;
using testing_support::ScratchDir;
using testing_support::WriteReport;

// What save number n holds: the coins say which save it was.
Data RecordOfSave(std::int32_t n) {
  return {1, n, "Head_007", {"Head_007"}, "LineColor_007", {"LineColor_007"}, "BG_000", {"BG_000"}};
}

// Runs in the forked child: starts the game on dir, then saves with coins first,
// first + 1, ... and reports each n on report_fd once saveGame has returned. Ends only
// when killed (or, should the parent be gone, by SIGPIPE on the report).
[[noreturn]] void SaveUntilKilled(const fs::path& dir, std::int32_t first, int report_fd) {
  NullStream out;
  ScenarioRunner runner(out, ScenarioOptions{dir});
  std::string error;
  if (!runner.Execute("start", &error)) ::_exit(2);
  GameManager& game = *GameManager::instance();
  for (std::int32_t n = first;; ++n) {
    game.coins = n;
    game.saveGame();
    if (SaveLoadManager::instance()->lastSaveData.coins != n) ::_exit(3);  // the store refused it
    if (!WriteReport(report_fd, n)) ::_exit(4);
  }
}

// How long one save of the game takes here, so kills spread over a save whatever the
// disk, the build or the sanitizer.
std::chrono::microseconds TimeOneSave(const fs::path& dir) {
  NullStream out;
  ScenarioRunner runner(out, ScenarioOptions{dir});
  std::string error;
  runner.Execute("start", &error);
  constexpr int kSaves = 5;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSaves; ++i) {
    GameManager::instance()->coins = i + 1;
    GameManager::instance()->saveGame();
  }
  return std::chrono::duration_cast<std::chrono::microseconds>((std::chrono::steady_clock::now() - start) /
                                                                kSaves);
}

TEST(SaveKillTest, KilledWhileSavingStartsWithTheLastOrTheNextRecord) {
  const ScratchDir scratch("qm_save_kill");
  const fs::path& dir = scratch.path();
  const ScratchDir calibration("qm_save_kill_calibration");
  const auto save_time = TimeOneSave(calibration.path());
  RecordProperty("save_us", static_cast<int>(save_time.count()));

  // CI's short form; scripts/kill.sh sets QM_KILL_ROUNDS for the long run.
  const char* rounds_wanted = std::getenv("QM_KILL_ROUNDS");
  const int kRounds = rounds_wanted ? std::max(1, std::atoi(rounds_wanted)) : 60;
  // In the first round a child killed before its first report may still be making the
  // start-up's first save.
  KillSchedule schedule(0x5a7e'0001, save_time);

  std::int32_t stored = -1;  // the coins of the record on disk; -1 before there is one
  int rounds_with_new_record = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << ", coins on disk " << stored);
    KillRound<std::int32_t> killed;
    ASSERT_NO_FATAL_FAILURE(
        schedule.Run(dir, [&](int report_fd) { SaveUntilKilled(dir, stored + 1, report_fd); }, &killed));

    // The store itself must open cleanly and hold a whole record.
    std::string error;
    const auto text = OpenFilePreferenceStore(dir, &error)->GetString(SaveLoadManager::SAVE_NAME);
    ASSERT_EQ(error, "") << "the store was left unreadable";
    // At most one save was under way when the kill came: the one after the last reported,
    // or the start-up's first save when nothing was on disk yet.
    const std::int32_t done = killed.last.value_or(stored);
    if (!text) {
      ASSERT_EQ(done, -1) << "a completed save was lost";
      continue;
    }
    std::string why;
    const auto record = SaveLoadManager::ParseJsonText(*text, &why);
    ASSERT_TRUE(record) << why << ": " << text->substr(0, 120);
    const std::int32_t n = record->coins;
    ASSERT_EQ(*record, RecordOfSave(n)) << "a record the child never wrote: " << *text;
    ASSERT_GE(n, done) << "older than a save that had returned";
    ASSERT_LE(n, done < 0 ? 0 : done + 1) << "a record the child never wrote";

    // And the game starts from it, with no complaint about the store or the record.
    std::ostringstream transcript;
    {
      ScenarioRunner game(transcript, ScenarioOptions{dir});
      ASSERT_TRUE(game.Execute("start", &error)) << error;
      EXPECT_EQ(GameManager::instance()->coins, n);
      EXPECT_EQ(GameManager::instance()->currentLevel, 1);
    }
    // Neither the store file nor the record in it was found unreadable.
    EXPECT_EQ(transcript.str().find("unreadable"), std::string::npos) << transcript.str();
    EXPECT_EQ(transcript.str().find("Local load:"), std::string::npos) << transcript.str();
    if (n > stored) ++rounds_with_new_record;
    stored = n;
  }
  // Without these the test could pass by killing every child before it saved anything,
  // or only ever between two saves.
  EXPECT_GT(rounds_with_new_record, kRounds / 4);
  EXPECT_GT(schedule.roundsKilledMidSave, 0);
  RecordProperty("rounds_killed_mid_save", schedule.roundsKilledMidSave);
  RecordProperty("last_coins", stored);
  RecordProperty("rounds", kRounds);
  RecordProperty("rounds_with_new_record", rounds_with_new_record);
}

}  // namespace
}  // namespace qm
