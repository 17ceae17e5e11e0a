// Load on the game-services server: CLIENTS threads, each a device with its own account and
// keep-alive connection, loop for SECONDS over a game's traffic (save, read, a score, the
// leaderboard with the player's rank). Prints the latency of each kind (p50 / p99) and the
// request count; bench/services-load.sh seeds the database and reads the server's CPU and
// memory around it.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
// The order is shared: the same index picks the switch case that sends the request, the latency
// list in Samples and the label printed here, so a new kind has to be added to all of them, and
// the loops that count to 4 must grow with it.
constexpr const char* kKinds[] = {"save", "read", "score", "rank"};

// Each thread fills one of these without locking and adds it to the shared one when its loop ends.
// Only requests answered with 200 go into ms; the others go into failures, failedMs and failedBy.
struct Samples {
  std::vector<double> ms[4];
  long failures = 0;
  long reconnects = 0;
  std::vector<double> failedMs;  // how long a failed request took, to tell a timeout from a reset
  std::map<std::string, long> failedBy;
  std::vector<double> reconnectMs;  // how long the try that lost its connection took
};

// Sorts the caller's vector in place and picks one sample without interpolating. With 10 samples,
// p 0.5 takes index 5; p 1.0 would give index 10 and is held at 9, the maximum, while p 0 gives
// the minimum. An empty vector gives 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: services-load HOST PORT CLIENTS SECONDS\n");
    return 2;
  }
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]), clients = std::atoi(argv[3]), seconds = std::atoi(argv[4]);
  std::vector<std::string> tokens(static_cast<std::size_t>(clients));
  {
    // Accounts are made one after another before any thread exists, so tokens is only read from
    // then on, each thread using its own element. A single refusal ends the run with 1, as every
    // client needs an account.
    httplib::Client c(host, port);
    for (auto& t : tokens) {
      auto r = c.Post("/v1/accounts", R"({"name":"load"})", "application/json");
      if (!r || r->status != 201) {
        std::fprintf(stderr, "services-load: cannot make an account\n");
        return 1;
      }
      t = nlohmann::json::parse(r->body)["token"];
    }
  }
  std::atomic<bool> go{false}, stop{false};
  std::atomic<int> ready{0};
  std::mutex merge;
  Samples all;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      Samples mine;
      httplib::Client c(host, port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      c.set_read_timeout(30, 0);
      const httplib::Headers auth{{"Authorization", "Bearer " + tokens[static_cast<std::size_t>(i)]}};
      // The version from the last successful save, sent back as baseVersion with the next one; it
      // starts at 0 for an account with no save.
      std::int64_t version = 0;
      // Open the connection before the clock starts: a thousand handshakes at once are the
      // start of a test, not the service's steady work.
      for (int tries = 0; tries < 20; ++tries) {
        // The waits grow from 50 ms to 1000 ms, 10.5 s in all if every try fails.
        auto r = c.Get("/v1/me", auth);
        if (r && r->status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * (tries + 1)));
      }
      // Counted even when no try succeeded, because main waits for all clients and would otherwise
      // never start the run.
      ready.fetch_add(1);
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The level rises by one each round, so each round saves different data and posts a higher
      // score. Checking stop between kinds too means a thread finishes at most the request in
      // hand.
      for (int level = 1; !stop; ++level) {
        for (int kind = 0; kind < 4 && !stop; ++kind) {
          const auto t0 = Clock::now();
          // Captures by reference, so a second call repeats the same request with the same level
          // and version.
          auto send = [&]() -> httplib::Result {
            switch (kind) {
              case 0:
                return c.Put("/v1/saved-games/progress", auth,
                             nlohmann::json{{"data", std::string(2000, 'x') + std::to_string(level)},
                                            {"baseVersion", version},
                                            {"level", level}}
                                 .dump(),
                             "application/json");
              case 1:
                return c.Get("/v1/saved-games/progress", auth);
              case 2:
                return c.Post("/v1/leaderboards/levels/scores", auth, "{\"score\":" + std::to_string(level) + "}",
                              "application/json");
              default:
                return c.Get("/v1/leaderboards/levels?top=10&around=2", auth);
            }
          };
          httplib::Result r = send();
          // An empty result means no HTTP reply came at all, a timeout included. It is tried once
          // more; an error status is a reply and is not retried.
          if (!r) {  // the connection was closed under it: open a new one and say so
            ++mine.reconnects;
            mine.reconnectMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            r = send();
          }
          if (kind == 0 && r && r->status == 200) version = nlohmann::json::parse(r->body)["version"];
          // Measured from t0, which the retry does not reset, so a request that lost its
          // connection carries the lost try in its latency.
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          if (r && r->status == 200) {
            mine.ms[kind].push_back(ms);
          } else {
            ++mine.failures;
            mine.failedMs.push_back(ms);
            // Groups failures by kind and cause, for example "save 500", or the kind followed by
            // the library's error text when there was no reply.
            ++mine.failedBy[std::string(kKinds[kind]) + " " +
                            (r ? std::to_string(r->status) : httplib::to_string(r.error()))];
          }
        }
      }
      // Merging waits until the loop is over so that threads never contend for the lock while they
      // are being measured. Main reads the totals only after joining.
      std::lock_guard lock(merge);
      for (int k = 0; k < 4; ++k) all.ms[k].insert(all.ms[k].end(), mine.ms[k].begin(), mine.ms[k].end());
      all.failures += mine.failures;
      all.failedMs.insert(all.failedMs.end(), mine.failedMs.begin(), mine.failedMs.end());
      for (const auto& [what, n] : mine.failedBy) all.failedBy[what] += n;
      all.reconnectMs.insert(all.reconnectMs.end(), mine.reconnectMs.begin(), mine.reconnectMs.end());
      all.reconnects += mine.reconnects;
    });
  }
  while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  // Taken after the joins, so it includes requests still in flight when stop was set: a 10 s run
  // whose last reply comes 0.4 s late divides by 10.4.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Counts successful requests only, so the printed rate leaves failures out.
  long total = 0;
  for (int k = 0; k < 4; ++k) {
    total += static_cast<long>(all.ms[k].size());
    std::printf("%-5s requests %8zu  p50 %7.2f ms  p99 %7.2f ms\n", kKinds[k], all.ms[k].size(),
                percentile(all.ms[k], 0.50), percentile(all.ms[k], 0.99));
  }
  std::printf("total %ld requests in %.1f s: %.0f a second, %ld failed, %ld reconnected\n", total, elapsed,
              static_cast<double>(total) / elapsed, all.failures, all.reconnects);
  if (all.reconnects > 0)
    std::printf("reconnected after %.0f / %.0f / %.0f ms (min / median / max)\n", percentile(all.reconnectMs, 0),
                percentile(all.reconnectMs, 0.5), percentile(all.reconnectMs, 1.0));
  if (all.failures > 0) {
    std::printf("failed:");
    for (const auto& [what, n] : all.failedBy) std::printf(" %s %ld,", what.c_str(), n);
    std::printf(" each after %.0f / %.0f / %.0f ms (min / median / max)\n", percentile(all.failedMs, 0),
                percentile(all.failedMs, 0.5), percentile(all.failedMs, 1.0));
  }
  // Any failed request makes the exit code 1; reconnects that then succeeded do not.
  return all.failures == 0 ? 0 : 1;
}
