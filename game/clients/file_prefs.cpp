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

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "engine/json_text.hpp"
#include "engine/prefs.hpp"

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

// The whole content of path when it is a regular file of at most kMaxStoreFileBytes;
// an errno value (ENOENT when there is no file) on failure, with *why set for a file that
// is there but refused. Opening never blocks (a FIFO in its place has no writer) and
// nothing past the bound is read (a link to /dev/zero never ends).
int ReadAll(const fs::path& path, std::string* out, std::string* why) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err != ENOENT) *why = ErrnoText("cannot read", path, err);
    return err;
  }
  Fd guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    *why = ErrnoText("cannot read", path, err);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "it is not a regular file";
    return EINVAL;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxStoreFileBytes) {
    *why = "it is " + std::to_string(st.st_size) + " bytes long, more than the " +
           std::to_string(kMaxStoreFileBytes) + " a store may take";
    return EFBIG;
  }
  out->reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      *why = ErrnoText("cannot read", path, err);
      return err;
    }
    if (n == 0) return 0;
    out->append(buffer, static_cast<size_t>(n));
    if (out->size() > kMaxStoreFileBytes) {  // grew while being read
      *why = "it grew past the " + std::to_string(kMaxStoreFileBytes) + " bytes a store may take";
      return EFBIG;
    }
  }
}

// The values in a store file, or nullopt with the reason in *why when it is not a JSON
// object. Members whose value is not a text are left out and named in *dropped; their
// values are never built, so one nested without end costs no more than its bytes.
// A store whose JSON does not parse as a whole but whose object is sound member by member
// (a number too large for a double, a byte that is not UTF-8): the members that parse on
// their own are kept, the others named in *dropped. nullopt when even that fails.
std::optional<Values> SalvageStore(const std::string& text, std::vector<std::string>* dropped) {
  const auto members = SplitJsonObject(text);
  if (!members) return std::nullopt;
  Values values;
  for (const RawJsonMember& member : *members) {
    const auto key = ParseJsonKey(member.key);
    if (!key) {
      dropped->push_back(std::string(member.key.substr(1, member.key.size() >= 2 ? member.key.size() - 2 : 0)));
      continue;
    }
    if (values.contains(*key)) {  // the first text under a key wins, as in ParseStore
      dropped->push_back(*key);
      continue;
    }
    const auto value = ParseBoundedJson(member.value, {kMaxStoreFileBytes, 1});
    if (value && value->is_string()) {
      values.emplace(*key, value->get<std::string>());
    } else {
      dropped->push_back(*key);
    }
  }
  return values;
}

std::optional<Values> ParseStore(const std::string& text, std::string* why, std::vector<std::string>* dropped) {
  using Json = nlohmann::json;
  std::string key;
  std::string top;  // what the top level is, when not an object; never built either
  // A key written twice (a good record, then junk) would take the last value; the first
  // text under a key is the one kept, and the file as it was is set aside whole.
  std::set<std::string, std::less<>> kept;
  bool duplicate = false;
  auto keep = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    if (depth == 0) {
      if (event == Json::parse_event_t::array_start) top = "a JSON array";
      if (event == Json::parse_event_t::value) top = DescribeJsonValue(parsed);
      return top.empty();
    }
    if (depth != 1 || !top.empty()) return true;
    switch (event) {
      case Json::parse_event_t::key:
        key = parsed.get<std::string>();
        duplicate = kept.contains(key);
        if (duplicate) dropped->push_back(key);
        return !duplicate;
      case Json::parse_event_t::value:
        if (duplicate) return false;  // named already
        if (parsed.is_string()) {
          kept.insert(key);
          return true;
        }
        break;
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        break;
      default:
        return true;
    }
    if (!duplicate) dropped->push_back(key);
    return false;
  };
  Json doc;
  try {
    doc = Json::parse(text, keep);
  } catch (const Json::parse_error& e) {
    dropped->clear();
    if (auto salvaged = SalvageStore(text, dropped)) return salvaged;
    // e.what() quotes what was read, which may be most of the file.
    *why = "not JSON (malformed at byte " + std::to_string(e.byte) + ")";
    return std::nullopt;
  } catch (const Json::exception&) {
    dropped->clear();
    if (auto salvaged = SalvageStore(text, dropped)) return salvaged;
    *why = "not JSON that can be read";
    return std::nullopt;
  }
  if (!top.empty() || !doc.is_object()) {
    *why = "the top level is " + (top.empty() ? DescribeJsonValue(doc) : top) + ", not an object";
    return std::nullopt;
  }
  Values values;
  for (auto& [name, value] : doc.items())
    if (value.is_string()) values.emplace(name, value.get_ref<std::string&>());
  return values;
}

