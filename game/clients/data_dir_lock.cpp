#include "game/clients/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace qm {
namespace {

std::string ErrnoMessage(int err) { return std::generic_category().message(err); }

// Never through a symbolic link: the owner writes its pid into the file, which would
// truncate whatever the link points at. O_NONBLOCK keeps a FIFO in its place from
// hanging the start.
int OpenLockFile(const std::filesystem::path& file) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
  } while (fd < 0 && errno == EINTR);
  // A lock file left by an earlier run in a folder that is now read-only still serves.
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    const int err = errno;
    do {
      fd = ::open(file.c_str(), O_RDONLY | kFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) errno = err;
  }
  if (fd < 0) return fd;
  // Only a regular file is a lock file: a device or a FIFO would take the pid elsewhere.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::string OpenFailure(int err) {
  if (err == ELOOP) return "it is a symbolic link, which the game does not write through";
  if (err == EINVAL) return "it is not a regular file";
  return ErrnoMessage(err);
}

// The pid the owner wrote into the lock file, for the message; empty when unknown.
std::string OwnerPid(int fd) {
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.find_first_not_of("0123456789") == std::string::npos ? text : std::string();
}

}  // namespace

DataDirLock DataDirLock::Take(const std::filesystem::path& dir, std::string* why) {
  why->clear();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / kFileName;
  const int fd = OpenLockFile(file);
  if (fd < 0) {
    *why = "cannot use the lock file " + file.string() + ": " + OpenFailure(errno) +
           "; playing on, but progress is not saved there";
    return {Outcome::Unavailable, -1};
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      const std::string pid = OwnerPid(fd);
      ::close(fd);
      *why = "the game is already running on the data folder " + dir.string() +
             (pid.empty() ? "" : " (process " + pid + ")") +
             "; close it first, or start this one with --no-save to play without saving";
      return {Outcome::Busy, -1};
    }
    ::close(fd);
    *why = "cannot lock " + file.string() + ": " + ErrnoMessage(err) + "; playing on, but progress is not saved there";
    return {Outcome::Unavailable, -1};
  }
  // Only the owner writes its pid, so a second process can say who holds the folder.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return {Outcome::Held, fd};
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept
    : outcome_(other.outcome_), fd_(std::exchange(other.fd_, -1)) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    outcome_ = other.outcome_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qm
