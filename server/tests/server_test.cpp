// The game-services server against a real PostgreSQL: a throwaway cluster and the server
// binary itself on free loopback ports, spoken to over HTTP as the game and the page do.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs a command through the shell and returns what it wrote to standard output, with trailing
// line ends cut off. The exit status is dropped, so callers judge by the text alone: a command
// that prints nothing and a popen that fails both give an empty string. Standard error is not
// captured unless the command redirects it.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// One child server process. A pid of -1 means none is running, and port means something only after
// start has read it. There is no destructor, so whoever starts a Server must also kill it, or the
// child outlives the object.
struct Server {
  pid_t pid = -1;
  int port = 0;

  // Forks the server and learns its port from the first line it prints. The ASSERTs here return
  // from start only, not from the calling test, so a caller that depends on success must check
  // afterwards. Every start asks for a fresh port, so a restarted server is normally found at a
  // different one.
  void start(const std::string& db) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      // Port 0 lets the kernel pick a free port, which is why the real one has to be read back
      // through the pipe. The allowed origin is the one the CORS test sends.
      execl(QMS_BINARY, QMS_BINARY, "--db", db.c_str(), "--listen", "127.0.0.1:0", "--quiet", "--allow-origin",
            "https://play.example", "--rate-per-address", "0", nullptr);
      // Reached only when exec failed. _exit skips the exit handlers and buffered output the child
      // inherited from the test process. The pipe then closes with nothing written, and the
      // parent's fgets returns null.
      _exit(127);
    }
    // The parent must give up its copy of the write end. While it stayed open, a child that died
    // before printing would never produce an end of file, and fgets below would wait for good.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256] = {};
    // Blocks until the server prints its first line, so returning from start also means the server
    // got as far as announcing its address.
    ASSERT_NE(fgets(line, sizeof line, out), nullptr) << "the server did not start";
    fclose(out);
    const std::string text = line;
    port = std::stoi(text.substr(text.rfind(':') + 1));
  }
  // Sends the signal and waits until the child is gone and reaped, so on return nothing is left of
  // the process. The guard matters: passing -1 on to the system call would signal every process
  // this user may signal. A second call does nothing. The port keeps its old value.
  void kill(int sig) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The cluster, folder and server are static, so the tests of a suite share one database and keep
// apart by creating their own accounts and using their own board names. A derived fixture reuses
// the same static members, but its suite runs the setup again and gets a new cluster.
class ServicesServer : public ::testing::Test {
 protected:
  static inline fs::path dir;
  static inline std::string db;
  static inline Server server;

  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
    // literal.
    char templ[] = "/tmp/qms-test-XXXXXX";
    dir = mkdtemp(templ);
    // mkdtemp creates the folder for its owner alone. This opens it for reading and entering, so a
    // process running as another user can reach what lies below it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // The helper's output is the connection string on success; anything else is taken as its error
    // text and shown by the check below.
    db = run(std::string(QMS_THROWAWAY_PG) + " start " + (dir / "pg").string());
    ASSERT_EQ(db.rfind("postgresql://", 0), 0u) << "no throwaway PostgreSQL: " << db;
    server.start(db);
  }
  // The order matters: the server goes before the database it is connected to, and the folder goes
  // last because the cluster lives inside it.
  static void TearDownTestSuite() {
    server.kill(SIGTERM);
    run(std::string(QMS_THROWAWAY_PG) + " stop " + (dir / "pg").string());
    fs::remove_all(dir);
  }

  // Builds a new client per call, so the port is read afresh after a restart and the writer
  // threads share no connection. The ten-second limit turns a hung server into a failed call.
  static httplib::Client client() {
    httplib::Client c("127.0.0.1", server.port);
    c.set_read_timeout(10, 0);
    return c;
  }

  // Status 0 means no HTTP answer arrived at all, as when the connection is refused or times out.
  struct Answer {
    int status = 0;
    json body;
  };
  // A method other than GET or PUT is sent as POST, and a GET ignores the body. An empty token
  // sends no Authorization header, which is how the unauthenticated calls are made.
  static Answer call(const std::string& method, const std::string& path, const std::string& token = {},
                     const std::string& body = {}, httplib::Headers extra = {}) {
    auto c = client();
    httplib::Headers headers = extra;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result r = method == "GET"    ? c.Get(path, headers)
                        : method == "PUT"  ? c.Put(path, headers, body, "application/json")
                                           : c.Post(path, headers, body, "application/json");
    if (!r) return {};
    // Parsing without exceptions: a body that is not JSON becomes a discarded value, so a test can
    // still check the status of such an answer.
    Answer a{r->status, json::parse(r->body, nullptr, false)};
    return a;
  }

  struct Device {
    std::string token;
    std::int64_t account = 0;
  };
  static Device newAccount(const std::string& name = "Player") {
    const Answer a = call("POST", "/v1/accounts", "", json{{"name", name}}.dump());
    EXPECT_EQ(a.status, 201);
    return {a.body.value("token", ""), a.body.value("account", std::int64_t{0})};
  }
  // Writes the saved game named progress. base is the version the writer last saw, with 0 for
  // nothing stored yet; an accepted write raises the stored version by one.
  static Answer save(const Device& d, int base, int level, const std::string& data = "{}") {
    return call("PUT", "/v1/saved-games/progress", d.token,
                json{{"data", data}, {"baseVersion", base}, {"level", level}}.dump());
  }
};

