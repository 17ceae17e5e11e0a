/*
 * Runs a player's account, saved games, achievements and leaderboard against a game-services
 * server, over HTTP with JSON bodies. Calls on the main thread check their input, copy what the
 * request needs (such as the token) into a job and post it; one worker thread runs the jobs in
 * order and queues a completion with the reply. DispatchCompletions runs the completions on the
 * main thread, where they update the cached state and call the caller's callback, so that state
 * needs no lock. Authenticate has to succeed before the other requests are sent. A few account
 * calls stay outside this path and block their caller.
 */
#include "platform/local/http_game_services.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

namespace qm {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxSavedGameBytes = 256 * 1024;  // the server's own bound
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
constexpr std::size_t kMaxDeviceFileBytes = 4096;

struct Reply {
  long status = 0;  // 0: no answer (no server, a dropped connection, a time-out)
  std::string body;
  std::string error;
  // value() throws on anything but an object, so text that does not parse, an array or a bare
  // number becomes an empty object here and callers get their defaults. The false turns parse
  // exceptions off.
  json Json() const {
    json parsed = json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
  }
};

// libcurl is loaded when a server is first named, not linked: linking it would map it, its
// TLS and its Kerberos libraries into every game, which costs several MiB of memory at the
// start of a game that plays without a server.
struct CurlLibrary {
  // decltype does not evaluate its operand, so this takes the signature from curl.h without
  // leaving a link-time reference to libcurl.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  bool loaded = false;

  static const CurlLibrary& Get() {
    // A static local is initialised once even if two threads arrive together, so curl_global_init
    // runs a single time, before an Http takes its handle.
    static const CurlLibrary library = Load();
    return library;
  }

 private:
  template <typename F>
  static bool Find(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
  }
  static CurlLibrary Load() {
    CurlLibrary c;
    // RTLD_NOW resolves the library's symbols here, so a broken install fails at this line and not
    // in a later call. The handle is not closed, as the pointers are good only while the library
    // stays mapped.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return c;
    // The chain stops at the first missing name and leaves loaded false. The pointers after it are
    // then still null, so loaded has to be checked before one is called.
    c.loaded = Find(handle, "curl_global_init", &c.global_init) && Find(handle, "curl_easy_init", &c.easy_init) &&
               Find(handle, "curl_easy_cleanup", &c.easy_cleanup) && Find(handle, "curl_easy_reset", &c.easy_reset) &&
               Find(handle, "curl_easy_setopt", &c.easy_setopt) && Find(handle, "curl_easy_perform", &c.easy_perform) &&
               Find(handle, "curl_easy_getinfo", &c.easy_getinfo) && Find(handle, "curl_easy_strerror", &c.easy_strerror) &&
               Find(handle, "curl_slist_append", &c.slist_append) && Find(handle, "curl_slist_free_all", &c.slist_free_all);
    if (c.loaded) c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }
};

// libcurl's write callback, which may get the body in several pieces. Returning less than was
// offered makes libcurl fail the transfer, so a body over the 1 MiB bound ends as an error with
// status 0, not as a cut reply.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * count > kMaxReplyBytes) return 0;  // a reply that big is not ours
  out->append(data, size * count);
  return size * count;
}

// One libcurl handle, used by one thread at a time; it keeps the connection open between
// requests.
class Http {
 public:
  Http() : curl(CurlLibrary::Get()) {
    // Without the library curl_ stays null; Send and the destructor both test for that.
    if (curl.loaded) curl_ = curl.easy_init();
  }
  ~Http() {
    if (curl_) curl.easy_cleanup(curl_);
  }
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // Sends one request and waits for it to end. Status stays 0 unless the whole reply arrived,
  // which SendWithRetry and Describe read as no answer. An HTTP error such as 404 is an answer and
  // keeps its body.
  Reply Send(const std::string& method, const std::string& url, const std::string& token, const std::string& body,
             long timeoutMs) {
    Reply reply;
    if (!curl_) return Reply{0, {}, curl.loaded ? "libcurl could not start" : "libcurl is missing (install libcurl4)"};
    // Clears the options of the request before, such as its method and body, but keeps the open
    // connections.
    curl.easy_reset(curl_);
    curl_slist* headers = nullptr;
    // libcurl does not copy this list, so it may be freed only after easy_perform has returned.
    headers = curl.slist_append(headers, "Content-Type: application/json");
    if (!token.empty()) headers = curl.slist_append(headers, ("Authorization: Bearer " + token).c_str());
    curl.easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl.easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    // The body option below would by itself make the request a POST; this name is what turns it
    // into a PUT.
    curl.easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method != "GET") {
      // libcurl keeps the pointer and does not copy the text, so body has to live until
      // easy_perform returns. The caller's string does.
      curl.easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
      curl.easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl.easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Collect);
    curl.easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    // To libcurl 0 means no limit at all, hence the floor of 1 ms.
    curl.easy_setopt(curl_, CURLOPT_TIMEOUT_MS, std::max(timeoutMs, 1L));
    // Connecting gets five seconds at most and no more than the whole request: with 10000 ms it is
    // 5000, with 1500 ms it is 1500.
    curl.easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, std::min(std::max(timeoutMs, 1L), 5000L));
    // Keeps libcurl from using signals for its time-outs, which does not work in a process with
    // several threads.
    curl.easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its 3xx status, which callers treat as a failure, and the token is
    // not sent on to another address.
    curl.easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    const CURLcode code = curl.easy_perform(curl_);
    curl.slist_free_all(headers);
    if (code != CURLE_OK) {
      reply.error = curl.easy_strerror(code);
      // Part of the body may have arrived before the failure; it must not be parsed as a reply.
      reply.body.clear();
      return reply;
    }
    curl.easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
  }

 private:
  const CurlLibrary& curl;
  CURL* curl_ = nullptr;
};

