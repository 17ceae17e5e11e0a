// The game killed in the middle of saving its progress must start next time with either
// the progress it had saved last or the progress it was saving: never an unreadable
// record, never an empty store, never a record older than the last save that returned.
// The child runs the whole main scene over the real file store, so the record goes
// through the game's own save path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "app/scenario_runner.hpp"
#include "core/game_manager.hpp"
#include "persistence/save_load_manager.hpp"
#include "platform/prefs.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// What save number n holds: the coins say which save it was.
Data RecordOfSave(std::int32_t n) {
  return {1, n, "Head_007", {"Head_007"}, "LineColor_007", {"LineColor_007"}, "BG_000", {"BG_000"}};
}

// Runs in the forked child: starts the game on dir, then saves with coins first,
// first + 1, ... and reports each n on report_fd once saveGame has returned. Ends only
// when killed (or, should the parent be gone, by SIGPIPE on the report).
[[noreturn]] void SaveUntilKilled(const fs::path& dir, std::int32_t first, int report_fd) {
  NullBuffer buffer;
  std::ostream out(&buffer);
  ScenarioRunner runner(out, ScenarioOptions{dir});
  std::string error;
  if (!runner.Execute("start", &error)) ::_exit(2);
  GameManager& game = *GameManager::instance();
  for (std::int32_t n = first;; ++n) {
    game.coins = n;
    game.saveGame();
    if (SaveLoadManager::instance()->lastSaveData.coins != n) ::_exit(3);  // the store refused it
    if (::write(report_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) ::_exit(4);
  }
}

// Reads save reports: until `wanted` have come (true), or until the child is gone
// (false). *last is the latest one read.
bool ReadReports(int fd, int wanted, std::int32_t* last) {
  for (int got_reports = 0; wanted < 0 || got_reports < wanted; ++got_reports) {
    std::int32_t n = 0;
    ssize_t got;
    do {
      got = ::read(fd, &n, sizeof n);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof n)) return false;  // reports are atomic pipe writes
    *last = n;
  }
  return true;
}

// How long one save of the game takes here, so kills spread over a save whatever the
// disk, the build or the sanitizer.
std::chrono::microseconds TimeOneSave(const fs::path& dir) {
  NullBuffer buffer;
  std::ostream out(&buffer);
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

struct RemoveOnExit {
  fs::path dir;
  ~RemoveOnExit() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

bool HasTempFile(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("prefs.json.tmp")) return true;
  }
  return false;
}

fs::path MakeTempDir(const char* name) {
  std::string pattern = (fs::path(testing::TempDir()) / name).string() + "_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

TEST(SaveKillTest, KilledWhileSavingStartsWithTheLastOrTheNextRecord) {
  const fs::path dir = MakeTempDir("qm_save_kill");
  ASSERT_FALSE(dir.empty());
  const RemoveOnExit cleanup{dir};
  const fs::path calibration = MakeTempDir("qm_save_kill_calibration");
  ASSERT_FALSE(calibration.empty());
  const RemoveOnExit cleanupCalibration{calibration};
  const auto save_time = TimeOneSave(calibration);
  RecordProperty("save_us", static_cast<int>(save_time.count()));

  constexpr int kRounds = 60;
  std::mt19937_64 rng(0x5a7e'0001);
  // Each round lets the child finish 0 to 3 saves (0: it may still be starting, and in
  // the first round making its first save), then kills it at a random moment of the
  // next one or two.
  std::uniform_int_distribution<int> saves_before_kill(0, 3);
  std::uniform_int_distribution<int64_t> delay_us(0, 2 * save_time.count());

  std::int32_t stored = -1;  // the coins of the record on disk; -1 before there is one
  int rounds_with_new_record = 0;
  int rounds_killed_mid_save = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << ", coins on disk " << stored);
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const int wait_for = saves_before_kill(rng);
    const auto delay = static_cast<useconds_t>(delay_us(rng));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      SaveUntilKilled(dir, stored + 1, report[1]);
    }
    ::close(report[1]);
    std::int32_t last = -1;
    const bool child_alive = ReadReports(report[0], wait_for, &last);
    ::usleep(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (child_alive) ReadReports(report[0], -1, &last);
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped on its own (exit " << WEXITSTATUS(status) << ")";

    if (HasTempFile(dir)) ++rounds_killed_mid_save;
    // The store itself must open cleanly and hold a whole record.
    std::string error;
    const auto text = OpenFilePreferenceStore(dir, &error)->GetString(SaveLoadManager::SAVE_NAME);
    ASSERT_EQ(error, "") << "the store was left unreadable";
    // At most one save was under way when the kill came: the one after the last reported,
    // or the start-up's first save when nothing was on disk yet.
    const std::int32_t done = last >= 0 ? last : stored;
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
  EXPECT_GT(rounds_killed_mid_save, 0);
  RecordProperty("rounds_killed_mid_save", rounds_killed_mid_save);
  RecordProperty("last_coins", stored);
}

}  // namespace
}  // namespace qm
