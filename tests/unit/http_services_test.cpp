// The server's client over a scripted transport: what it asks in which order, and what it
// does with the answers, without a server. The real server and both real transports are
// in server/tests and web/tests.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <nlohmann/json.hpp>

#include "game/clients/http_game_services.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kUrl = "http://services.test";
const std::string kOld(64, 'a'), kNew(64, 'b'), kJoined(64, 'c');

// Answers each request by its method and path from a table (or by `answer`, when set), at
// the next Poll only.
class ScriptedTransport final : public ServicesTransport {
 public:
  std::map<std::string, ServicesReply> answers;  // "POST /v1/accounts" -> reply
  std::function<ServicesReply(const ServicesRequest&)> answer;
  bool silent = false;  // requests are taken and never answered, as by a server that hangs
  std::vector<std::string> asked;  // "METHOD path token"
  void Send(ServicesRequest r, std::function<void(ServicesReply)> done) override {
    const std::string key = r.method + " " + r.url.substr(kUrl.size());
    asked.push_back(key + (r.token.empty() ? "" : " " + r.token.substr(0, 1)));
    if (silent) return;
    const auto it = answers.find(key);
    queued.emplace_back(std::move(done), answer ? answer(r) : it == answers.end() ? ServicesReply{} : it->second);
  }
  bool HasPending() const override { return !queued.empty(); }
  void Poll(bool) override {
    auto ready = std::move(queued);
    queued.clear();
    for (auto& [done, reply] : ready) done(reply);
  }

 private:
  std::deque<std::pair<std::function<void(ServicesReply)>, ServicesReply>> queued;
};

ServicesReply Device(const std::string& token, int account) {
  return {201, json{{"account", account}, {"name", "Player"}, {"token", token}}.dump(), ""};
}

struct SignIn {
  std::vector<std::string> asked;
  bool ok = false;
  std::string token;  // in the device file afterwards
  std::string error;
};

SignIn SignInWith(const fs::path& dir, ScriptedTransport* transport, HttpGameServices::Options options) {
  options.url = kUrl;
  options.deviceFile = dir / HttpGameServices::DeviceFileName(kUrl);
  HttpGameServices client(std::move(options), std::unique_ptr<ServicesTransport>(transport));
  SignIn out;
  bool done = false;
  client.Authenticate([&](bool ok) { out.ok = ok, done = true; });
  for (int frame = 0; frame < 5 && !done; ++frame) client.DispatchCompletions();
  EXPECT_TRUE(done);
  out.asked = transport->asked;
  out.error = client.lastError();
  if (const auto d = HttpGameServices::LoadDevice(dir / HttpGameServices::DeviceFileName(kUrl), kUrl)) out.token = d->token;
  return out;
}

class HttpServicesSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qm-http-services-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void KeepDevice(const std::string& token) {
    ASSERT_TRUE(HttpGameServices::SaveDevice(dir / HttpGameServices::DeviceFileName(kUrl), kUrl, {7, "Player", token}, nullptr));
  }
  // A client signed in as the kept device, with two counted achievements, whose server
  // answers every increment with *status and notes its path and request id in *sent.
  std::unique_ptr<HttpGameServices> CountingIncrements(std::vector<std::pair<std::string, std::string>>* sent,
                                                       const long* status, ScriptedTransport** transportOut = nullptr) {
    auto* transport = new ScriptedTransport;
    transport->answer = [sent, status](const ServicesRequest& r) {
      const std::string path = r.url.substr(kUrl.size());
      if (path == "/v1/me") return ServicesReply{200, R"({"name":"Player"})", ""};
      if (path.find("/increment") == std::string::npos) return ServicesReply{200, "{}", ""};
      sent->emplace_back(path, json::parse(r.body).value("requestId", ""));
      return ServicesReply{*status, R"({"unlocked":false,"steps":1})", ""};
    };
    if (transportOut) *transportOut = transport;
    HttpGameServices::Options options;
    options.url = kUrl;
    options.deviceFile = dir / HttpGameServices::DeviceFileName(kUrl);
    options.achievements = {{"five", "Five", 5, 0}, {"ten", "Ten", 10, 0}};
    return std::make_unique<HttpGameServices>(options, std::unique_ptr<ServicesTransport>(transport));
  }
  fs::path dir;
};

