#pragma once
// One game process per data folder. Two processes saving into one folder overwrite each
// other's progress (the one that saves last wins, however far behind it is) and delete
// each other's temporary files, so the game takes an advisory lock on a file in the
// folder before it opens any store there and holds it until it exits. The kernel drops
// the lock when the process ends, however it ends, so a crash or a kill never leaves the
// folder locked.
#include <filesystem>
#include <memory>
#include <string>

namespace qm {

class DataDirLock {
 public:
  static constexpr std::string_view kFileName = "quillmarch.lock";

  enum class Outcome {
    Held,         // this process owns the folder
    Busy,         // another process owns it; nothing may be written there
    Unavailable,  // no lock could be taken (a read-only folder, a lock file that is a
                  // folder or a link): the game plays on and writes nothing there, as
                  // for Busy, since a second game could be doing the same
  };

  // Creates dir if needed and takes the lock without waiting. The message for the
  // player, when the outcome is not Held, is left in *why.
  static DataDirLock Take(const std::filesystem::path& dir, std::string* why);

  DataDirLock(DataDirLock&&) noexcept;
  DataDirLock& operator=(DataDirLock&&) noexcept;
  ~DataDirLock();

  Outcome outcome() const { return outcome_; }

 private:
  DataDirLock(Outcome outcome, int fd) : outcome_(outcome), fd_(fd) {}
  Outcome outcome_;
  int fd_;
};

}  // namespace qm