// The time for the names of files kept aside, so a person can tell them apart.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "unknown-time";
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return stamp;
}

// Writes content, durably, to a new file in dir named prefix, the stamp and a number if
// needed; never replaces a file. Returns its path, or an empty one with errno set.
fs::path WriteNewFile(const fs::path& dir, const std::string& prefix, std::string_view content) {
  static unsigned long counter = 0;
  const fs::path temp = dir / (std::string(kTempPrefix) + std::to_string(::getpid()) + "-aside-" +
                               std::to_string(++counter));
  const int fd = OpenRetrying(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return {};
  Fd file(fd);
  if (!WriteAll(fd, content) || !SyncRetrying(fd) || !file.Close()) {
    const int err = errno;
    ::unlink(temp.c_str());
    errno = err;
    return {};
  }
  const std::string stamp = Stamp();
  for (int i = 0; i < 1000; ++i) {
    const fs::path to = dir / (prefix + stamp + (i > 0 ? "-" + std::to_string(i) : ""));
    // link() refuses an existing name, where rename() would replace it.
    if (::link(temp.c_str(), to.c_str()) == 0) {
      ::unlink(temp.c_str());
      SyncDir(dir);
      return to;
    }
    if (errno != EEXIST) break;
  }
  const int err = errno;
  ::unlink(temp.c_str());
  errno = err;
  return {};
}

// A key with letters, digits and '_' only: safe to show in a message, and safe in a file
// name (no key can make one that leaves dir or looks like a temporary file).
std::string PlainKey(std::string_view key) {
  std::string out;
  for (const char c : key.substr(0, 64))
    out.push_back((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_');
  return out;
}

// Files set aside: prefs.json.unreadable-* for whole store files, prefs.KEY.unreadable-*
// for texts of one key.
bool IsAsideName(const std::string& name) {
  return name.starts_with("prefs.") && name.find(".unreadable-") != std::string::npos &&
         !name.starts_with(kTempPrefix);
}

// A file set aside under prefix that holds exactly content, or an empty path: the same
// content is kept once however many launches find it.
fs::path FindAside(const fs::path& dir, std::string_view prefix, std::string_view content) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code sizeError;
    if (fs::file_size(it->path(), sizeError) != content.size() || sizeError) continue;
    std::string kept;
    std::string ignored;
    if (ReadAll(it->path(), &kept, &ignored) == 0 && kept == content) return it->path();
  }
  return {};
}

// Deletes the files set aside longest ago until `adding` more bytes fit in
// kMaxSetAsideBytes, so that what is kept for a person to rescue cannot fill the disk.
void MakeRoomAside(const fs::path& dir, std::uintmax_t adding) {
  struct Kept {
    std::int64_t when;
    std::string name;
    std::uintmax_t bytes;
  };
  std::vector<Kept> kept;
  std::uintmax_t total = adding;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st;
    if (!IsAsideName(name) || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The change time is when it was set aside: link() and rename() set it.
    kept.push_back({static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec, name,
                    static_cast<std::uintmax_t>(st.st_size)});
    total += static_cast<std::uintmax_t>(st.st_size);
  }
  std::sort(kept.begin(), kept.end(),
            [](const Kept& a, const Kept& b) { return a.when != b.when ? a.when < b.when : a.name < b.name; });
  for (const Kept& k : kept) {
    if (total <= kMaxSetAsideBytes) break;
    if (::unlink((dir / k.name).c_str()) == 0) total -= k.bytes;
  }
}

// Keeps content in a new file set aside under prefix, unless a file there holds it
// already; within the bound. Its path, or an empty one with errno set.
fs::path KeepAside(const fs::path& dir, const std::string& prefix, std::string_view content) {
  if (fs::path found = FindAside(dir, prefix, content); !found.empty()) return found;
  MakeRoomAside(dir, content.size());
  return WriteNewFile(dir, prefix, content);
}

// Gives the unreadable store file a name of its own so that whatever it holds survives
// for someone to look at; when its content (if it could be read) is set aside already,
// the file is only removed. Returns where it is kept, or an empty path with *why.
fs::path MoveAside(const fs::path& dir, const std::optional<std::string>& content, std::string* why) {
  const fs::path from = dir / kFileName;
  if (content) {
    if (fs::path found = FindAside(dir, kAsidePrefix, *content); !found.empty()) {
      if (::unlink(from.c_str()) != 0) {
        *why = ErrnoText("cannot remove", from, errno);
        return {};
      }
      SyncDir(dir);
      return found;
    }
  }
  struct stat own;
  if (::lstat(from.c_str(), &own) == 0 && S_ISREG(own.st_mode))
    MakeRoomAside(dir, static_cast<std::uintmax_t>(own.st_size));
  const std::string stamp = Stamp();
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

  std::optional<std::string> SetAside(std::string_view key, std::string_view text) override {
    const std::string prefix = "prefs." + PlainKey(key) + ".unreadable-";
    const fs::path path = KeepAside(dir_, prefix, text);
    if (path.empty()) return std::nullopt;
    return path.string();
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

// Values for this session only. Loading fills it through SetString, so refusing starts
// after the file has been read.
class SessionStore final : public PreferenceStore {
 public:
  explicit SessionStore(bool refuseSaves) : refuseSaves_(refuseSaves) {}
  std::optional<std::string> GetString(std::string_view key) const override { return values_.GetString(key); }
  bool SetString(std::string_view key, std::string_view text) override {
    return values_.SetString(key, text) && !Refusing();
  }
  bool HasKey(std::string_view key) const override { return values_.HasKey(key); }
  bool DeleteKey(std::string_view key) override { return values_.DeleteKey(key) && !Refusing(); }
  std::optional<std::string> SetAside(std::string_view key, std::string_view text) override {
    if (Refusing()) return std::nullopt;
    return values_.SetAside(key, text);
  }
  void Loaded() { loaded_ = true; }

 private:
  bool Refusing() const { return refuseSaves_ && loaded_; }
  MemoryPreferenceStore values_;
  bool refuseSaves_;
  bool loaded_ = false;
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
    std::string why;
    const int err = ReadAll(file, &text, &why);
    std::optional<Values> parsed;
    std::vector<std::string> dropped;
    if (err == 0) parsed = ParseStore(text, &why, &dropped);
    if (parsed) {
      values = std::move(*parsed);
      if (!dropped.empty()) {
        // The next save writes only the good members, so the file as it was is kept.
        std::string names;
        for (const std::string& name : dropped) {
          if (names.size() > 200) {
            names += ", ...";
            break;
          }
          names += (names.empty() ? "\"" : ", \"") + PlainKey(name) + "\"";
        }
        const fs::path copy = KeepAside(dir, std::string(kAsidePrefix), text);
        message = file.string() + " has members that are not texts or cannot be read (" + names +
                  "); they are left out, " +
                  (copy.empty() ? "and a copy of the file could not be kept"
                                : "the file as it was is kept as " + copy.string());
      }
    } else if (err != ENOENT) {
      std::string move_error;
      const fs::path aside = MoveAside(dir, err == 0 ? std::optional<std::string>(text) : std::nullopt, &move_error);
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

std::unique_ptr<PreferenceStore> OpenFilePreferenceStoreReadOnly(const fs::path& dir, std::string* error,
                                                                 bool refuseSaves) {
  // Nothing here may touch the folder: its owner may be saving into it right now.
  auto store = std::make_unique<SessionStore>(refuseSaves);
  std::string message;
  const fs::path file = dir / kFileName;
  std::string text;
  std::string why;
  const int err = ReadAll(file, &text, &why);
  std::vector<std::string> dropped;
  if (err == 0) {
    if (auto parsed = ParseStore(text, &why, &dropped)) {
      for (const auto& [key, value] : *parsed) store->SetString(key, value);
      if (!dropped.empty()) message = file.string() + " has members that are not texts; they are left out";
    } else {
      message = file.string() + " is unreadable (" + why + "); starting empty";
    }
  } else if (err != ENOENT) {
    message = file.string() + " is unreadable (" + why + "); starting empty";
  }
  store->Loaded();
  if (error != nullptr) *error = std::move(message);
  return store;
}

}  // namespace qm