// Tries again, with back-off, while there is no answer or the server asks to wait; gives up
// at the deadline.
Reply SendWithRetry(Http& http, const std::string& method, const std::string& url, const std::string& token,
                    const std::string& body, Clock::time_point deadline) {
  Reply reply;
  // The pause doubles after each try. With four seconds to go and a server that refuses at once,
  // tries start near 0, 0.25, 0.75, 1.75 and 3.75 s; the next pause, 4 s, would pass the deadline,
  // so the fifth reply is returned.
  auto pause = std::chrono::milliseconds(250);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      // The reply is still untouched here if the deadline had passed before the first try. An
      // error text from an earlier try is kept.
      if (reply.error.empty() && reply.status == 0) reply.error = "timed out";
      return reply;
    }
    reply = http.Send(method, url, token, body, std::min<long>(static_cast<long>(left), 10'000));
    // Other statuses, 500 included, are final and go back at once.
    const bool again = reply.status == 0 || reply.status == 429 || reply.status == 503;
    if (!again || Clock::now() + pause >= deadline) return reply;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

std::string Describe(const Reply& r) {
  if (r.status == 0) return "no answer from the game-services server: " + r.error;
  const std::string why = r.Json().value("error", "");
  return "the game-services server answered " + std::to_string(r.status) + (why.empty() ? "" : ": " + why);
}

// Statuses not named here, such as 404, 409 or 500, become InternalError. 201 counts as success,
// so callers that accept 200 alone have to turn that case into a failure themselves.
ServicesStatus StatusOf(const Reply& r) {
  if (r.status == 200 || r.status == 201) return ServicesStatus::Success;
  if (r.status == 0) return ServicesStatus::Timeout;
  if (r.status == 401) return ServicesStatus::AuthenticationError;
  if (r.status == 400 || r.status == 413) return ServicesStatus::BadInput;
  return ServicesStatus::InternalError;
}

// 64 hex digits and nothing else, so a token holds no space or line break when it goes into the
// Authorization header. The cast matters: isxdigit is undefined for a negative char.
bool ValidToken(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Request paths begin with a slash, so the base must not end in one. The device file also compares
// the server as an exact string, so callers have to trim before they load or save.
std::string Trimmed(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A device as the server hands it out and the device file keeps it; nullopt without a
// well-formed token.
std::optional<HttpGameServices::Device> DeviceFromJson(const json& j) {
  HttpGameServices::Device d;
  d.token = j.value("token", "");
  d.name = j.value("name", "");
  // An account that is missing or no integer leaves the field at its default; the token alone
  // decides whether the device is accepted.
  if (j.contains("account") && j["account"].is_number_integer()) d.account = j["account"].get<std::int64_t>();
  if (!ValidToken(d.token)) return std::nullopt;
  return d;
}

// Returns nullopt for a missing, oversized, damaged or foreign file alike, and EnsureDeviceWith
// then asks the server for a new account.
std::optional<HttpGameServices::Device> LoadDevice(const std::filesystem::path& file, const std::string& url) {
  if (file.empty()) return std::nullopt;
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One byte more than allowed, so that a file over the bound shows: 4096 bytes read is accepted,
  // 4097 is refused.
  std::string text(kMaxDeviceFileBytes + 1, '\0');
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxDeviceFileBytes) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object() || j.value("server", "") != url) return std::nullopt;  // another server's account
  return DeviceFromJson(j);
}

// Written aside and renamed over, readable by the player alone: the token is the account.
bool SaveDevice(const std::filesystem::path& file, const std::string& url, const HttpGameServices::Device& d,
                std::string* why) {
  // An empty path means that the account is not kept on disk, which counts as success.
  if (file.empty()) return true;
  const std::string text = json{{"server", url}, {"account", d.account}, {"name", d.name}, {"token", d.token}}.dump();
  // The same directory as the target, so the rename stays on one file system and replaces the old
  // file in one step.
  const std::filesystem::path temp = file.string() + ".new";
  ::unlink(temp.c_str());
  // O_EXCL refuses an existing file, so the unlink above has to clear what an interrupted save
  // left behind. Mode 0600 applies from the moment of creation.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A short write counts as a failure. The fsync comes before the rename, so that a crash does not
  // leave the final name on a file whose content never reached the disk.
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close stands first in the expression so that it runs even when the write failed; its own error
  // fails the save too.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    if (why) *why = "cannot keep the device's account in " + file.string();
  }
  return ok;
}

std::optional<HttpGameServices::Device> DeviceFrom(const Reply& r) { return DeviceFromJson(r.Json()); }

// Finds the device in the order memory, file, new account. A device found is first checked with
// the server. Both requests share one deadline, so a slow check leaves less time for the creation.
std::optional<HttpGameServices::Device> EnsureDeviceWith(Http& http, const std::string& url,
                                                         const std::filesystem::path& file, const std::string& name,
                                                         std::optional<HttpGameServices::Device> known,
                                                         Clock::time_point deadline, std::string* why) {
  if (!known) known = LoadDevice(file, url);
  if (known) {
    const Reply me = SendWithRetry(http, "GET", url + "/v1/me", known->token, "", deadline);
    if (me.status == 200) {
      // The server's name wins over the one in the file; the file itself is not rewritten.
      known->name = me.Json().value("name", known->name);
      return known;
    }
    // Only a 401 leads on to a new account. With no answer or a 500 the call fails instead, so an
    // outage does not replace the player's account.
    if (me.status != 401) {
      if (why) *why = Describe(me);
      return std::nullopt;
    }
    // The server no longer knows this device (a new database): start a new account.
  }
  const Reply made = SendWithRetry(http, "POST", url + "/v1/accounts", "", json{{"name", name}}.dump(), deadline);
  auto device = made.status == 201 ? DeviceFrom(made) : std::nullopt;
  if (!device) {
    if (why) *why = Describe(made);
    return std::nullopt;
  }
  // An account that could not be written to the file is reported as a failure, with SaveDevice's
  // text in why.
  if (!SaveDevice(file, url, *device, why)) return std::nullopt;
  return device;
}

// Saved games travel as JSON strings, which must be UTF-8. The trial dump finds bad bytes here,
// where they become nullopt; otherwise the exception would come when the request body is built.
std::optional<std::string> Text(const Bytes& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  try {
    (void)json(text).dump();  // refuses what is not UTF-8
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return text;
}

// 128 random bits as 32 hex digits, plus the closing zero, hence 33 chars. The generator is per
// thread and so needs no lock.
std::string RequestId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return id;
}

// Percent-encodes a name for use as one path segment: "a b/c" becomes "a%20b%2Fc", so a slash in a
// name adds no segment to the path.
std::string Escaped(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

struct HttpGameServices::Impl {
  // options and url are set before the worker starts and not changed afterwards, which is why jobs
  // read them without the mutex.
  Options options;
  std::string url;

  // The worker and what passes between it and the main thread.
  std::mutex mutex;
  // Signalled when a job is posted, when one ends and when stopping begins. The worker and
  // DispatchCompletions both wait on it, so notify_all is needed.
  std::condition_variable changed;
  std::deque<std::function<void(Http&)>> jobs;
  std::deque<std::function<void()>> completions;
  // Jobs taken from the queue but not finished. It rises under the same lock as the pop, so a job
  // is at no moment neither queued nor counted.
  int inFlight = 0;
  bool stopping = false;
  Clock::time_point stopBy{};
  std::thread worker;

  // Main thread only.
  bool activated = false;
  bool signedIn = false;
  std::optional<Device> device;
  struct Copy {
    // nullopt when the server's answer held no data text, which is not the same as an empty save.
    std::optional<Bytes> data;
    std::int64_t version = 0;
  };
  std::map<std::string, Copy> copies;
  std::map<std::string, std::int64_t> written;  // the newest version this device wrote
  struct Pending {
    Bytes data;
    // The version that the refused write was made on.
    std::int64_t base = 0;
  };
  std::map<std::string, Pending> pending;  // writes the server refused as conflicts
  std::map<std::string, ServicesAchievementState> achievements;
  std::map<std::string, std::int64_t> best;
  std::optional<ServicesScreen::Kind> screen;
  json leaderboard;  // the server's last answer
  std::string lastError;

  // Four seconds from now or, once stopping, the shared stopBy, so that the remaining jobs split
  // one allowance and do not each get their own.
  Clock::time_point Deadline() {
    std::lock_guard lock(mutex);
    return stopping ? stopBy : Clock::now() + std::chrono::seconds(4);
  }

  void Post(std::function<void(Http&)> job) {
    std::lock_guard lock(mutex);
    if (stopping) return;
    jobs.push_back(std::move(job));
    changed.notify_all();
  }
  // Queues work for the next DispatchCompletions. Calls refused at once go through here too, so a
  // caller's callback does not run inside the call that was given it.
  void Complete(std::function<void()> completion) {
    std::lock_guard lock(mutex);
    completions.push_back(std::move(completion));
  }

  void Work() {
    // Made on the worker's own thread, which keeps the handle to one thread and also moves the
    // loading of libcurl off the main one.
    Http http;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !jobs.empty(); });
      // While stopping, queued jobs still run in order until stopBy; what is left then is dropped.
      if (jobs.empty() || (stopping && Clock::now() >= stopBy)) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      ++inFlight;
      lock.unlock();
      // Runs without the lock, as the job takes the mutex itself in Deadline and Complete.
      job(http);
      lock.lock();
      --inFlight;
      changed.notify_all();
    }
  }

  // A request from a job: the server's address before the path, this device's token.
  Reply Send(Http& http, const std::string& method, const std::string& path, const std::string& token,
             const std::string& body = {}) {
    return SendWithRetry(http, method, url + path, token, body, Deadline());
  }

  std::string Token() const { return device ? device->token : std::string(); }

  void Write(const std::string& name, Bytes bytes, std::int64_t base, std::function<void(ServicesStatus, std::int64_t)> then);
};

