// What the game does when its data folder misbehaves under it: another game process on
// the same folder, a folder that turns read-only, a disk that fills up, a folder removed
// while the game runs, and a disk the analytics could fill before the save gets its turn.
// In every case the last completed save must survive, the player must be told what
// happened, and nothing may crash.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/persistence/save_failure_notice.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "game/clients/data_dir_lock.hpp"
#include "engine/prefs.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// The record on disk, as the next launch would read it; a level of -1 when there is
// none, -2 when it is unreadable.
Data StoredRecord(const fs::path& dir) {
  Data none;
  const auto text = OpenFilePreferenceStoreReadOnly(dir)->GetString(SaveLoadManager::SAVE_NAME);
  none.currentLevel = text ? -2 : -1;
  return text ? SaveLoadManager::ParseJsonText(*text).value_or(none) : none;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ScenarioOptions OnFolder(const fs::path& dir, bool noSave) {
  ScenarioOptions options{dir};
  options.noSave = noSave;
  return options;
}

// Every file under dir with its content, to see that nothing there was written.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    files[fs::relative(entry.path(), dir).string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "(other)";
  return files;
}

// The game on a data folder, in this process.
struct Game {
  std::ostringstream transcript;
  ScenarioRunner runner;
  explicit Game(const fs::path& dir, bool noSave = false) : runner(transcript, OnFolder(dir, noSave)) {
    Run("tap TapPlay");
  }
  void Run(const std::string& line) {
    std::string error;
    ASSERT_TRUE(runner.Execute(line, &error)) << line << ": " << error;
  }
  // Wins the current level and goes on to the next, which saves.
  void WinLevels(int n) {
    for (int i = 0; i < n; ++i) {
      Run("solve");
      Run("tap TapNextLevel");
    }
  }
  std::string Take() {
    std::string s = transcript.str();
    transcript.str("");
    return s;
  }
};

