// A game killed while saving must find, on the next start, either what it had saved
// before or what it was saving: never a torn file, never an empty one, never an older
// value than the last save that returned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/prefs.hpp"
#include "tests/support/kill_rounds.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing_support::HasTempFile;
using testing_support::KillRound;
using testing_support::KillSchedule;
using testing_support::ScratchDir;
using testing_support::WriteReport;

// Save number n: the padding's length and letter follow from n, so a record cut short,
// or spliced from two saves, cannot pass for a whole one. Sizes run from a few bytes to
// several pages so the kill lands in writes of every length.
std::string Record(uint64_t n) {
  const size_t pad = (n * 2654435761u) % 16'000;
  return nlohmann::json{{"n", n}, {"pad", std::string(pad, static_cast<char>('a' + n % 26))}}
      .dump();
}

// Runs in the forked child: saves records first, first + 1, ... and reports each one on
// report_fd once SetString has returned. Ends only when killed (or, should the parent
// be gone, by SIGPIPE on the report).
[[noreturn]] void SaveUntilKilled(const fs::path& dir, uint64_t first, int report_fd) {
  auto store = OpenFilePreferenceStore(dir);
  for (uint64_t n = first; n < first + 1'000'000; ++n) {
    if (!store->SetString("record", Record(n))) ::_exit(2);
    if (!WriteReport(report_fd, n)) ::_exit(3);
  }
  ::_exit(4);
}

// How long one save takes here, so kills can be spread over a save whatever the disk,
// the build or the sanitizer.
std::chrono::microseconds TimeOneSave(const fs::path& dir) {
  auto store = OpenFilePreferenceStore(dir);
  const auto start = std::chrono::steady_clock::now();
  constexpr int kSaves = 5;
  for (int i = 0; i < kSaves; ++i) store->SetString("calibration", Record(i + 1));
  store->DeleteKey("calibration");
  return std::chrono::duration_cast<std::chrono::microseconds>(
      (std::chrono::steady_clock::now() - start) / (kSaves + 1));
}

TEST(PrefsKillTest, KilledWhileSavingLeavesTheLastOrTheNextRecord) {
  // Removed however the test ends; the child leaves by _exit, so only the parent removes it.
  const ScratchDir scratch("qm_prefs_kill");
  const fs::path& dir = scratch.path();
  // A key the child never touches: each save rewrites the whole file, so it must carry it.
  ASSERT_TRUE(OpenFilePreferenceStore(dir)->SetString("settings", "sound=off"));

  const auto save_time = TimeOneSave(dir);
  RecordProperty("save_us", static_cast<int>(save_time.count()));

  constexpr int kRounds = 100;
  KillSchedule schedule(0x5eed'2024, save_time);

  uint64_t stored = 0;  // the record on disk after the previous round; 0 before the first
  int rounds_with_new_record = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << ", record on disk " << stored);
    KillRound<uint64_t> killed;
    ASSERT_NO_FATAL_FAILURE(
        schedule.Run(dir, [&](int report_fd) { SaveUntilKilled(dir, stored + 1, report_fd); }, &killed));

    std::string error;
    auto store = OpenFilePreferenceStore(dir, &error);
    ASSERT_EQ(error, "") << "the file was left unreadable";
    EXPECT_FALSE(HasTempFile(dir)) << "opening removes what the killed save left";
    EXPECT_EQ(store->GetString("settings"), "sound=off");

    // At most one save was under way when the kill came, and it was the one after the
    // last reported (or after what was on disk, when none was reported).
    const uint64_t done = killed.last.value_or(stored);
    const auto text = store->GetString("record");
    if (!text) {
      ASSERT_EQ(done, 0u) << "a completed save was lost";
      continue;
    }
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(record.is_object() && record.contains("n") && record["n"].is_number_unsigned())
        << "not a record: " << text->substr(0, 80);
    const uint64_t n = record["n"].get<uint64_t>();
    ASSERT_EQ(*text, Record(n)) << "record " << n << " is incomplete or mixed";
    ASSERT_GE(n, done) << "older than a save that had returned";
    ASSERT_LE(n, done + 1) << "a record the child never wrote";
    if (n > stored) ++rounds_with_new_record;
    stored = n;
  }
  // Without these the test could pass by killing every child before it did anything.
  EXPECT_GT(schedule.roundsKilledMidSave, 0);
  EXPECT_GT(rounds_with_new_record, kRounds / 4);
  RecordProperty("rounds_killed_mid_save", schedule.roundsKilledMidSave);
  RecordProperty("last_record", std::to_string(stored));
}

}  // namespace
}  // namespace qm