TEST_F(ServicesServer, ASecondDeviceJoinsWithAOneTimeCode) {
  const Device first = newAccount("Ada");
  const Answer code = call("POST", "/v1/link-codes", first.token);
  ASSERT_EQ(code.status, 201);
  const std::string c = code.body["code"];
  EXPECT_EQ(c.size(), 6u);

  // The code is spent on use, and a lowercase entry is the same code.
  std::string lower = c;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const Answer joined = call("POST", "/v1/link-codes/join", "", json{{"code", lower}}.dump());
  ASSERT_EQ(joined.status, 200);
  EXPECT_EQ(joined.body["account"], first.account);
  EXPECT_NE(joined.body["token"], first.token);
  // Two devices: joining added one to the account and left the first in place.
  EXPECT_EQ(call("GET", "/v1/me", joined.body["token"]).body["devices"], 2);
  EXPECT_EQ(call("POST", "/v1/link-codes/join", "", json{{"code", c}}.dump()).status, 404);

  // Guessing runs out of tries: after a few wrong codes from one address, even a good
  // code waits.
  EXPECT_EQ(call("POST", "/v1/link-codes/join", "", json{{"code", 12}}.dump()).status, 400);
  // Six characters long like a real code, so it is looked up and not found, while the number above
  // is refused for its type.
  EXPECT_EQ(call("POST", "/v1/link-codes/join", "", json{{"code", "' OR 1"}}.dump()).status, 404);
  for (int i = 0; i < 3; ++i) call("POST", "/v1/link-codes/join", "", json{{"code", "ZZZZZZ"}}.dump());
  const std::string good = call("POST", "/v1/link-codes", first.token).body["code"];
  // The 404s above come to five: the spent code, the SQL-like text and three times ZZZZZZ. That is
  // the default limit per address, so this unspent code gets 429. The count covers ten minutes, so
  // a later join in this suite from the same address would be refused too.
  EXPECT_EQ(call("POST", "/v1/link-codes/join", "", json{{"code", good}}.dump()).status, 429);
}

TEST_F(ServicesServer, AStaleWriteConflictsAndTheStoredLevelNeverGoesBack) {
  const Device a = newAccount();
  ASSERT_EQ(save(a, 0, 21, R"({"level":21})").body["version"], 1);
  // Device B read version 1 (level 21) earlier; device A goes on to level 24.
  ASSERT_EQ(save(a, 1, 24, R"({"level":24})").body["version"], 2);

  const Answer stale = save(a, 1, 22, R"({"level":22})");
  // The 409 carries the stored copy, so a client can settle the conflict without a second read.
  ASSERT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["server"]["version"], 2);
  EXPECT_EQ(stale.body["server"]["level"], 24);
  EXPECT_EQ(stale.body["server"]["data"], R"({"level":24})");

  // Built on the newest copy but lower: still refused, so the cloud never goes backwards.
  EXPECT_EQ(save(a, 2, 22).status, 409);
  EXPECT_EQ(save(a, 0, 30).status, 409);  // "nothing stored yet" when something is

  ASSERT_EQ(save(a, 2, 25, R"({"level":25})").status, 200);
  const Answer read = call("GET", "/v1/saved-games/progress", a.token);
  // The three accepted writes gave versions 1, 2 and 3; the refused ones in between used up no
  // number. Comparing the whole body also catches an unexpected extra field.
  EXPECT_EQ(read.body, (json{{"data", R"({"level":25})"}, {"version", 3}, {"level", 25}}));
  EXPECT_EQ(call("GET", "/v1/saved-games/other", a.token).body["data"], nullptr);
}

