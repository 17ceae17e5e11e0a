// The preference store kept in one file, `prefs.json`, in the data directory: a JSON
// object mapping each key to its text.
//
// The file is never written in place. Every change writes the whole object to a fresh
// temporary file beside it, syncs that file, renames it over prefs.json and syncs the
// directory, so a kill (or a power cut, as far as the file system keeps its promises)
// leaves either the previous file or the new one, never a mix of the two and never an
// empty file. The temporary files carry a fixed prefix so the next open can delete the
// ones a killed process left behind.
//
// Texts are bytes, but JSON strings are Unicode: a text that is not valid UTF-8 keeps its
// bytes in memory for the rest of the session, while the file gets U+FFFD in place of
// each invalid sequence. The game stores only ASCII JSON, so nothing of its own is lost.
//
// One process owns a data directory at a time; a second game process on the same
// directory would delete the first one's temporary file on open and the two would
// overwrite each other's changes. The store is not thread-safe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/prefs.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kFileName = "prefs.json";
constexpr std::string_view kTempPrefix = "prefs.json.tmp-";
constexpr std::string_view kAsidePrefix = "prefs.json.unreadable-";

std::string ErrnoText(std::string_view what, const fs::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + std::generic_category().message(err);
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Closes now; false with errno set when the close reported an error. EINTR counts as
  // closed: Linux releases the descriptor before it returns, so retrying could close an
  // unrelated one.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

int OpenRetrying(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of data, resuming after short writes and signals; false with errno set.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no error: treat as a full disk rather than spin
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SyncRetrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Makes a rename or unlink inside dir durable; false with errno set.
bool SyncDir(const fs::path& dir) {
  const int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  Fd guard(fd);
  return SyncRetrying(fd);
}

// The whole content of path; an errno value (ENOENT when there is no file) on failure.
int ReadAll(const fs::path& path, std::string* out) {
  const int fd = OpenRetrying(path, O_RDONLY);
  if (fd < 0) return errno;
  Fd guard(fd);
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// The values in a store file, or nullopt with the reason in *why when it is not a JSON
// object whose members are all strings.
std::optional<Values> ParseStore(const std::string& text, std::string* why) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    *why = e.what();
    return std::nullopt;
  }
  if (!doc.is_object()) {
    *why = std::string("the top level is a JSON ") + doc.type_name() + ", not an object";
    return std::nullopt;
  }
  Values values;
  for (auto& [key, value] : doc.items()) {
    if (!value.is_string()) {
      *why = "the value of \"" + key + "\" is a JSON " + value.type_name() + ", not a string";
      return std::nullopt;
    }
    values.emplace(key, value.get_ref<std::string&>());
  }
  return values;
}

// Gives the unreadable store file a name of its own so that whatever it holds survives
// for someone to look at. Returns the new path, or an empty one with *why.
fs::path MoveAside(const fs::path& dir, std::string* why) {
  const fs::path from = dir / kFileName;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "unknown-time";
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  for (int i = 0; i < 1000; ++i) {
    std::string name = std::string(kAsidePrefix) + stamp;
    if (i > 0) name += "-" + std::to_string(i);
    const fs::path to = dir / name;
    // link() refuses an existing name, where rename() would replace an earlier unreadable
    // file moved aside within the same second.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) {
        SyncDir(dir);
        return to;
      }
      const int err = errno;
      ::unlink(to.c_str());
      *why = ErrnoText("cannot remove", from, err);
      return {};
    }
    if (errno == EEXIST) continue;
    // No hard links here (the file system lacks them, or prefs.json is a directory):
    // check, then rename. Only this process uses the directory, so nothing can slip in
    // between.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) continue;
    if (::rename(from.c_str(), to.c_str()) == 0) {
      SyncDir(dir);
      return to;
    }
    *why = ErrnoText("cannot rename", from, errno);
    return {};
  }
  *why = "too many unreadable store files in " + dir.string();
  return {};
}

// Deletes the temporary files of saves that never reached their rename.
void RemoveLeftoverTempFiles(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kTempPrefix)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