TEST_F(HttpServicesSignIn, TheDeviceFileDecidesWhatIsAskedAndAForgottenDeviceMakesANewAccount) {
  struct Case {
    const char* what;
    bool known;
    long meStatus;
    std::vector<std::string> asked;
    std::string token;
  } cases[] = {
      {"no device yet", false, 0, {"POST /v1/accounts", "GET /v1/achievements b"}, kNew},
      {"a device the server knows", true, 200, {"GET /v1/me a", "GET /v1/achievements a"}, kOld},
      {"a device the server forgot (a new database)", true, 401, {"GET /v1/me a", "POST /v1/accounts", "GET /v1/achievements b"}, kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / HttpGameServices::DeviceFileName(kUrl));
    if (c.known) KeepDevice(kOld);
    auto* transport = new ScriptedTransport;
    transport->answers["GET /v1/me"] = {c.meStatus, R"({"name":"Player"})", ""};
    transport->answers["POST /v1/accounts"] = Device(kNew, 8);
    const SignIn s = SignInWith(dir, transport, {});
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.asked, c.asked);
    EXPECT_EQ(s.token, c.token);
  }
}

TEST_F(HttpServicesSignIn, ARefusedJoinCodeLeavesTheDeviceOnItsOwnAccountAndAnAcceptedOneReplacesIt) {
  KeepDevice(kOld);
  auto* transport = new ScriptedTransport;
  transport->answers["POST /v1/link-codes/join"] = {404, R"({"error":"no such code"})", ""};
  transport->answers["GET /v1/me"] = {200, R"({"name":"Player"})", ""};
  HttpGameServices::Options options;
  options.joinCode = "ABC234";
  SignIn s = SignInWith(dir, transport, options);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.asked, (std::vector<std::string>{"POST /v1/link-codes/join", "GET /v1/me a", "GET /v1/achievements a"}));
  EXPECT_EQ(s.token, kOld);
  EXPECT_EQ(s.error, "joining an account: this code is wrong, spent or expired");

  transport = new ScriptedTransport;
  transport->answers["POST /v1/link-codes/join"] = {200, Device(kJoined, 9).body, ""};
  int saved = 0;
  options.deviceSaved = [&] { ++saved; };
  s = SignInWith(dir, transport, options);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.asked, (std::vector<std::string>{"POST /v1/link-codes/join", "GET /v1/achievements c"}));
  EXPECT_EQ(s.token, kJoined) << "the joined account's token replaces the device's own";
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(s.error, "");
}

TEST_F(HttpServicesSignIn, NoAnswerFailsTheSignInAndKeepsTheDevice) {
  KeepDevice(kOld);
  auto* transport = new ScriptedTransport;  // answers nothing: status 0
  const SignIn s = SignInWith(dir, transport, {});
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.token, kOld);
  EXPECT_NE(s.error.find("no answer"), std::string::npos) << s.error;
}

