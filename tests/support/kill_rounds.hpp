// The machinery of the tests that kill a game mid-save: a forked child saves over and
// over and reports each save that has returned down a pipe; the parent lets it report a
// chosen number of saves, waits a chosen time, kills it with SIGKILL and collects the
// reports it sent. What a round must leave on disk is each test's own check.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>

namespace qm::testing_support {

// In the child: reports that save n has returned. A report is one atomic pipe write.
template <typename Report>
bool WriteReport(int fd, Report n) {
  return ::write(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
}

// In the parent: reads reports until `wanted` have come (true), or until the child is
// gone (false); a negative `wanted` reads until it is gone. *last is the latest one read.
template <typename Report>
bool ReadReports(int fd, int wanted, std::optional<Report>* last) {
  for (int got_reports = 0; wanted < 0 || got_reports < wanted; ++got_reports) {
    Report n{};
    ssize_t got;
    do {
      got = ::read(fd, &n, sizeof n);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof n)) return false;  // reports are atomic pipe writes
    *last = n;
  }
  return true;
}

// Whether the file store's temporary file is in dir: what a save cut short leaves.
inline bool HasTempFile(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("prefs.json.tmp")) return true;
  }
  return false;
}

template <typename Report>
struct KillRound {
  std::optional<Report> last;  // the latest save the child reported, if it reported any
  bool killedMidSave = false;  // the kill left the store's temporary file in the folder
};

// One round: forks a child that runs save_until_killed(report_fd), reads its reports
// until saves_before_kill have come (or it is gone), sleeps for delay, kills it, reaps it
// and reads the reports it sent meanwhile, then looks in dir for a save cut short. A
// fatal failure if the child ended any other way than by the kill: call it inside
// ASSERT_NO_FATAL_FAILURE.
template <typename Report, typename SaveUntilKilled>
void RunKillRound(const std::filesystem::path& dir, int saves_before_kill, useconds_t delay,
                  SaveUntilKilled&& save_until_killed, KillRound<Report>* round) {
  *round = {};
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    save_until_killed(report[1]);
    ::_exit(5);  // the child must never go on into the rest of the test
  }
  ::close(report[1]);
  const bool child_alive = ReadReports(report[0], saves_before_kill, &round->last);
  ::usleep(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (child_alive) ReadReports(report[0], -1, &round->last);
  ::close(report[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child stopped on its own (exit " << WEXITSTATUS(status) << ")";
  round->killedMidSave = HasTempFile(dir);
}

// When each round kills, from a fixed seed so that a failing round can be replayed: the
// child finishes 0 to 3 saves (0: it may still be starting), then is killed at a random
// moment of the next one or two saves (save_time each).
class KillSchedule {
 public:
  KillSchedule(std::uint64_t seed, std::chrono::microseconds save_time)
      : rng_(seed), delay_us_(0, 2 * save_time.count()) {}

  // The next round, as RunKillRound (call it inside ASSERT_NO_FATAL_FAILURE).
  template <typename Report, typename SaveUntilKilled>
  void Run(const std::filesystem::path& dir, SaveUntilKilled&& save_until_killed, KillRound<Report>* round) {
    const int saves_before_kill = saves_before_kill_(rng_);
    const auto delay = static_cast<useconds_t>(delay_us_(rng_));
    RunKillRound(dir, saves_before_kill, delay, save_until_killed, round);
    if (round->killedMidSave) ++roundsKilledMidSave;
  }

  // Without rounds killed mid-save a test could pass by killing every child between two
  // saves.
  int roundsKilledMidSave = 0;

 private:
  std::mt19937_64 rng_;
  std::uniform_int_distribution<int> saves_before_kill_{0, 3};
  std::uniform_int_distribution<std::int64_t> delay_us_;
};

}  // namespace qm::testing_support