TEST_F(ServicesServer, TheLeaderboardRanksThreeAccounts) {
  // Scores go in out of order, and Mid's first 5 would rank below Low's 10 if the later 20 did not
  // replace it. The final order is 30, 20, 10.
  const Device low = newAccount("Low"), high = newAccount("High"), mid = newAccount("Mid");
  const std::string path = "/v1/leaderboards/rank-test/scores";
  call("POST", path, low.token, R"({"score":10})");
  call("POST", path, high.token, R"({"score":30})");
  call("POST", path, mid.token, R"({"score":5})");
  call("POST", path, mid.token, R"({"score":20})");
  EXPECT_EQ(call("POST", path, high.token, R"({"score":3})").body["best"], 30);  // the best is kept

  // Asked with Mid's token and around=1: the middle account has exactly one neighbour on each side
  // to report.
  const Answer board = call("GET", "/v1/leaderboards/rank-test?top=10&around=1", mid.token);
  ASSERT_EQ(board.status, 200);
  std::vector<std::pair<std::string, int>> top;
  for (const auto& row : board.body["top"]) top.emplace_back(row["name"], row["rank"]);
  EXPECT_EQ(top, (std::vector<std::pair<std::string, int>>{{"High", 1}, {"Mid", 2}, {"Low", 3}}));
  EXPECT_EQ(board.body["me"]["rank"], 2);
  EXPECT_EQ(board.body["above"][0]["name"], "High");
  EXPECT_EQ(board.body["below"][0]["name"], "Low");
}

TEST_F(ServicesServer, AReplayedIncrementCountsOnce) {
  const Device d = newAccount();
  const std::string path = "/v1/achievements/levels_50/increment";
  const std::string first = R"({"steps":2,"requestId":"r-1","total":5})";
  EXPECT_EQ(call("POST", path, d.token, first).body["steps"], 2);
  // The same requestId again: the answer repeats the count of 2 with applied false, so a client
  // that lost the first answer can resend without counting twice.
  const Answer replay = call("POST", path, d.token, first);
  EXPECT_EQ(replay.body["steps"], 2);
  EXPECT_EQ(replay.body["applied"], false);
  // A new requestId adds to the count: 2 + 3 = 5 reaches the total of 5, and that unlocks the
  // achievement.
  const Answer more = call("POST", path, d.token, R"({"steps":3,"requestId":"r-2","total":5})");
  EXPECT_EQ(more.body["steps"], 5);
  EXPECT_EQ(more.body["unlocked"], true);
  call("POST", "/v1/achievements/first_win/unlock", d.token, R"({})");
  call("POST", "/v1/achievements/first_win/unlock", d.token, R"({})");
  // Unlocking first_win twice leaves one entry, with steps 0 because it was never incremented.
  EXPECT_EQ(call("GET", "/v1/achievements", d.token).body["achievements"],
            (json{{"first_win", {{"unlocked", true}, {"steps", 0}}}, {"levels_50", {{"unlocked", true}, {"steps", 5}}}}));
}