// Settles one conflict by the player's choice and then finishes the open that found it. It refers
// to Impl without owning it, so it must not be used after the client is destroyed.
class HttpGameServices::Resolver final : public ConflictResolver {
 public:
  Resolver(Impl& impl, std::string name, std::int64_t serverVersion, OpenDone done)
      : impl_(impl), name_(std::move(name)), serverVersion_(serverVersion), done_(std::move(done)) {}
  void ChooseSavedGame(const SavedGame& chosen) override {
    if (!done_) return;  // chosen already
    // Emptying done_ here is what makes a second choice do nothing.
    OpenDone done = std::exchange(done_, nullptr);
    auto it = impl_.pending.find(name_);
    // A choice other than "unmerged", or a refused write that is no longer there, keeps the
    // server's copy: the pending write is dropped and nothing is sent.
    if (chosen.copy != "unmerged" || it == impl_.pending.end()) {
      impl_.pending.erase(name_);
      return impl_.Complete([done, game = SavedGame{name_, serverVersion_, ""}] { if (done) done(ServicesStatus::Success, game); });
    }
    Bytes mine = it->second.data;
    impl_.pending.erase(it);
    // The write is based on the server's version, not on its old base: with a copy made on 3 and
    // the server at 5, it goes out with base 5. If the server refuses it again, Write files it as
    // pending anew.
    impl_.Write(name_, std::move(mine), serverVersion_, [done, name = name_](ServicesStatus status, std::int64_t version) {
      if (done) done(status, SavedGame{name, version, ""});
    });
  }

