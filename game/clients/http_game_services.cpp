#include "game/clients/http_game_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "game/clients/services_reply.hpp"

namespace qm {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxSavedGameBytes = 256 * 1024;  // the server's own bound
constexpr std::size_t kMaxDeviceFileBytes = 4096;
// Increments still owed to the server are kept across runs; a player offline for long
// keeps the newest of them (a hint is four).
constexpr std::size_t kMaxOwedIncrements = 400;
constexpr std::size_t kMaxOwedFileBytes = 256 * 1024;

// Written aside and renamed over, readable by the player alone, never through a link.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path temp = file.string() + ".new";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string ReadSmallFile(const std::filesystem::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  for (ssize_t n; got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fd);
  text.resize(got <= limit ? got : 0);
  return text;
}

ServicesStatus StatusOf(const ServicesReply& r) {
  if (r.status == 200 || r.status == 201) return ServicesStatus::Success;
  if (r.status == 0) return ServicesStatus::Timeout;
  if (r.status == 401) return ServicesStatus::AuthenticationError;
  if (r.status == 400 || r.status == 413) return ServicesStatus::BadInput;
  return ServicesStatus::InternalError;
}

bool ValidToken(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<std::string> Text(const Bytes& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  try {
    (void)json(text).dump();  // refuses what is not UTF-8
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return text;
}

std::string RequestId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return id;
}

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
  Options options;
  std::string url;
  std::unique_ptr<ServicesTransport> transport;
  // Main thread only, as is everything below: the transport answers in Poll.
  std::deque<std::function<void()>> completions;

  bool activated = false;
  bool signedIn = false;
  std::optional<Device> device;
  struct Copy {
    std::optional<Bytes> data;
    std::int64_t version = 0;
  };
  std::map<std::string, Copy> copies;
  std::map<std::string, std::int64_t> written;  // the newest version this device wrote
  struct Pending {
    Bytes data;
    std::int64_t base = 0;
  };
  std::map<std::string, Pending> pending;  // writes the server refused as conflicts
  std::map<std::string, ServicesAchievementState> achievements;
  std::map<std::string, std::int64_t> best;
  // Increments no answer came for (offline, the server busy), each with its request id:
  // sent again with the next one, or at the next sign-in, and counted once by the server
  // even if the first did arrive.
  struct Increment {
    std::string id;
    std::string body;
    std::string request;  // its request id, also in body
  };
  std::vector<Increment> unsent;
  // Every increment from its first send until the server took or refused it, kept in
  // owedFile, so one the game quit or was killed before it counted goes at a later run's
  // sign-in under the same request id: the server applies an id once per account, for
  // ever, so a copy that did arrive is not counted again. Kept per account: another
  // account (a join since) would count them for a player who did not earn them.
  std::vector<Increment> owed;
  std::int64_t owedAccount = 0;
  bool owedChanged = false;
  bool owedLoaded = false;
  std::filesystem::path OwedFile() const {
    if (options.deviceFile.empty()) return {};
    std::filesystem::path file = options.deviceFile;
    return file.replace_extension(".increments.json");
  }
  void Owe(const Increment& increment) {
    owed.push_back(increment);
    if (owed.size() > kMaxOwedIncrements) owed.erase(owed.begin());
    owedChanged = true;
  }
  void Settled(const std::string& request) {
    std::erase_if(owed, [&](const Increment& i) { return i.request == request; });
    owedChanged = true;
  }
  void KeepOwed() {
    if (!std::exchange(owedChanged, false) || OwedFile().empty()) return;
    json list = json::array();
    for (const Increment& i : owed) list.push_back({{"id", i.id}, {"body", i.body}, {"request", i.request}});
    if (owed.empty()) {
      ::unlink(OwedFile().c_str());
    } else if (!WriteFileAtomically(OwedFile(), json{{"account", owedAccount}, {"increments", list}}.dump())) {
      lastError = "cannot keep the achievement steps still owed in " + OwedFile().string();
    }
  }
  // Those an earlier run left, for the account now signed in.
  void TakeOwed() {
    if (std::exchange(owedLoaded, true) || OwedFile().empty() || !device) return;
    const json j = json::parse(ReadSmallFile(OwedFile(), kMaxOwedFileBytes), nullptr, false);
    std::vector<Increment> earlier;
    if (j.is_object() && NumberField(j, "account") == device->account && j.contains("increments") &&
        j["increments"].is_array())
      for (const json& i : j["increments"])
        if (i.is_object() && !TextField(i, "id").empty() && !TextField(i, "request").empty())
          earlier.push_back({TextField(i, "id"), TextField(i, "body"), TextField(i, "request")});
    owedAccount = device->account;
    for (Increment& i : earlier) {
      unsent.push_back(i);
      owed.insert(owed.begin(), std::move(i));
    }
    if (owed.size() > kMaxOwedIncrements) owed.erase(owed.begin(), owed.end() - kMaxOwedIncrements);
    owedChanged = true;
  }
  std::optional<ServicesScreen::Kind> screen;
  json leaderboard;  // the server's last answer
  std::string lastError;
  std::string lastSaid;  // the failure last handed to options.failed

  void Complete(std::function<void()> completion) { completions.push_back(std::move(completion)); }

  // A request: the server's address before the path; its answer runs `then` in the
  // dispatch after it came.
  void Send(const std::string& method, const std::string& path, const std::string& token, const std::string& body,
            std::function<void(const ServicesReply&)> then) {
    transport->Send(ServicesRequest{method, url + path, token, body}, [this, then = std::move(then)](ServicesReply r) {
      Complete([then, r = std::move(r)] { then(r); });
    });
  }

  std::string Token() const { return device ? device->token : std::string(); }

  void SignIn(std::optional<Device> known, SignInDone done);
  void MakeAccount(SignInDone done);
  void SignedIn(Device d, SignInDone done) {
    device = std::move(d);
    signedIn = true;
    lastError.clear();
    // The account's achievements, asked for beside the game's first read: the game tells a
    // new unlock from one the account already had (another device's, an earlier run's) by
    // them, and a level is not won in the time of one answer.
    Send("GET", "/v1/achievements", Token(), "", [this](const ServicesReply& r) {
      if (r.status == 200) TakeAchievements(r);
    });
    if (device->account != owedAccount && owedLoaded) {
      // Signed in as another account: what the last one was owed is not this one's.
      owed.clear();
      unsent.clear();
      owedAccount = device->account;
      owedChanged = true;
    }
    TakeOwed();
    SendUnsent();
    if (done) done(true);
  }
  void TakeAchievements(const ServicesReply& r) {
    const json reply = ReplyJson(r);
    const auto all = reply.find("achievements");
    if (all == reply.end() || !all->is_object()) return;
    for (const auto& [id, state] : all->items()) {
      if (!state.is_object()) continue;
      achievements[id] = {id, FlagField(state, "unlocked"),
                          static_cast<std::int32_t>(std::clamp<std::int64_t>(NumberField(state, "steps"), 0, INT32_MAX))};
    }
  }
  void SignInFailed(std::string why, SignInDone done) {
    lastError = std::move(why);
    if (done) done(false);
  }
  bool Keep(const Device& d, std::string* why) {
    if (!SaveDevice(options.deviceFile, url, d, why)) return false;
    if (options.deviceSaved && !options.deviceFile.empty()) options.deviceSaved();
    return true;
  }

  void Write(const std::string& name, Bytes bytes, std::int64_t base, std::function<void(ServicesStatus, std::int64_t)> then);
  void SendIncrement(Increment increment, ReportDone done);
  void SendUnsent();
};