TEST_F(ServicesServer, BadRequestsAreRefusedAndChangeNothing) {
  const Device d = newAccount();
  ASSERT_EQ(save(d, 0, 7, "kept").status, 200);
  const std::string sql = "x'); DROP TABLE saved_games; --";
  // 600 KiB of spaces is over the size limit and is not JSON either, so the expected 413 shows
  // that size is checked before the body is parsed.
  const std::string bigBody(600 * 1024, ' ');
  struct Case {
    const char* what;
    std::string method, path, token, body;
    int status;
  };
  // The malformed writes use baseVersion 1, the version actually stored, so a stale version cannot
  // be what gets them refused.
  const std::vector<Case> cases = {
      {"no token", "GET", "/v1/saved-games/progress", "", "", 401},
      {"a made-up token", "GET", "/v1/saved-games/progress", std::string(64, 'a'), "", 401},
      {"a token of the wrong form", "GET", "/v1/saved-games/progress", sql, "", 401},
      {"a body over the limit", "PUT", "/v1/saved-games/progress", d.token, bigBody, 413},
      {"malformed JSON", "PUT", "/v1/saved-games/progress", d.token, R"({"data":)", 400},
      {"a JSON array", "PUT", "/v1/saved-games/progress", d.token, "[1]", 400},
      {"a number as data", "PUT", "/v1/saved-games/progress", d.token, R"({"data":5,"baseVersion":1,"level":9})", 400},
      {"a text as version", "PUT", "/v1/saved-games/progress", d.token, R"({"data":"","baseVersion":"1","level":9})", 400},
      {"a negative level", "PUT", "/v1/saved-games/progress", d.token, R"({"data":"","baseVersion":1,"level":-1})", 400},
      {"SQL in a saved game's name", "GET", "/v1/saved-games/x';DROP%20TABLE%20accounts;--", d.token, "", 400},
      {"SQL in a board's name", "POST", "/v1/leaderboards/b'%20OR%201=1--/scores", d.token, R"({"score":1})", 400},
      {"SQL in a request id", "POST", "/v1/achievements/a/increment", d.token,
       json{{"steps", 1}, {"requestId", sql}}.dump(), 400},
      {"an account name too long", "POST", "/v1/accounts", "", json{{"name", std::string(33, 'n')}}.dump(), 400},
      {"a control character in a name", "POST", "/v1/accounts", "", json{{"name", "a\nb"}}.dump(), 400},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since every row runs through the same EXPECT.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(c.method, c.path, c.token, c.body).status, c.status);
  }
  // Text that looks like SQL is only ever data.
  const Device bobby = newAccount(sql.substr(0, 32));
  // A name of 33 characters is refused above, hence the cut to 32; the text has 31 and so is
  // stored whole.
  EXPECT_EQ(call("GET", "/v1/me", bobby.token).body["name"], sql.substr(0, 32));
  EXPECT_EQ(save(bobby, 0, 1, sql).status, 200);
  EXPECT_EQ(call("GET", "/v1/saved-games/progress", bobby.token).body["data"], sql);
  // Still version 1 and level 7, so none of the refused writes above got through.
  EXPECT_EQ(call("GET", "/v1/saved-games/progress", d.token).body,
            (json{{"data", "kept"}, {"version", 1}, {"level", 7}}));
}

TEST_F(ServicesServer, CorsAnswersOnlyTheConfiguredOrigins) {
  auto c = client();
  auto allowed = c.Options("/v1/me", {{"Origin", "https://play.example"}, {"Access-Control-Request-Method", "GET"}});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 204);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "https://play.example");
  // An origin that was not configured gets no Access-Control-Allow-Origin header, and without it a
  // browser keeps the answer from the page.
  auto other = c.Options("/v1/me", {{"Origin", "https://evil.example"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
}

TEST_F(ServicesServer, KilledMidWriteItLosesNoAcknowledgedWrite) {
  constexpr int kWriters = 8;
  std::vector<Device> devices;
  for (int i = 0; i < kWriters; ++i) devices.push_back(newAccount());
  // Sized up front because atomics cannot be moved, so the vector could not grow. Each writer
  // stores to its own slot while the main thread polls them all.
  std::vector<std::atomic<int>> acked(kWriters);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      // Version starts at 0 and level at 1, and both rise by one per accepted write, so the stored
      // version and level are equal. The checks after the restart rely on this.
      int version = 0;
      for (int level = 1; !stop; ++level) {
        const Answer a = save(devices[i], version, level, "level " + std::to_string(level));
        if (a.status != 200) return;  // the server is gone
        version = a.body["version"];
        // Recorded only after the 200 arrived, so the slot never runs ahead of what the server
        // confirmed.
        acked[i] = level;
      }
    });
  }
  // Kill it once every writer has had a few writes acknowledged and is in the middle of more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline &&
         std::any_of(acked.begin(), acked.end(), [](const std::atomic<int>& a) { return a.load() < 3; }))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // SIGKILL cannot be caught, so the server gets no chance to finish or flush anything. PostgreSQL
  // keeps running.
  server.kill(SIGKILL);
  stop = true;
  // The writers must end before the restart: they read server.port, which start changes, and a
  // writer still running could go on saving to the new process.
  for (auto& t : writers) t.join();
  server.start(db);
  for (int i = 0; i < kWriters; ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(acked[i].load(), 0);
    const Answer read = call("GET", "/v1/saved-games/progress", devices[i].token);
    // The write in flight may or may not have landed; every acknowledged one has.
    EXPECT_GE(read.body["level"].get<int>(), acked[i].load());
    // Data, level and version must agree with one another, which shows the write was stored whole
    // or not at all.
    EXPECT_EQ(read.body["data"], "level " + std::to_string(read.body["level"].get<int>()));
    EXPECT_EQ(read.body["version"], read.body["level"]);
  }
}