// Runs the game binary on a script; its exit status, and its stdout then stderr in *out.
int RunBinary(const std::string& args, const std::string& script, std::string* out) {
  const ScratchDir io("qm_faults_io");
  const fs::path in = io.path() / "script", err = io.path() / "err", stdout_file = io.path() / "out";
  std::ofstream(in) << script;
  const std::string command = std::string(QM_BINARY) + " --headless --script " + in.string() + " " + args + " >" +
                              stdout_file.string() + " 2>" + err.string();
  const int status = std::system(command.c_str());
  *out = ReadFile(stdout_file) + ReadFile(err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tmpfs of the given size mounted on a fresh folder for the test, when this process may
// mount one (root); otherwise path() is empty.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) : scratch_("qm_small_disk") {
    const std::string options = "size=" + size;
    if (::geteuid() == 0 && ::mount("tmpfs", scratch_.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
      path_ = scratch_.path();
  }
  ~SmallDisk() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  const fs::path& path() const { return path_; }
  bool Remount(bool readOnly) const {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
  }
  // Fills the disk but for about `leave` bytes.
  void Fill(std::uintmax_t leave) const {
    const std::uintmax_t free = fs::space(path_).available;
    std::ofstream filler(path_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (std::uintmax_t written = 0; written + leave < free && filler; written += block.size()) filler << block;
  }

 private:
  ScratchDir scratch_;
  fs::path path_;
};

TEST(DataFolderLock, ASecondGameIsTurnedAwayOrPlaysWithoutSaving) {
  const ScratchDir scratch("qm_lock");
  const fs::path dir = scratch.path() / "data";
  Game first(dir);
  first.WinLevels(6);  // level 7, saved
  const std::string before = ReadFile(dir / "prefs.json");
  ASSERT_EQ(StoredRecord(dir).currentLevel, 7);
  // A save of the owner's in flight: opening the store tidies such files away, which
  // made the owner's save fail when a second game did it.
  const fs::path inFlight = dir / ("prefs.json.tmp-" + std::to_string(::getpid()) + "-999");
  std::ofstream(inFlight) << "{";

  // Left alone, a second game would load level 7 here, or worse, save the older progress
  // it started with over it.
  std::string out;
  EXPECT_EQ(RunBinary("--data-dir " + dir.string(), "dump currentLevel\n", &out), 1);
  EXPECT_NE(out.find("the game is already running on the data folder " + dir.string() + " (process " +
                     std::to_string(::getpid()) + ")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--no-save"), std::string::npos) << out;
  EXPECT_EQ(out.find("state"), std::string::npos) << "it played: " << out;

  // Asked to play without saving, it starts from the first one's progress and leaves the
  // folder as it was, even after winning a level and quitting.
  EXPECT_EQ(RunBinary("--data-dir " + dir.string() + " --no-save",
                      "tap TapPlay\nsolve\ntap TapNextLevel\ndump currentLevel\napp quit\n", &out),
            0)
      << out;
  EXPECT_NE(out.find("state {\"currentLevel\":8}"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(dir / "prefs.json"), before);
  EXPECT_TRUE(fs::exists(inFlight)) << "the owner's save in flight was removed";
  fs::remove(inFlight);

  // The first game goes on saving, and once it is gone the folder is free again.
  first.WinLevels(1);
  EXPECT_EQ(StoredRecord(dir).currentLevel, 8);
}

TEST(DataFolderLock, IsFreedWhenItsOwnerGoesAndTellsWhoHoldsIt) {
  const ScratchDir scratch("qm_lock_owner");
  std::string why;
  {
    const DataDirLock held = DataDirLock::Take(scratch.path(), &why);
    ASSERT_EQ(held.outcome(), DataDirLock::Outcome::Held) << why;
    EXPECT_EQ(why, "");
    // A second open of the lock file is a second owner, even in the same process.
    const DataDirLock again = DataDirLock::Take(scratch.path(), &why);
    EXPECT_EQ(again.outcome(), DataDirLock::Outcome::Busy);
  }
  EXPECT_EQ(DataDirLock::Take(scratch.path(), &why).outcome(), DataDirLock::Outcome::Held) << why;
}

TEST(DataFolderLock, AFolderThatCannotBeLockedIsPlayedButNeverWritten) {
  // The lock file is a folder: no lock, so a second game could be saving here too.
  const ScratchDir scratch("qm_unlockable");
  const fs::path dir = scratch.path() / "data";
  {
    Game earlier(dir);
    earlier.WinLevels(2);  // level 3
  }
  fs::remove(dir / DataDirLock::kFileName);
  fs::create_directory(dir / DataDirLock::kFileName);
  const auto before = Snapshot(dir);

  Game game(dir);
  game.WinLevels(2);
  game.Run("dump currentLevel");
  game.Run("app quit");
  const std::string said = game.Take();
  EXPECT_NE(said.find("state {\"currentLevel\":5}"), std::string::npos) << said;
  EXPECT_EQ(Count(said, "progress is not saved there"), 1) << said;
  EXPECT_EQ(Count(said, std::string("error-panel: ") + SaveFailureNotice::kFailedText), 1) << said;
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(DataFolderLock, ASessionWithoutSavingWritesNothingInTheFolder) {
  const ScratchDir scratch("qm_no_save");
  const fs::path dir = scratch.path() / "data";
  {
    Game earlier(dir);
    earlier.WinLevels(4);  // level 5, in the record and in the cloud copy
  }
  ASSERT_TRUE(fs::exists(dir / "cloud.sqlite"));
  const auto before = Snapshot(dir);
  {
    // Started from an older record, as a --no-save game beside a newer owner is: its
    // cloud commits would have lowered the copy the next launch takes.
    Game game(dir, /*noSave=*/true);
    game.Run("dump currentLevel");
    game.WinLevels(3);
    game.Run("app background");
    game.Run("app quit");
    const std::string said = game.Take();
    EXPECT_NE(said.find("state {\"currentLevel\":5}"), std::string::npos) << said;
    EXPECT_EQ(said.find("error-panel: "), std::string::npos) << said;
  }
  EXPECT_EQ(Snapshot(dir), before);
}

// Each file the game writes in the folder, replaced by a link to a file of the player's
// elsewhere: the link is refused with one warning and that file keeps its bytes.
TEST(DataFolderFaults, LinksInTheFolderAreNeverWrittenThrough) {
  for (const std::string name : {"quillmarch.lock", "cloud.sqlite", "analytics.sqlite"}) {
    SCOPED_TRACE(name);
    const ScratchDir scratch("qm_links");
    const fs::path dir = scratch.path() / "data", outside = scratch.path() / "precious.txt";
    fs::create_directories(dir);
    std::ofstream(outside) << "the player's own file\n";
    fs::create_symlink(outside, dir / name);
    {
      Game game(dir);
      game.WinLevels(2);
      game.Run("app quit");
      const std::string said = game.Take();
      EXPECT_EQ(Count(said, "symbolic link"), name == "analytics.sqlite" ? 0 : 1) << said;
      // Without its lock the folder is not saved into; the other links cost nothing else.
      EXPECT_EQ(Count(said, "error-panel: "), name == "quillmarch.lock" ? 1 : 0) << said;
    }
    EXPECT_EQ(ReadFile(outside), "the player's own file\n");
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(StoredRecord(dir).currentLevel, name == "quillmarch.lock" ? -1 : 3);
  }
}

TEST(DataFolderFaults, AFullDiskKeepsTheLastSaveAndTellsThePlayerOnceEachWay) {
  const SmallDisk disk("4m");
  if (disk.path().empty()) GTEST_SKIP() << "mounting a small disk needs root";
  const fs::path dir = disk.path() / "data";
  Game game(dir);
  game.WinLevels(2);
  ASSERT_EQ(StoredRecord(dir).currentLevel, 3);
  game.Take();

  disk.Fill(0);
  game.WinLevels(2);
  game.Run("app background");
  std::string said = game.Take();
  EXPECT_EQ(Count(said, std::string("error-panel: ") + SaveFailureNotice::kFailedText), 1) << said;
  EXPECT_EQ(Count(said, "Local save failed"), 3) << said;
  EXPECT_EQ(StoredRecord(dir).currentLevel, 3) << "the last completed save was lost";
  EXPECT_EQ(Count(said, "error-panel: "), 1) << said;

  fs::remove(disk.path() / "filler");
  game.WinLevels(2);
  said = game.Take();
  EXPECT_EQ(Count(said, "error-panel: "), 1) << said;
  EXPECT_EQ(Count(said, std::string("error-panel: ") + SaveFailureNotice::kSavedAgainText), 1) << said;
  EXPECT_EQ(StoredRecord(dir).currentLevel, 7);
}

TEST(DataFolderFaults, AReadOnlyFolderIsPlayedFromAndNeverSavedOver) {
  // As root, permissions do not stop a write; a read-only mount does.
  const SmallDisk disk("4m");
  const ScratchDir scratch("qm_read_only");
  const fs::path dir = (disk.path().empty() ? scratch.path() : disk.path()) / "data";
  {
    Game earlier(dir);
    earlier.WinLevels(2);
  }
  const std::string before = ReadFile(dir / "prefs.json");
  if (!disk.path().empty()) {
    ASSERT_TRUE(disk.Remount(true));
  } else {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }

  Game game(dir);
  game.WinLevels(1);
  game.Run("app quit");
  const std::string said = game.Take();
  // The lock file of the earlier run still serves, so only the cloud file, which cannot
  // be written either, complains before the save.
  EXPECT_EQ(Count(said, "console-warning: "), 3) << said;
  EXPECT_EQ(Count(said, "console-warning: game services: "), 1) << said;
  EXPECT_EQ(Count(said, std::string("error-panel: ") + SaveFailureNotice::kFailedText), 1) << said;
  EXPECT_EQ(ReadFile(dir / "prefs.json"), before);
  if (disk.path().empty()) fs::permissions(dir, fs::perms::owner_all);
}

TEST(DataFolderFaults, AFolderRemovedUnderTheGameIsMadeAgainByTheNextSave) {
  const ScratchDir scratch("qm_removed");
  const fs::path dir = scratch.path() / "data";
  Game game(dir);
  game.WinLevels(2);
  fs::remove_all(dir);
  game.Take();
  game.WinLevels(1);
  const std::string said = game.Take();
  EXPECT_EQ(said.find("error-panel: "), std::string::npos) << said;
  EXPECT_EQ(StoredRecord(dir).currentLevel, 4);
}

TEST(DataFolderFaults, AnalyticsLeaveTheLastMegabyteToTheSave) {
  const SmallDisk disk("4m");
  if (disk.path().empty()) GTEST_SKIP() << "mounting a small disk needs root";
  const fs::path dir = disk.path() / "data";
  // SQLite's own defaults let the WAL grow to 4 MiB between checkpoints and leave it
  // there: 300 levels of events took the last 2 MiB here and every later save failed.
  disk.Fill(2 << 20);
  Game game(dir);
  game.WinLevels(300);
  const std::string said = game.Take();
  EXPECT_EQ(Count(said, "Local save failed"), 0);
  EXPECT_EQ(StoredRecord(dir).currentLevel, 301);
}

// On a nearly full disk the cloud file (45 KB when made) and the analytics file took the
// last room, and every save after them failed. They are not made while the disk has less
// than their floor; the progress gets the room.
TEST(DataFolderFaults, ASmallDiskKeepsItsRoomForTheSave) {
  const SmallDisk disk("4m");
  if (disk.path().empty()) GTEST_SKIP() << "mounting a small disk needs root";
  const fs::path dir = disk.path() / "data";
  disk.Fill(32 << 10);
  Game game(dir);
  game.WinLevels(3);
  game.Run("app quit");
  const std::string said = game.Take();
  EXPECT_EQ(Count(said, "Local save failed"), 0) << said;
  EXPECT_EQ(StoredRecord(dir).currentLevel, 4);
  EXPECT_FALSE(fs::exists(dir / "cloud.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "analytics.sqlite"));
}

}  // namespace
}  // namespace qm