class HttpGameServices::Resolver final : public ConflictResolver {
 public:
  Resolver(Impl& impl, std::string name, std::int64_t serverVersion, OpenDone done)
      : impl_(impl), name_(std::move(name)), serverVersion_(serverVersion), done_(std::move(done)) {}
  void ChooseSavedGame(const SavedGame& chosen) override {
    if (!done_) return;  // chosen already
    OpenDone done = std::exchange(done_, nullptr);
    auto it = impl_.pending.find(name_);
    if (chosen.copy != "unmerged" || it == impl_.pending.end()) {
      impl_.pending.erase(name_);
      return impl_.Complete([done, game = SavedGame{name_, serverVersion_, ""}] { if (done) done(ServicesStatus::Success, game); });
    }
    Bytes mine = it->second.data;
    impl_.pending.erase(it);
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

void HttpGameServices::Impl::Write(const std::string& name, Bytes bytes, std::int64_t base,
                                   std::function<void(ServicesStatus, std::int64_t)> then) {
  const auto text = Text(bytes);
  if (bytes.size() > kMaxSavedGameBytes || !text) {
    return Complete([then, base] { then(ServicesStatus::BadInput, base); });
  }
  const std::int64_t level = options.levelOf ? options.levelOf(bytes) : 0;
  const std::string body = json{{"data", *text}, {"baseVersion", base}, {"level", std::max<std::int64_t>(level, 0)}}.dump();
  Send("PUT", "/v1/saved-games/" + Escaped(name), Token(), body,
       [this, name, base, bytes = std::move(bytes), then](const ServicesReply& r) {
         if (r.status == 200) {
           const std::int64_t version = NumberField(ReplyJson(r), "version");
           written[name] = version;
           copies[name] = Copy{bytes, version};
           lastError.clear();
           return then(ServicesStatus::Success, version);
         }
         if (r.status == 409) {
           // Another device wrote since, or holds more: keep this copy for the next open to
           // settle with the stored one, as the local client does.
           const json reply = ReplyJson(r);
           const auto server = reply.find("server");
           if (server != reply.end() && server->is_object()) {
             const std::string data = TextField(*server, "data");
             copies[name] = Copy{Bytes(data.begin(), data.end()), NumberField(*server, "version")};
           }
           pending[name] = Pending{bytes, base};
           lastError = "conflict: " + name + " changed on another device";
           return then(ServicesStatus::InternalError, base);
         }
         lastError = DescribeReply(r);
         then(StatusOf(r) == ServicesStatus::Success ? ServicesStatus::InternalError : StatusOf(r), base);
       });
}

// A device it has, confirmed by the server; else a new account.
void HttpGameServices::Impl::SignIn(std::optional<Device> known, SignInDone done) {
  if (!options.joinCode.empty()) {
    // Once: a code is spent on use, and a wrong one counts against this address.
    const std::string code = std::exchange(options.joinCode, {});
    return Send("POST", "/v1/link-codes/join", "", json{{"code", code}}.dump(),
                [this, known, done](const ServicesReply& r) {
                  std::string why;
                  if (auto joined = r.status == 200 ? DeviceFrom(r.body) : std::nullopt) {
                    if (Keep(*joined, &why)) return SignedIn(std::move(*joined), done);
                  } else {
                    why = r.status == 404 ? "this code is wrong, spent or expired" : DescribeReply(r);
                  }
                  // Not joined: this device goes on with its own account, and says why.
                  SignIn(known, [this, why, done](bool ok) {
                    lastError = "joining an account: " + why;
                    if (done) done(ok);
                  });
                });
  }
  if (!known) known = LoadDevice(options.deviceFile, url);
  if (!known) return MakeAccount(done);
  Send("GET", "/v1/me", known->token, "", [this, known, done](const ServicesReply& r) {
    if (r.status == 200) {
      Device d = *known;
      d.name = TextField(ReplyJson(r), "name", d.name);
      return SignedIn(std::move(d), done);
    }
    // The server no longer knows this device (a new database): start a new account.
    if (r.status == 401) return MakeAccount(done);
    SignInFailed(DescribeReply(r), done);
  });
}

void HttpGameServices::Impl::MakeAccount(SignInDone done) {
  Send("POST", "/v1/accounts", "", json{{"name", options.accountName}}.dump(), [this, done](const ServicesReply& r) {
    auto made = r.status == 201 ? DeviceFrom(r.body) : std::nullopt;
    if (!made) return SignInFailed(DescribeReply(r), done);
    std::string why;
    if (!Keep(*made, &why)) return SignInFailed(why, done);
    SignedIn(std::move(*made), done);
  });
}

HttpGameServices::HttpGameServices(Options options, std::unique_ptr<ServicesTransport> transport)
    : impl_(std::make_unique<Impl>()) {
  impl_->url = Trimmed(options.url);
  impl_->options = std::move(options);
  impl_->transport = std::move(transport);
}

HttpGameServices::~HttpGameServices() {
  // The transport goes first: its answers, never run now, hold this client's state.
  impl_->transport.reset();
  impl_->KeepOwed();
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

void HttpGameServices::Authenticate(SignInDone done) { impl_->SignIn(impl_->device, std::move(done)); }

void HttpGameServices::OpenWithManualConflictResolution(const std::string& name, DataSource, bool,
                                                        ConflictCallback onConflict, OpenDone done) {
  Impl& s = *impl_;
  if (!s.signedIn) {
    return s.Complete([done, name] { if (done) done(ServicesStatus::AuthenticationError, SavedGame{name, 0, ""}); });
  }
  s.Send("GET", "/v1/saved-games/" + Escaped(name), s.Token(), "", [&s, name, onConflict, done](const ServicesReply& r) {
    if (r.status != 200) {
      s.lastError = DescribeReply(r);
      if (done) done(StatusOf(r) == ServicesStatus::Success ? ServicesStatus::InternalError : StatusOf(r), SavedGame{name, 0, ""});
      return;
    }
    const json j = ReplyJson(r);
    Impl::Copy copy;
    copy.version = NumberField(j, "version");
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
    auto resolver = std::make_shared<Resolver>(s, name, copy.version, done);
    if (onConflict)
      onConflict(resolver, SavedGame{name, copy.version, "original"}, copy.data, SavedGame{name, it->second.base, "unmerged"},
                 std::optional<Bytes>(it->second.data));
  });
}

void HttpGameServices::ReadBinaryData(const SavedGame& game, ReadDone done) {
  Impl& s = *impl_;
  if (!s.signedIn) return s.Complete([done] { if (done) done(ServicesStatus::AuthenticationError, Bytes{}); });
  const auto it = s.copies.find(game.name);
  if (it != s.copies.end() && it->second.version == game.version) {
    return s.Complete([done, bytes = it->second.data.value_or(Bytes{})] { if (done) done(ServicesStatus::Success, bytes); });
  }
  s.Send("GET", "/v1/saved-games/" + Escaped(game.name), s.Token(), "", [&s, done](const ServicesReply& r) {
    if (r.status != 200) {
      s.lastError = DescribeReply(r);
      if (done) done(StatusOf(r) == ServicesStatus::Success ? ServicesStatus::InternalError : StatusOf(r), Bytes{});
      return;
    }
    const json j = ReplyJson(r);
    const std::string data = j.contains("data") && j["data"].is_string() ? j["data"].get<std::string>() : "";
    if (done) done(ServicesStatus::Success, Bytes(data.begin(), data.end()));
  });
}

void HttpGameServices::CommitUpdate(const SavedGame& game, const MetadataChange&, Bytes bytes, WriteDone done) {
  Impl& s = *impl_;
  if (!s.signedIn) return s.Complete([done, game] { if (done) done(ServicesStatus::AuthenticationError, game); });
  // This device's own writes since the open go on top: its newer progress includes them.
  std::int64_t base = game.version;
  if (const auto it = s.written.find(game.name); it != s.written.end()) base = std::max(base, it->second);
  s.Write(game.name, std::move(bytes), base, [done, name = game.name](ServicesStatus status, std::int64_t version) {
    if (done) done(status, SavedGame{name, version, ""});
  });
}

void HttpGameServices::ReportProgress(const std::string& achievementId, double percent, ReportDone done) {
  Impl& s = *impl_;
  const bool known = std::any_of(s.options.achievements.begin(), s.options.achievements.end(),
                                 [&](const AchievementDefinition& d) { return d.id == achievementId; });
  if (!s.signedIn || !known || percent < 100) {
    if (done) s.Complete([done, ok = s.signedIn && known] { done(ok); });
    return;
  }
  s.Send("POST", "/v1/achievements/" + Escaped(achievementId) + "/unlock", s.Token(), "{}",
         [&s, achievementId, done](const ServicesReply& r) {
           if (r.status == 200)
             s.achievements[achievementId] = {achievementId, true, static_cast<std::int32_t>(std::clamp<std::int64_t>(NumberField(ReplyJson(r), "steps"), 0, INT32_MAX))};
           else
             s.lastError = DescribeReply(r);
           if (done) done(r.status == 200);
         });
}

void HttpGameServices::IncrementAchievement(const std::string& achievementId, std::int32_t steps, ReportDone done) {
  Impl& s = *impl_;
  std::int32_t total = 0;
  for (const auto& d : s.options.achievements)
    if (d.id == achievementId) total = d.totalSteps;
  if (!s.signedIn || total <= 0 || steps <= 0) {
    if (done) s.Complete([done] { done(false); });
    return;
  }
  s.SendUnsent();
  // One id per call, the same on every retry of it: the server counts it once.
  const std::string request = RequestId();
  Impl::Increment increment{achievementId, json{{"steps", steps}, {"requestId", request}, {"total", total}}.dump(),
                            request};
  s.Owe(increment);
  s.SendIncrement(std::move(increment), std::move(done));
}

void HttpGameServices::Impl::SendIncrement(Increment increment, ReportDone done) {
  const std::string path = "/v1/achievements/" + Escaped(increment.id) + "/increment";
  Send("POST", path, Token(), increment.body, [this, increment, done](const ServicesReply& r) {
    if (r.status == 200) {
      const json j = ReplyJson(r);
      achievements[increment.id] = {increment.id, FlagField(j, "unlocked"),
                                    static_cast<std::int32_t>(std::clamp<std::int64_t>(NumberField(j, "steps"), 0, INT32_MAX))};
      Settled(increment.request);
    } else {
      lastError = DescribeReply(r);
      // Not heard of, or not taken yet: a later try with the same id cannot count it twice.
      // What the server refused (a bad name, a forgotten device) would be refused again.
      if (r.status == 0 || r.status == 429 || r.status >= 500)
        unsent.push_back(increment);
      else
        Settled(increment.request);
    }
    if (done) done(r.status == 200);
  });
}

void HttpGameServices::Impl::SendUnsent() {
  for (Increment& increment : std::exchange(unsent, {})) SendIncrement(std::move(increment), nullptr);
}

void HttpGameServices::ReportScore(std::int64_t score, const std::string& leaderboardId, ReportDone done) {
  Impl& s = *impl_;
  if (!s.signedIn || score < 0) {
    if (done) s.Complete([done] { done(false); });
    return;
  }
  s.Send("POST", "/v1/leaderboards/" + Escaped(leaderboardId) + "/scores", s.Token(), json{{"score", score}}.dump(),
         [&s, leaderboardId, done](const ServicesReply& r) {
           if (r.status == 200) s.best[leaderboardId] = NumberField(ReplyJson(r), "best");
           else s.lastError = DescribeReply(r);
           if (done) done(r.status == 200);
         });
}

void HttpGameServices::ShowAchievementsUI() {
  Impl& s = *impl_;
  s.screen = ServicesScreen::Kind::Achievements;
  if (!s.signedIn) return;
  s.Send("GET", "/v1/achievements", s.Token(), "", [&s](const ServicesReply& r) {
    if (r.status != 200) return void(s.lastError = DescribeReply(r));
    s.TakeAchievements(r);
  });
}

void HttpGameServices::ShowLeaderboardUI() {
  Impl& s = *impl_;
  s.screen = ServicesScreen::Kind::Leaderboard;
  if (!s.signedIn) return;
  s.Send("GET", "/v1/leaderboards/" + Escaped(s.options.leaderboardId) + "?top=10&around=2", s.Token(), "",
         [&s](const ServicesReply& r) {
           if (r.status == 200) s.leaderboard = ReplyJson(r);
           else s.lastError = DescribeReply(r);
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
  // The server ranks: the best ten, then this player and the ones around them. Until its
  // answer comes (or when none does) there are no rows.
  const json& board = s.leaderboard;
  std::vector<json> all;
  if (board.is_object()) {
    for (const char* part : {"top", "above", "below"})
      if (const auto it = board.find(part); it != board.end() && it->is_array())
        for (const auto& row : *it) all.push_back(row);
    if (const auto me = board.find("me"); me != board.end() && me->is_object()) all.push_back(*me);
  }
  std::vector<json> unique;
  for (const auto& row : all) {
    if (!row.is_object()) continue;
    const auto id = NumberField(row, "account");
    if (std::none_of(unique.begin(), unique.end(), [&](const json& u) { return NumberField(u, "account") == id; }))
      unique.push_back(row);
  }
  std::sort(unique.begin(), unique.end(), [](const json& a, const json& b) {
    return std::pair(NumberField(a, "rank"), NumberField(a, "account")) < std::pair(NumberField(b, "rank"), NumberField(b, "account"));
  });
  ServicesScreen screen;
  screen.kind = ServicesScreen::Kind::Leaderboard;
  screen.title = "Leaderboard: level";
  screen.subtitle = !s.signedIn ? "Not signed in" : unique.empty() ? "No scores yet: win a level" : account;
  const double top = unique.empty() ? 1 : std::max<double>(1, static_cast<double>(NumberField(unique.front(), "score")));
  for (const auto& row : unique) {
    ServicesScreen::Row r;
    r.title = "#" + std::to_string(NumberField(row, "rank")) + " " + TextField(row, "name");
    r.detail = std::to_string(NumberField(row, "score"));
    r.progress = static_cast<float>(std::clamp(static_cast<double>(NumberField(row, "score")) / top, 0.0, 1.0));
    r.highlighted = s.device && NumberField(row, "account") == s.device->account;
    screen.rows.push_back(std::move(r));
  }
  return screen;
}

void HttpGameServices::DispatchCompletions() {
  Impl& s = *impl_;
  s.transport->Poll(s.options.settleBeforeDispatch);
  // Completions queued while these run wait for the next frame.
  std::deque<std::function<void()>> ready;
  ready.swap(s.completions);
  for (auto& completion : ready) completion();
  // Once a frame at most: a hint's four increments are one write.
  s.KeepOwed();
  if (s.lastError != s.lastSaid) {
    s.lastSaid = s.lastError;
    if (!s.lastError.empty() && s.options.failed) s.options.failed(s.lastError);
  }
}

bool HttpGameServices::HasPendingCompletions() const {
  return !impl_->completions.empty() || impl_->transport->HasPending();
}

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

std::optional<std::int64_t> HttpGameServices::BestScore(const std::string& leaderboardId) const {
  const auto it = impl_->best.find(leaderboardId);
  if (it == impl_->best.end()) return std::nullopt;
  return it->second;
}

std::optional<HttpGameServices::Device> HttpGameServices::LoadDevice(const std::filesystem::path& file,
                                                                     const std::string& url) {
  if (file.empty()) return std::nullopt;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kMaxDeviceFileBytes + 1, '\0');
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxDeviceFileBytes) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object() || TextField(j, "server") != url) return std::nullopt;  // another server's account
  return DeviceFrom(text);
}

// Written aside and renamed over, readable by the player alone: the token is the account.
bool HttpGameServices::SaveDevice(const std::filesystem::path& file, const std::string& url, const Device& d,
                                  std::string* why) {
  if (file.empty()) return true;
  const std::string text = json{{"server", url}, {"account", d.account}, {"name", d.name}, {"token", d.token}}.dump();
  const bool ok = WriteFileAtomically(file, text);
  if (!ok && why) *why = "cannot keep the device's account in " + file.string();
  return ok;
}

std::optional<HttpGameServices::Device> HttpGameServices::DeviceFrom(const std::string& replyBody) {
  const json j = json::parse(replyBody, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Device d;
  d.token = TextField(j, "token");
  d.name = TextField(j, "name");
  if (j.contains("account") && j["account"].is_number_integer()) d.account = j["account"].get<std::int64_t>();
  if (!ValidToken(d.token)) return std::nullopt;
  return d;
}

std::string HttpGameServices::DeviceFileName(const std::string& url) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : Trimmed(url)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "services-device-%016llx.json", static_cast<unsigned long long>(hash));
  return name;
}

std::filesystem::path HttpGameServices::DeviceFileIn(const std::filesystem::path& dataDir, const std::string& url) {
  const std::filesystem::path old = dataDir / kOldDeviceFile;
  const int fd = ::open(old.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::string text(kMaxDeviceFileBytes + 1, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const json j = json::parse(text, nullptr, false);
    const auto device = text.size() <= kMaxDeviceFileBytes ? DeviceFrom(text) : std::nullopt;
    if (device && j.is_object()) {
      const std::string named = j.contains("server") && j["server"].is_string() ? Trimmed(j["server"]) : "";
      const std::string server = named.empty() ? Trimmed(url) : named;
      const std::filesystem::path moved = dataDir / DeviceFileName(server);
      std::error_code ec;
      // A file of that server's own is newer than the old one: it stays, and so does the old.
      if (!std::filesystem::exists(std::filesystem::symlink_status(moved, ec)) &&
          SaveDevice(moved, server, *device, nullptr))
        ::unlink(old.c_str());
    }
  }
  return dataDir / DeviceFileName(url);
}

std::string HttpGameServices::Trimmed(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace qm