// A thousand clients connecting at once must find room in the accept queue: an overflowed
// handshake is open on the client's side only (SYN cookies), and requests on it are lost.
// The queue's length is what `ss` shows for a listening socket.
TEST_F(ServicesServer, ListensWithRoomForAThousandHandshakes) {
  // Lists listening TCP sockets on this port, numerically and without a header line. For a
  // listening socket the second and third columns are the connections now waiting and the longest
  // queue allowed.
  const std::string line = run("ss -Hlnt 'sport = :" + std::to_string(server.port) + "' 2>/dev/null");
  if (line.empty()) GTEST_SKIP() << "no ss to read the accept queue";
  unsigned queued = 0, backlog = 0;
  char state[32] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "%31s %u %u", state, &queued, &backlog), 3) << line;
  const unsigned somaxconn = std::stoul(run("cat /proc/sys/net/core/somaxconn"));
  // The kernel caps a listen backlog at somaxconn, so the smaller number is the fair demand: 1024
  // where somaxconn is 4096, but 128 where it is 128.
  EXPECT_GE(backlog, std::min(1024u, somaxconn)) << line;
}

// The game itself on two devices (two data folders) of one account, through
// `quillmarch account` and the headless game with --services.
class GameOnTheServer : public ServicesServer {
 protected:
  static std::string Url() { return "http://127.0.0.1:" + std::to_string(server.port); }
  // Single quotes keep the shell from reading anything inside as syntax. This holds for text
  // without a single quote of its own, like the paths and codes passed here.
  static std::string Quote(const std::string& s) { return "'" + s + "'"; }
  // Plays a script on a device; returns the last state line's JSON.
  static json Play(const fs::path& device, const std::string& script) {
    // One script file is overwritten by every run, so two plays must not overlap.
    const fs::path file = dir / "script";
    FILE* f = fopen(file.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    const std::string out = run(std::string(QM_BINARY) + " --headless --script " + Quote(file) + " --data-dir " +
                                Quote(device) + " --services " + Url() + " | grep '^state ' | tail -1");
    // The prefix "state " is six characters and the rest is JSON. A run that printed no state line
    // gives a null value.
    return out.size() > 6 ? json::parse(out.substr(6), nullptr, false) : json();
  }
  // Runs the account command and returns its exit status, which run would drop. Output is appended
  // to out, not replaced, and includes standard error so that tests can look for messages. An
  // empty join only shows the account; an empty url means the suite's own server.
  static int Account(const fs::path& device, const std::string& join, std::string* out, std::string url = {}) {
    if (url.empty()) url = Url();
    const std::string command = std::string(QM_BINARY) + " account --services " + url + " --data-dir " + Quote(device) +
                                (join.empty() ? "" : " --join " + Quote(join));
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    while (fgets(buf, sizeof buf, p)) *out += buf;
    return WEXITSTATUS(pclose(p));
  }
};

TEST_F(GameOnTheServer, TwoDevicesOfOneAccountSeeEachOthersProgress) {
  const fs::path a = dir / "device-a", b = dir / "device-b", c = dir / "device-c";
  // Plays and wins one level, then moves on to the next.
  const std::string win = "tap TapPlay\nsolve\nframes 3\ntap TapNextLevel\nframes 3\n";
  // Two wins from level 1, the one in win and the second solve, end at level 3.
  EXPECT_EQ(Play(a, "start\nframes 3\n" + win + "solve\nframes 3\ntap TapNextLevel\nframes 3\ndump currentLevel signedIn\n"),
            (json{{"currentLevel", 3}, {"signedIn", true}}));

  std::string shown;
  ASSERT_EQ(Account(a, "", &shown), 0) << shown;
  const auto at = shown.find("code: ");
  ASSERT_NE(at, std::string::npos) << shown;
  // Skips the six characters of the label and takes the six of the code.
  const std::string code = shown.substr(at + 6, 6);
  std::string joined, again;
  EXPECT_EQ(Account(b, code, &joined), 0) << joined;
  EXPECT_EQ(Account(c, code, &again), 1) << "a spent code joins nothing";
  EXPECT_NE(again.find("wrong, spent or expired"), std::string::npos) << again;

  // Device B starts at level 1 and takes the account's level 3 at sign-in; its win then
  // reaches device A.
  EXPECT_EQ(Play(b, "start\nframes 3\ndump currentLevel\n"), (json{{"currentLevel", 3}}));
  // Wins level 3 on B. Its output is not checked here; the proof is that A then starts at level 4.
  Play(b, "start\nframes 3\n" + win);
  EXPECT_EQ(Play(a, "start\nframes 3\ndump currentLevel\n"), (json{{"currentLevel", 4}}));
}

// An achievement unlocked on the server toasts as it does offline, once: not again on the
// next run, nor on another device of the account that wins past the same mark.
TEST_F(GameOnTheServer, AnAchievementToastsOnceForTheAccount) {
  const fs::path a = dir / "toast-a", b = dir / "toast-b";
  // Every run begins by loading this same save, so the local level is back at 25 each time and a
  // higher starting level can only have come from the account.
  const std::string at25 =
      "prefs data {\"currentLevel\":25,\"coins\":100,\"currentHead\":\"Head_007\",\"purchasedHeads\":[\"Head_007\"],"
      "\"currentLineColor\":\"LineColor_007\",\"purchasedLineColors\":[\"LineColor_007\"],"
      "\"currentBackground\":\"BG_000\",\"purchasedBackgrounds\":[\"BG_000\"]}\n";
  // The dump comes after the solve and before the move to the next level, so it shows the level
  // already raised by the win along with the effects of that win.
  const std::string win = "start\nframes 3\ntap TapPlay\nsolve\nframes 3\ndump currentLevel effects\ntap TapNextLevel\nframes 3\n";
  const auto toasts = [](const json& state) {
    const json effects = state.value("effects", json::array());
    return std::count(effects.begin(), effects.end(), "toast");
  };
  json first = Play(a, at25 + win);
  EXPECT_EQ(first["currentLevel"], 26);
  EXPECT_EQ(toasts(first), 1) << first << ": the first of the two unlocked (10 and 25 levels)";
  const json again = Play(a, at25 + win);
  EXPECT_EQ(again["currentLevel"], 27) << "the server's 26 wins over the local 25, and is won";
  EXPECT_EQ(toasts(again), 0) << again << ": held already";

  std::string shown;
  ASSERT_EQ(Account(a, "", &shown), 0) << shown;
  const auto code = shown.find("code: ");
  ASSERT_NE(code, std::string::npos) << shown;
  // The output is appended to shown, which is harmless because the code is copied out before the
  // command runs.
  ASSERT_EQ(Account(b, shown.substr(code + 6, 6), &shown), 0) << shown;
  const json other = Play(b, at25 + win);
  EXPECT_EQ(other["currentLevel"], 28) << "the account's level 27 came to B, which won it";
  EXPECT_EQ(toasts(other), 0) << other;
}

// One device on two servers (two databases): each keeps its own account on the device, so
// going back to a server finds the account it had there. A device file from before there
// was one per server is the file of the server it names.
TEST_F(GameOnTheServer, ADeviceKeepsItsAccountOnEachServer) {
  // Same cluster and login with only the database name after the last slash replaced.
  const std::string db2 = db.substr(0, db.rfind('/')) + "/second";
  run("psql -q " + Quote(db) + " -c 'CREATE DATABASE second' 2>&1");
  Server other;
  other.start(db2);
  // start cannot stop this test by itself, so the port, still 0 after a failed start, is checked
  // here. A failed CREATE DATABASE also surfaces here if it keeps the server from starting.
  ASSERT_GT(other.port, 0);
  const std::string url2 = "http://127.0.0.1:" + std::to_string(other.port);
  auto accountOn = [](const fs::path& device, const std::string& url) {
    std::string out;
    EXPECT_EQ(Account(device, "", &out, url), 0) << out;
    const auto at = out.find("account: ");
    // Cuts out the text from the label to the end of its line, for example "account: 12 (Old)".
    // Without a label it returns the whole output, so a failed comparison shows what was printed.
    return at == std::string::npos ? std::string("(none) ") + out : out.substr(at, out.find('\n', at) - at);
  };

  const fs::path device = dir / "two-servers";
  const std::string first = accountOn(device, Url()), second = accountOn(device, url2);
  // Two rounds of switching, so each account is found again after the device has been on the other
  // server.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(accountOn(device, Url()), first);
    EXPECT_EQ(accountOn(device, url2), second);
  }