// The single device file of earlier versions is taken over as the file of the server it
// names, of the server in use when it names none, and never over a newer file of that server.
TEST_F(HttpServicesSignIn, TheOldSingleDeviceFileBecomesTheFileOfItsServer) {
  const std::string other = "http://other.test";
  const auto old = dir / HttpGameServices::kOldDeviceFile;
  struct Case {
    const char* what;
    std::string oldText;
    bool ownFile;              // this server already has a file of its own (token kNew)
    std::string wantHere;      // the token this server's file holds afterwards ("": none)
    std::string wantOther;     // the token the other server's file holds afterwards
    bool oldStays;
  } cases[] = {
      {"names this server", json{{"server", kUrl + "/"}, {"account", 7}, {"token", kOld}}.dump(), false, kOld, "", false},
      {"names another server", json{{"server", other}, {"account", 7}, {"token", kOld}}.dump(), false, "", kOld, false},
      {"names no server", json{{"account", 7}, {"token", kOld}}.dump(), false, kOld, "", false},
      {"this server has its own file", json{{"server", kUrl}, {"token", kOld}}.dump(), true, kNew, "", true},
      {"not a device", "{\"token\": 5", false, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(old) << c.oldText;
    if (c.ownFile) {
      ASSERT_TRUE(HttpGameServices::SaveDevice(dir / HttpGameServices::DeviceFileName(kUrl), kUrl, {8, "P", kNew}, nullptr));
    }
    const fs::path here = HttpGameServices::DeviceFileIn(dir, kUrl);
    EXPECT_EQ(here, dir / HttpGameServices::DeviceFileName(kUrl));
    const auto got = HttpGameServices::LoadDevice(here, kUrl);
    EXPECT_EQ(got ? got->token : "", c.wantHere);
    const auto there = HttpGameServices::LoadDevice(dir / HttpGameServices::DeviceFileName(other), other);
    EXPECT_EQ(there ? there->token : "", c.wantOther);
    EXPECT_EQ(fs::exists(old), c.oldStays);
  }
}

// A server that answers with the wrong types (a proxy's page, another program on the port,
// a newer or broken server) is a failed or empty answer to the game, never a crash: every
// call the game makes, with every field it reads of the wrong kind.
TEST_F(HttpServicesSignIn, AnswersOfTheWrongKindFailOrShowNothingAndNeverThrow) {
  const json nonsense = {
      {"name", 5}, {"account", "x"}, {"token", 5}, {"error", 7}, {"code", 5},
      {"data", 5}, {"version", "7"}, {"level", "x"},
      {"unlocked", 1}, {"steps", "9"}, {"best", "x"},
      {"achievements", {{"first", {{"unlocked", "yes"}, {"steps", nullptr}}}, {"second", 5}}},
      {"server", {{"data", nullptr}, {"version", "x"}}},
      {"top", json::array({{{"rank", "1"}, {"name", nullptr}, {"score", "x"}, {"account", "y"}}, 5})},
      {"me", {{"rank", nullptr}, {"account", 9.5}}},
      {"above", 5},
      {"below", json::array({nullptr})}};
  const std::string bodies[] = {nonsense.dump(), R"({"server":5,"top":{},"me":[]})", "[1,2]", "null", "<html>"};
  for (const long status : {200L, 201L, 409L, 500L}) {
    for (const std::string& body : bodies) {
      for (const bool known : {true, false}) {
        SCOPED_TRACE(std::to_string(status) + " " + body + (known ? " (known device)" : ""));
        fs::remove_all(dir / HttpGameServices::DeviceFileName(kUrl));
        if (known) KeepDevice(kOld);
        // The sign-in gets the nonsense too; a second client, signed in cleanly, then meets
        // it in every other call.
        for (const bool cleanSignIn : {false, true}) {
          auto* transport = new ScriptedTransport;
          transport->answer = [&](const ServicesRequest& r) {
            if (cleanSignIn && r.url == kUrl + "/v1/me") return ServicesReply{200, R"({"name":"Player"})", ""};
            return ServicesReply{status, body, ""};
          };
          HttpGameServices::Options options;
          options.url = kUrl;
          options.deviceFile = dir / HttpGameServices::DeviceFileName(kUrl);
          options.achievements = {{"first", "First", 0, 0}, {"second", "Second", 10, 0}};
          options.leaderboardId = "level";
          options.levelOf = [](const Bytes&) { return std::int64_t{3}; };
          if (cleanSignIn) KeepDevice(kOld);
          HttpGameServices client(options, std::unique_ptr<ServicesTransport>(transport));
          auto frames = [&] {
            for (int frame = 0; frame < 4; ++frame) ASSERT_NO_THROW(client.DispatchCompletions());
          };
          ASSERT_NO_THROW(client.Authenticate(nullptr));
          frames();
          if (!client.IsAuthenticated()) continue;
          const Bytes save = {'{', '}'};
          auto open = [&] {
            ASSERT_NO_THROW(client.OpenWithManualConflictResolution(
                "progress", DataSource::ReadNetworkOnly, true,
                [](std::shared_ptr<ConflictResolver> resolver, const SavedGame&, const std::optional<Bytes>&,
                   const SavedGame& unmerged, const std::optional<Bytes>&) { resolver->ChooseSavedGame(unmerged); },
                nullptr));
          };
          open();
          frames();
          ASSERT_NO_THROW(client.ReadBinaryData(SavedGame{"progress", 99, ""}, nullptr));
          ASSERT_NO_THROW(client.CommitUpdate(SavedGame{"progress", 1, ""}, {}, save, nullptr));
          frames();
          // A second open settles what the first write left as a conflict.
          open();
          frames();
          ASSERT_NO_THROW(client.ReportProgress("first", 100, nullptr));
          ASSERT_NO_THROW(client.IncrementAchievement("second", 1, nullptr));
          ASSERT_NO_THROW(client.ReportScore(3, "level", nullptr));
          ASSERT_NO_THROW(client.ShowAchievementsUI());
          frames();
          ASSERT_NO_THROW((void)client.Screen());
          ASSERT_NO_THROW(client.ShowLeaderboardUI());
          frames();
          std::optional<ServicesScreen> screen;
          ASSERT_NO_THROW(screen = client.Screen());
          ASSERT_TRUE(screen);
          ASSERT_NO_THROW((void)client.AchievementStates());
          ASSERT_NO_THROW((void)client.lastError());
        }
      }
    }
  }
}

// A hint bought while the server is away still counts towards the hint achievements: the
// increment no answer came for goes again with the next one, under its first request id
// (the server counts an id once, should the first have arrived after all); one the server
// refused is not sent again.
TEST_F(HttpServicesSignIn, AnIncrementWithNoAnswerGoesAgainWithItsRequestId) {
  KeepDevice(kOld);
  std::vector<std::pair<std::string, std::string>> sent;  // path, request id
  long incrementStatus = 0;
  const std::unique_ptr<HttpGameServices> counting = CountingIncrements(&sent, &incrementStatus);
  HttpGameServices& client = *counting;
  auto frames = [&] {
    for (int frame = 0; frame < 3; ++frame) client.DispatchCompletions();
  };
  client.Authenticate(nullptr);
  frames();
  ASSERT_TRUE(client.IsAuthenticated());

  client.IncrementAchievement("five", 1, nullptr);  // offline
  frames();
  ASSERT_EQ(sent.size(), 1u);
  const std::string firstId = sent[0].second;
  EXPECT_EQ(firstId.size(), 32u);

  incrementStatus = 503;  // the server busy: still worth another try
  client.IncrementAchievement("ten", 1, nullptr);
  frames();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"/v1/achievements/five/increment", firstId}));
  const std::string secondId = sent[2].second;

  incrementStatus = 200;  // back: both go, once each, with their ids
  client.Authenticate(nullptr);
  frames();
  std::vector<std::pair<std::string, std::string>> again(sent.begin() + 3, sent.end());
  EXPECT_EQ(again, (std::vector<std::pair<std::string, std::string>>{
                       {"/v1/achievements/five/increment", firstId}, {"/v1/achievements/ten/increment", secondId}}));
  client.IncrementAchievement("five", 1, nullptr);
  frames();
  EXPECT_EQ(sent.size(), 6u) << "taken ones are not sent again";

  incrementStatus = 400;  // refused: the same request would be refused again
  client.IncrementAchievement("five", 1, nullptr);
  frames();
  incrementStatus = 200;
  client.IncrementAchievement("five", 1, nullptr);
  frames();
  EXPECT_EQ(sent.size(), 8u);
}