 private:
  Impl& impl_;
  std::string name_;
  std::int64_t serverVersion_;
  OpenDone done_;
};

// Checks and encodes the bytes on the main thread, sends them from the worker and records the
// outcome in a completion. On failure, then gets the base back as the version.
void HttpGameServices::Impl::Write(const std::string& name, Bytes bytes, std::int64_t base,
                                   std::function<void(ServicesStatus, std::int64_t)> then) {
  const auto text = Text(bytes);
  if (bytes.size() > kMaxSavedGameBytes || !text) {
    return Complete([then, base] { then(ServicesStatus::BadInput, base); });
  }
  const std::int64_t level = options.levelOf ? options.levelOf(bytes) : 0;
  const std::string body = json{{"data", *text}, {"baseVersion", base}, {"level", std::max<std::int64_t>(level, 0)}}.dump();
  // The token is copied now, since device belongs to the main thread and the worker must not read
  // it.
  Post([this, name, body, base, bytes = std::move(bytes), then, token = Token()](Http& http) {
    const Reply r = Send(http, "PUT", "/v1/saved-games/" + Escaped(name), token, body);
    Complete([this, r, name, base, bytes, then] {
      if (r.status == 200) {
        const std::int64_t version = r.Json().value("version", std::int64_t{0});
        written[name] = version;
        copies[name] = Copy{bytes, version};
        lastError.clear();
        return then(ServicesStatus::Success, version);
      }
      if (r.status == 409) {
        // Another device wrote since, or holds more: keep this copy for the next open to
        // settle with the stored one, as the local client does.
        const json server = r.Json().value("server", json());
        // The refusal may carry the server's copy. Keeping it lets StoredCopy show that copy at
        // once, without another request.
        if (server.is_object()) {
          const std::string data = server.value("data", "");
          copies[name] = Copy{Bytes(data.begin(), data.end()), server.value("version", std::int64_t{0})};
        }
        // One refused write is kept per name; a later one takes its place.
        pending[name] = Pending{bytes, base};
        lastError = "conflict: " + name + " changed on another device";
        return then(ServicesStatus::InternalError, base);
      }
      lastError = Describe(r);
      // StatusOf also calls 201 a success, but only a 200 has stored anything in the maps above,
      // so it is passed on as an error.
      then(StatusOf(r) == ServicesStatus::Success ? ServicesStatus::InternalError : StatusOf(r), base);
    });
  });
}

