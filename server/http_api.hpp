#pragma once
// The HTTP face of the service: routes, the device token, size limits, rate limits, CORS
// and one log line per request (never a token or a saved game).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service.hpp"

namespace httplib {
class Server;
}

namespace qms {

// Token buckets by key (an address, a token's hash). Each instance keeps its own: with N
// instances behind a balancer a client gets up to N times the rate, which is the point of
// running N; the proxy in front can hold a global limit (docs/services.md).
class RateLimiter {
 public:
  RateLimiter(double perSecond, double burst) : rate_(perSecond), burst_(burst) {}
  // True when the request may go ahead. A rate of 0 lets everything through.
  bool allow(const std::string& key);

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::chrono::steady_clock::time_point swept_{};
};

struct HttpOptions {
  std::vector<std::string> allowedOrigins;  // the page origins CORS lets in
  std::size_t maxBodyBytes = 512 * 1024;
  double addressRate = 50, addressBurst = 100;
  double tokenRate = 20, tokenBurst = 40;
  bool log = true;
  // Behind a reverse proxy every request comes from the proxy: take the client's address
  // from the X-Forwarded-For header the proxy sets. Only when a proxy is really in front,
  // or a client could name any address it likes.
  bool trustForwardedFor = false;
};

void installRoutes(httplib::Server& server, Service& service, const HttpOptions& options);

}  // namespace qms