  // The old single file, naming the first server, as an earlier version left it.
  const Device old = newAccount("Old");
  const fs::path upgraded = dir / "upgraded";
  fs::create_directories(upgraded);
  FILE* f = fopen((upgraded / "services-device.json").c_str(), "w");
  fputs(json{{"server", Url()}, {"account", old.account}, {"name", "Old"}, {"token", old.token}}.dump().c_str(), f);
  fclose(f);
  // The second server is visited first on purpose: the old file names the first server, so this
  // visit must neither use its token nor lose it before the next line needs it.
  const std::string onSecond = accountOn(upgraded, url2);
  EXPECT_EQ(accountOn(upgraded, Url()), "account: " + std::to_string(old.account) + " (Old)");
  EXPECT_EQ(accountOn(upgraded, url2), onSecond);
  EXPECT_FALSE(fs::exists(upgraded / "services-device.json"));
  // A local Server has no destructor to stop it, and this one is connected to the cluster that the
  // suite's teardown shuts down.
  other.kill(SIGTERM);
}

// No server answers: the game plays on, and the cards it opens say so instead of waiting
// on an answer that never comes.
TEST_F(GameOnTheServer, WithNoServerTheCardsSayNotSignedIn) {
  const fs::path file = dir / "offline-script";
  FILE* f = fopen(file.c_str(), "w");
  fputs("start\nframes 3\ntap OpenLeaderboard\nframes 1\ndump signedIn servicesScreen\n", f);
  fclose(f);
  // Port 1 on loopback: nothing listens there.
  const std::string all = run(std::string(QM_BINARY) + " --headless --no-save --script " + Quote(file) +
                              " --services http://127.0.0.1:1 2>&1");
  // Searching with the newline in front finds a state line only at the start of a line; adding one
  // steps past that newline.
  const std::string out = all.substr(std::min(all.rfind("\nstate "), all.size()) + 1);
  ASSERT_GT(out.size(), 6u) << all;
  // The console says why, once, as the sign-in fails.
  const std::string said = "console-warning: game services: no answer from the game-services server";
  EXPECT_NE(all.find(said), std::string::npos) << all;
  // The first and last match are at the same place only when the message was printed once.
  EXPECT_EQ(all.find(said), all.rfind(said)) << all;
  const json state = json::parse(out.substr(6), nullptr, false);
  // The script dumps one frame after opening the card, so the card has to say this at once, with
  // an empty list of rows.
  EXPECT_EQ(state["signedIn"], false);
  EXPECT_EQ(state["servicesScreen"]["subtitle"], "Not signed in");
  EXPECT_EQ(state["servicesScreen"]["rows"], json::array());
}

}  // namespace