HttpGameServices::HttpGameServices(Options options) : impl_(std::make_unique<Impl>()) {
  // The url is read before the next line moves options away. The thread starts last, because Work
  // may use both at once.
  impl_->url = Trimmed(options.url);
  impl_->options = std::move(options);
  impl_->worker = std::thread([impl = impl_.get()] { impl->Work(); });
}

// Gives queued jobs, such as a last save, up to one second more. The join has to come before Impl
// is freed, as the worker holds it by raw pointer. Completions still queued are not run, so their
// callbacks are not called.
HttpGameServices::~HttpGameServices() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->stopBy = Clock::now() + std::chrono::seconds(1);
    impl_->changed.notify_all();
  }
  impl_->worker.join();
}

std::string HttpGameServices::lastError() const { return impl_->lastError; }
void HttpGameServices::Initialize(const Configuration&) {}
void HttpGameServices::SetDebugLogging(bool) {}
GameServicesClient* HttpGameServices::Activate() {
  impl_->activated = true;
  return this;
}
bool HttpGameServices::activated() const { return impl_->activated; }
bool HttpGameServices::IsAuthenticated() const { return impl_->signedIn; }

void HttpGameServices::Authenticate(SignInDone done) {
  Impl& s = *impl_;
  // A device already in memory goes along as a copy and is preferred to the file. A failed sign-in
  // leaves device and signedIn as they were.
  s.Post([&s, done, known = s.device](Http& http) {
    std::string why;
    auto device = EnsureDeviceWith(http, s.url, s.options.deviceFile, s.options.accountName, known, s.Deadline(), &why);
    s.Complete([&s, device, why, done] {
      if (device) {
        s.device = device;
        s.signedIn = true;
        s.lastError.clear();
      } else {
        s.lastError = why;
      }
      if (done) done(device.has_value());
    });
  });
}

// Fetches the server's copy and caches it. If an earlier write of this name was refused, the open
// is not finished yet: both copies go to onConflict, and done waits for the resolver.
void HttpGameServices::OpenWithManualConflictResolution(const std::string& name, DataSource, bool,
                                                        ConflictCallback onConflict, OpenDone done) {
  Impl& s = *impl_;
  if (!s.signedIn) {
    return s.Complete([done, name] { if (done) done(ServicesStatus::AuthenticationError, SavedGame{name, 0, ""}); });
  }
  s.Post([&s, name, onConflict, done, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "GET", "/v1/saved-games/" + Escaped(name), token);
    s.Complete([&s, r, name, onConflict, done] {
      if (r.status != 200) {
        s.lastError = Describe(r);
        if (done) done(StatusOf(r) == ServicesStatus::Success ? ServicesStatus::InternalError : StatusOf(r), SavedGame{name, 0, ""});
        return;
      }
      const json j = r.Json();
      Impl::Copy copy;
      copy.version = j.value("version", std::int64_t{0});
      if (j.contains("data") && j["data"].is_string()) {
        const std::string data = j["data"];
        copy.data = Bytes(data.begin(), data.end());
      }
      s.copies[name] = copy;
      s.written.erase(name);  // what this device wrote is now part of what it read
      const auto it = s.pending.find(name);
      if (it == s.pending.end()) {
        if (done) done(ServicesStatus::Success, SavedGame{name, copy.version, ""});
        return;
      }
      // done passes to the resolver, which calls it after the choice. The labels "original" and
      // "unmerged" tell the copies apart, and ChooseSavedGame tests for the second.
      auto resolver = std::make_shared<Resolver>(s, name, copy.version, done);
      if (onConflict)
        onConflict(resolver, SavedGame{name, copy.version, "original"}, copy.data, SavedGame{name, it->second.base, "unmerged"},
                   std::optional<Bytes>(it->second.data));
    });
  });
}