// An increment the server has not taken outlives the run: a hint bought with the server
// away, or hanging, then the game quit or killed, still counts at a later run's sign-in,
// under its first request id, once; and only for the account it was earned on.
TEST_F(HttpServicesSignIn, AnIncrementNotTakenGoesAgainAtALaterRun) {
  KeepDevice(kOld);
  std::vector<std::pair<std::string, std::string>> sent;  // path, request id
  long incrementStatus = 0;
  auto run = [&](bool hang, const std::function<void(HttpGameServices&)>& play) {
    ScriptedTransport* transport = nullptr;
    auto client = CountingIncrements(&sent, &incrementStatus, &transport);
    client->Authenticate(nullptr);
    for (int frame = 0; frame < 3; ++frame) client->DispatchCompletions();
    EXPECT_TRUE(client->IsAuthenticated());
    transport->silent = hang;
    play(*client);
    for (int frame = 0; frame < 3; ++frame) client->DispatchCompletions();
    return client;
  };
  // Run 1: the server down; the game quits.
  run(false, [](HttpGameServices& c) { c.IncrementAchievement("five", 1, nullptr); });
  ASSERT_EQ(sent.size(), 1u);
  const std::string firstId = sent[0].second;
  // Run 2: the server hangs on a new one, and the game is killed (the client never ends).
  std::unique_ptr<HttpGameServices> killed = run(true, [](HttpGameServices& c) { c.IncrementAchievement("ten", 1, nullptr); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"/v1/achievements/five/increment", firstId}));
  // Run 3: the server back; both go once with their ids, then nothing is owed.
  incrementStatus = 200;
  run(false, [](HttpGameServices&) {});
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], sent[1]);
  EXPECT_EQ(sent[3].first, "/v1/achievements/ten/increment");
  EXPECT_NE(sent[3].second, firstId);
  killed.reset();  // ended only now: run 3 had what its frames kept, not what its end would
  run(false, [](HttpGameServices&) {});
  EXPECT_EQ(sent.size(), 4u);

  // Owed on account 7, signed in later as account 8: not counted there.
  incrementStatus = 0;
  run(false, [](HttpGameServices& c) { c.IncrementAchievement("five", 1, nullptr); });
  ASSERT_TRUE(HttpGameServices::SaveDevice(dir / HttpGameServices::DeviceFileName(kUrl), kUrl, {8, "Player", kNew}, nullptr));
  incrementStatus = 200;
  const std::size_t before = sent.size();
  run(false, [](HttpGameServices&) {});
  EXPECT_EQ(sent.size(), before);
}

}  // namespace
}  // namespace qm