class FilePreferenceStore final : public PreferenceStore {
 public:
  FilePreferenceStore(fs::path dir, Values values, bool writable)
      : dir_(std::move(dir)), values_(std::move(values)), writable_(writable) {}

  std::optional<std::string> GetString(std::string_view key) const override {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  bool SetString(std::string_view key, std::string_view text) override {
    const auto it = values_.find(key);
    if (it == values_.end()) {
      values_.emplace(std::string(key), std::string(text));
    } else {
      it->second.assign(text);
    }
    return Save();
  }

  bool HasKey(std::string_view key) const override { return values_.contains(key); }

  // Rewrites the file even when the key was absent: an earlier failed save may have left
  // it on disk.
  bool DeleteKey(std::string_view key) override {
    const auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
    return Save();
  }

 private:
  // Replaces the file with all values in memory, so a save that succeeds also makes
  // durable whatever earlier failed saves could not.
  bool Save() {
    if (!writable_) return false;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, text] : values_) doc[key] = text;
    std::string content = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    content.push_back('\n');

    fs::path temp;
    int fd = -1;
    bool recreated = false;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      // The pid keeps a forked copy of the game from colliding with its parent.
      temp = dir_ / (std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                     std::to_string(++temp_counter_));
      fd = OpenRetrying(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
      // The folder was removed under the running game: make it again, so the whole
      // progress in memory reaches the disk instead of nothing at all.
      if (fd < 0 && errno == ENOENT && !recreated) {
        recreated = true;
        std::error_code ec;
        fs::create_directories(dir_, ec);
        fd = OpenRetrying(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
      }
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    Fd file(fd);
    if (!WriteAll(fd, content) || !SyncRetrying(fd) || !file.Close() ||
        ::rename(temp.c_str(), (dir_ / kFileName).c_str()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
    // The new content is in place; only its survival of a power cut is in doubt.
    return SyncDir(dir_);
  }

  fs::path dir_;
  Values values_;
  // False when an unreadable store file could not be moved aside: saving would replace it.
  bool writable_;
  unsigned long temp_counter_ = 0;
};

}  // namespace

std::unique_ptr<PreferenceStore> OpenFilePreferenceStore(const fs::path& dir, std::string* error) {
  std::string message;
  Values values;
  bool writable = true;

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    message = "cannot create " + dir.string() + ": " + ec.message() +
              "; progress will not be saved";
  } else {
    RemoveLeftoverTempFiles(dir);
    const fs::path file = dir / kFileName;
    std::string text;
    const int err = ReadAll(file, &text);
    std::string why;
    std::optional<Values> parsed;
    if (err == 0) {
      parsed = ParseStore(text, &why);
    } else if (err != ENOENT) {
      why = ErrnoText("cannot read", file, err);
    }
    if (parsed) {
      values = std::move(*parsed);
    } else if (err != ENOENT) {
      std::string move_error;
      const fs::path aside = MoveAside(dir, &move_error);
      if (aside.empty()) {
        writable = false;
        message = file.string() + " is unreadable (" + why + ") and " + move_error +
                  "; starting empty, and it is left as it is, so progress will not be saved";
      } else {
        message = file.string() + " is unreadable (" + why + "); moved to " + aside.string() +
                  ", starting empty";
      }
    }
  }
  if (error != nullptr) *error = std::move(message);
  return std::make_unique<FilePreferenceStore>(dir, std::move(values), writable);
}

std::unique_ptr<PreferenceStore> OpenFilePreferenceStoreReadOnly(const fs::path& dir, std::string* error) {
  // Nothing here may touch the folder: its owner may be saving into it right now.
  auto store = std::make_unique<MemoryPreferenceStore>();
  std::string message;
  const fs::path file = dir / kFileName;
  std::string text;
  const int err = ReadAll(file, &text);
  std::string why;
  if (err == 0) {
    if (auto parsed = ParseStore(text, &why)) {
      for (const auto& [key, value] : *parsed) store->SetString(key, value);
    } else {
      message = file.string() + " is unreadable (" + why + "); starting empty";
    }
  } else if (err != ENOENT) {
    message = ErrnoText("cannot read", file, err) + "; starting empty";
  }
  if (error != nullptr) *error = std::move(message);
  return store;
}

}  // namespace qm