void HttpGameServices::ReadBinaryData(const SavedGame& game, ReadDone done) {
  Impl& s = *impl_;
  if (!s.signedIn) return s.Complete([done] { if (done) done(ServicesStatus::AuthenticationError, Bytes{}); });
  const auto it = s.copies.find(game.name);
  // The cached bytes serve only if they are of the very version asked for; a copy without data
  // reads as empty.
  if (it != s.copies.end() && it->second.version == game.version) {
    return s.Complete([done, bytes = it->second.data.value_or(Bytes{})] { if (done) done(ServicesStatus::Success, bytes); });
  }
  // On a version mismatch the caller gets what the server holds now, and the cache stays as it
  // was.
  s.Post([&s, name = game.name, done, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "GET", "/v1/saved-games/" + Escaped(name), token);
    s.Complete([&s, r, done] {
      if (r.status != 200) {
        s.lastError = Describe(r);
        if (done) done(StatusOf(r) == ServicesStatus::Success ? ServicesStatus::InternalError : StatusOf(r), Bytes{});
        return;
      }
      const json j = r.Json();
      const std::string data = j.contains("data") && j["data"].is_string() ? j["data"].get<std::string>() : "";
      if (done) done(ServicesStatus::Success, Bytes(data.begin(), data.end()));
    });
  });
}

void HttpGameServices::CommitUpdate(const SavedGame& game, const MetadataChange&, Bytes bytes, WriteDone done) {
  Impl& s = *impl_;
  if (!s.signedIn) return s.Complete([done, game] { if (done) done(ServicesStatus::AuthenticationError, game); });
  // This device's own writes since the open go on top: its newer progress includes them.
  std::int64_t base = game.version;
  // Opened at version 4, a first commit may return 5. A second commit with the same game still
  // says 4, so the base becomes max(4, 5) = 5. This needs the first commit's completion to have
  // run, as that is what fills written.
  if (const auto it = s.written.find(game.name); it != s.written.end()) base = std::max(base, it->second);
  s.Write(game.name, std::move(bytes), base, [done, name = game.name](ServicesStatus status, std::int64_t version) {
    if (done) done(status, SavedGame{name, version, ""});
  });
}

void HttpGameServices::ReportProgress(const std::string& achievementId, double percent, ReportDone done) {
  Impl& s = *impl_;
  const bool known = std::any_of(s.options.achievements.begin(), s.options.achievements.end(),
                                 [&](const AchievementDefinition& d) { return d.id == achievementId; });
  // Progress below 100 is not sent. For a known achievement a signed-in player still gets true, so
  // 40 percent succeeds without a request.
  if (!s.signedIn || !known || percent < 100) {
    if (done) s.Complete([done, ok = s.signedIn && known] { done(ok); });
    return;
  }
  s.Post([&s, achievementId, done, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "POST", "/v1/achievements/" + Escaped(achievementId) + "/unlock", token, "{}");
    s.Complete([&s, r, achievementId, done] {
      if (r.status == 200) s.achievements[achievementId] = {achievementId, true, static_cast<std::int32_t>(r.Json().value("steps", 0))};
      else s.lastError = Describe(r);
      if (done) done(r.status == 200);
    });
  });
}

void HttpGameServices::IncrementAchievement(const std::string& achievementId, std::int32_t steps, ReportDone done) {
  Impl& s = *impl_;
  // Stays 0 for an id that is not defined, so the test below refuses unknown achievements as well
  // as those without steps.
  std::int32_t total = 0;
  for (const auto& d : s.options.achievements)
    if (d.id == achievementId) total = d.totalSteps;
  if (!s.signedIn || total <= 0 || steps <= 0) {
    if (done) s.Complete([done] { done(false); });
    return;
  }
  // One id per call, the same on every retry of it: the server counts it once.
  const std::string body = json{{"steps", steps}, {"requestId", RequestId()}, {"total", total}}.dump();
  s.Post([&s, achievementId, body, done, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "POST", "/v1/achievements/" + Escaped(achievementId) + "/increment", token, body);
    s.Complete([&s, r, achievementId, done] {
      if (r.status == 200) {
        const json j = r.Json();
        // The server's count replaces the local one. It is read as 64 bits and capped at INT32_MAX
        // before the cast, so a large count does not wrap to a negative one.
        s.achievements[achievementId] = {achievementId, j.value("unlocked", false),
                                         static_cast<std::int32_t>(std::min<std::int64_t>(j.value("steps", std::int64_t{0}), INT32_MAX))};
      } else {
        s.lastError = Describe(r);
      }
      if (done) done(r.status == 200);
    });
  });
}

void HttpGameServices::ReportScore(std::int64_t score, const std::string& leaderboardId, ReportDone done) {
  Impl& s = *impl_;
  if (!s.signedIn || score < 0) {
    if (done) s.Complete([done] { done(false); });
    return;
  }
  s.Post([&s, score, leaderboardId, done, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "POST", "/v1/leaderboards/" + Escaped(leaderboardId) + "/scores", token,
                           json{{"score", score}}.dump());
    s.Complete([&s, r, leaderboardId, done] {
      // Keeps the best value from the reply, not the score just sent.
      if (r.status == 200) s.best[leaderboardId] = r.Json().value("best", std::int64_t{0});
      else s.lastError = Describe(r);
      if (done) done(r.status == 200);
    });
  });
}

void HttpGameServices::ShowAchievementsUI() {
  Impl& s = *impl_;
  // Set before the sign-in test and the request, so the screen opens at once with the states
  // already known; the answer updates them later.
  s.screen = ServicesScreen::Kind::Achievements;
  if (!s.signedIn) return;
  s.Post([&s, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "GET", "/v1/achievements", token);
    s.Complete([&s, r] {
      if (r.status != 200) return void(s.lastError = Describe(r));
      // A named copy is needed: items() refers to the object it is called on, and a temporary
      // would be gone before the loop ran.
      const json all = r.Json().value("achievements", json::object());
      for (const auto& [id, state] : all.items()) {
        if (!state.is_object()) continue;
        // Entries are updated one by one, so an achievement that the answer leaves out keeps its
        // state. The clamp keeps the steps in the range of the cast.
        s.achievements[id] = {id, state.value("unlocked", false),
                              static_cast<std::int32_t>(std::clamp<std::int64_t>(state.value("steps", std::int64_t{0}), 0, INT32_MAX))};
      }
    });
  });
}

void HttpGameServices::ShowLeaderboardUI() {
  Impl& s = *impl_;
  s.screen = ServicesScreen::Kind::Leaderboard;
  if (!s.signedIn) return;
  s.Post([&s, token = s.Token()](Http& http) {
    const Reply r = s.Send(http, "GET", "/v1/leaderboards/" + Escaped(s.options.leaderboardId) + "?top=10&around=2", token);
    s.Complete([&s, r] {
      if (r.status == 200) s.leaderboard = r.Json();
      else s.lastError = Describe(r);
    });
  });
}

void HttpGameServices::CloseScreen() { impl_->screen.reset(); }

std::optional<ServicesScreen> HttpGameServices::Screen() const {
  const Impl& s = *impl_;
  if (!s.screen) return std::nullopt;
  const std::string account = s.device ? s.device->name : "";
  if (*s.screen == ServicesScreen::Kind::Achievements) {
    ServicesScreen screen = AchievementsScreen(s.options.achievements, AchievementStates(), account);
    if (!s.signedIn) screen.subtitle = "Not signed in";
    return screen;
  }
  // The server ranks: the best ten, then this player and the ones around them.
  std::map<std::int64_t, std::pair<std::int64_t, json>> rows;  // rank order, by (rank, account)
  std::vector<json> all;
  for (const char* part : {"top", "above", "below"})
    for (const auto& row : s.leaderboard.value(part, json::array())) all.push_back(row);
  // The player may also be among the top rows, so the same account can be in the list twice before
  // the next loop.
  if (s.leaderboard.contains("me") && s.leaderboard["me"].is_object()) all.push_back(s.leaderboard["me"]);
  std::vector<json> unique;
  for (const auto& row : all) {
    if (!row.is_object()) continue;
    const auto id = row.value("account", std::int64_t{0});
    // The first row of an account stays: a player with rank 3 in "top" and again in "me" is shown
    // once.
    if (std::none_of(unique.begin(), unique.end(), [&](const json& u) { return u.value("account", std::int64_t{0}) == id; }))
      unique.push_back(row);
  }
  // Puts the collected parts in one order by rank, with the account number to settle equal ranks.
  std::sort(unique.begin(), unique.end(), [](const json& a, const json& b) {
    return std::pair(a.value("rank", std::int64_t{0}), a.value("account", std::int64_t{0})) <
           std::pair(b.value("rank", std::int64_t{0}), b.value("account", std::int64_t{0}));
  });
  ServicesScreen screen;
  screen.kind = ServicesScreen::Kind::Leaderboard;
  screen.title = "Leaderboard: level";
  screen.subtitle = !s.signedIn ? "Not signed in" : unique.empty() ? "No scores yet: win a level" : account;
  // The first row's score is the full bar, and the floor of 1 avoids a division by zero. With 40
  // at the top, a row of 10 gets 0.25; a score above the first row's is held at 1.
  const double top = unique.empty() ? 1 : std::max<double>(1, static_cast<double>(unique.front().value("score", std::int64_t{0})));
  for (const auto& row : unique) {
    ServicesScreen::Row r;
    r.title = "#" + std::to_string(row.value("rank", std::int64_t{0})) + " " + row.value("name", std::string());
    r.detail = std::to_string(row.value("score", std::int64_t{0}));
    r.progress = static_cast<float>(std::clamp(static_cast<double>(row.value("score", std::int64_t{0})) / top, 0.0, 1.0));
    // Compared by account and not by name, as two players may have the same name.
    r.highlighted = s.device && row.value("account", std::int64_t{0}) == s.device->account;
    screen.rows.push_back(std::move(r));
  }
  return screen;
}

void HttpGameServices::DispatchCompletions() {
  Impl& s = *impl_;
  std::deque<std::function<void()>> ready;
  {
    std::unique_lock lock(s.mutex);
    // Waits until no job is queued or running, or for 15 seconds, and then goes on with what is
    // there. A job queues its completion before inFlight drops, so results of finished jobs are in
    // the swap below.
    if (s.options.settleBeforeDispatch)
      s.changed.wait_for(lock, std::chrono::seconds(15), [&] { return s.jobs.empty() && s.inFlight == 0; });
    // Takes the whole queue and then lets go of the lock. Completions call Post and Complete,
    // which lock this same mutex, so running them under it would deadlock.
    ready.swap(s.completions);
  }
  // Completions queued while these run wait for the next frame.
  for (auto& completion : ready) completion();
}

// Covers the three stages of a request: queued, running, and answered but not yet dispatched.
bool HttpGameServices::HasPendingCompletions() const {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  return !s.jobs.empty() || s.inFlight > 0 || !s.completions.empty();
}

// The copy from the last open, accepted write or conflict reply. nullopt means either that the
// name has no entry or that the server sent no data for it.
std::optional<Bytes> HttpGameServices::StoredCopy(const std::string& name) const {
  const auto it = impl_->copies.find(name);
  if (it == impl_->copies.end()) return std::nullopt;
  return it->second.data;
}

std::vector<ServicesAchievementState> HttpGameServices::AchievementStates() const {
  std::vector<ServicesAchievementState> out;
  for (const auto& [id, state] : impl_->achievements) out.push_back(state);
  return out;
}

// nullopt until a score report for this leaderboard has succeeded in this client; nothing is
// fetched here.
std::optional<std::int64_t> HttpGameServices::BestScore(const std::string& leaderboardId) const {
  const auto it = impl_->best.find(leaderboardId);
  if (it == impl_->best.end()) return std::nullopt;
  return it->second;
}

// Blocks the caller for the requests, with a deadline of ten seconds, using an Http of its own. No
// device is passed in, so the file is looked at first.
std::optional<HttpGameServices::Device> HttpGameServices::EnsureDevice(const std::string& url,
                                                                      const std::filesystem::path& file,
                                                                      const std::string& name, std::string* why) {
  Http http;
  return EnsureDeviceWith(http, Trimmed(url), file, name, std::nullopt, Clock::now() + std::chrono::seconds(10), why);
}

std::optional<std::string> HttpGameServices::NewLinkCode(const std::string& url, const Device& device, std::string* why) {
  Http http;
  const Reply r = SendWithRetry(http, "POST", Trimmed(url) + "/v1/link-codes", device.token, "{}",
                                Clock::now() + std::chrono::seconds(10));
  const std::string code = r.Json().value("code", "");
  // A 201 without a code is a failure too, as the caller would have nothing to show.
  if (r.status != 201 || code.empty()) {
    if (why) *why = Describe(r);
    return std::nullopt;
  }
  return code;
}

// Trades a link code for a device of its account, blocking like EnsureDevice. No token is sent:
// the code stands in for it.
std::optional<HttpGameServices::Device> HttpGameServices::Join(const std::string& url, const std::string& code,
                                                              const std::filesystem::path& file, std::string* why) {
  Http http;
  const Reply r = SendWithRetry(http, "POST", Trimmed(url) + "/v1/link-codes/join", "", json{{"code", code}}.dump(),
                                Clock::now() + std::chrono::seconds(10));
  auto device = r.status == 200 ? DeviceFrom(r) : std::nullopt;
  if (!device) {
    if (why) *why = r.status == 404 ? "this code is wrong, spent or expired" : Describe(r);
    return std::nullopt;
  }
  // Replaces the account that the file held before. The url is saved trimmed, the form that
  // LoadDevice compares with. A client that already has a device in memory keeps using that one.
  if (!SaveDevice(file, Trimmed(url), *device, why)) return std::nullopt;
  return device;
}

}  // namespace qm
