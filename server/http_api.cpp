/*
 * Exposes Service over HTTP as JSON, with rate limits, token checks and cross-origin rules in
 * front of it. A request first meets the pre-routing handler, which answers preflights and counts
 * the client's address. Most routes then go through Api::authed, which turns the bearer token into
 * an account number and validates names and body before the service is called. Exceptions thrown
 * on the way end in one handler that picks 503 or 500. The service and the options are held by
 * reference, so both must outlive the server.
 */
#include "http_api.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace qms {
namespace {

using nlohmann::json;

// The replace handler swaps invalid UTF-8 in a string for the replacement character; the default
// one would throw while the answer is being built.
void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Gives an empty string when the header is absent, has another scheme or holds nothing after the
// prefix. The comparison is case-sensitive.
std::string bearer(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

// The address a request's limits are counted by.
std::string clientAddress(const httplib::Request& req, const HttpOptions& options) {
  // The forwarded header counts only when the options say so, since a client can send one itself.
  // From "a, b" this takes "b"; an entry that is blank or longer than 64 characters falls back to
  // the peer's address.
  if (options.trustForwardedFor && req.has_header("X-Forwarded-For")) {
    const std::string chain = req.get_header_value("X-Forwarded-For");
    const auto comma = chain.rfind(',');  // the last hop is the one the proxy saw
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    last.erase(0, last.find_first_not_of(' '));
    if (!last.empty() && last.size() <= 64) return last;
  }
  return req.remote_addr;
}

struct Api {
  Api(Service& s, const HttpOptions& o)
      : service(s), options(o), byAddress(o.addressRate, o.addressBurst), byToken(o.tokenRate, o.tokenBurst) {}
  Service& service;
  const HttpOptions& options;
  RateLimiter byAddress;
  RateLimiter byToken;

  // Parses the body as a JSON object; an empty body is an empty object.
  static std::optional<json> body(const httplib::Request& req) {
    if (req.body.empty()) return json::object();
    // With false as the last argument a syntax error yields a discarded value instead of an
    // exception, so the caller can answer 400 rather than 500.
    json parsed = json::parse(req.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
  }

  using Authed = std::function<Reply(std::int64_t account, const httplib::Request&, const json& body)>;

  // Wraps a handler with the checks in a fixed order: token limit, authentication, path names,
  // body. A handler can therefore rely on a known account, valid names and a JSON object, and a
  // throttled request never reaches the service.
  httplib::Server::Handler authed(Authed handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      const std::string token = bearer(req);
      // The bucket is keyed by a hash, so the limiter's map does not hold the token itself.
      if (!byToken.allow(std::to_string(std::hash<std::string>{}(token)))) {
        res.set_header("Retry-After", "1");
        return send(res, error(429, "too many requests"));
      }
      const auto account = service.authenticate(token);
      if (!account) return send(res, error(401, "unknown device token"));
      // Match 0 is the whole path, so the captured names start at 1.
      for (std::size_t i = 1; i < req.matches.size(); ++i)
        if (!Service::validName(req.matches[i])) return send(res, error(400, "names are 1 to 64 of [A-Za-z0-9_.-]"));
      const auto parsed = body(req);
      if (!parsed) return send(res, error(400, "the body is not a JSON object"));
      send(res, handler(*account, req, *parsed));
    };
  }

  // Out-of-range numbers are pulled to the nearest limit, while text or a number too big for int
  // gives the fallback. For "top" (10, 1 to 100), 500 becomes 100 and "abc" becomes 10.
  static int query(const httplib::Request& req, const char* key, int fallback, int min, int max) {
    if (!req.has_param(key)) return fallback;
    try {
      return std::clamp(std::stoi(req.get_param_value(key)), min, max);
    } catch (...) {
      return fallback;
    }
  }
};

}  // namespace

// A token bucket per key: each allowed call spends one token, and tokens flow back at rate_ per
// second up to burst_. A rate of zero or less switches the limit off. The lock covers the map and
// the buckets, as server threads call this at the same time.
bool RateLimiter::allow(const std::string& key) {
  if (rate_ <= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // The sweep runs at most once a minute, so its walk over the whole map is not paid on each call.
  // A forgotten key starts again with a full burst.
  if (now - swept_ > std::chrono::seconds(60)) {  // forget the clients that went quiet
    std::erase_if(buckets_, [&](const auto& kv) { return now - kv.second.at > std::chrono::seconds(60); });
    swept_ = now;
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    // Refill is worked out from elapsed time, with no timer. At 2 tokens a second, a bucket
    // holding 0.5 has 2.5 one second later, and this call leaves 1.5.
    b.tokens = std::min(burst_, b.tokens + rate_ * std::chrono::duration<double>(now - b.at).count());
    b.at = now;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

void installRoutes(httplib::Server& server, Service& service, const HttpOptions& options) {
  // Shared by the handlers, which keep it alive after this function returns. The wrapper made by
  // authed holds a bare this, and the handler copied into it holds the shared pointer that keeps
  // this valid.
  auto api = std::make_shared<Api>(service, options);
  server.set_payload_max_length(options.maxBodyBytes);
  // Small answers go out at once rather than waiting on the delayed ACK of the last one.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  // A device (or the proxy) keeps its connection between a level's requests; a slow sender
  // still cannot hold a thread for long.
  server.set_keep_alive_timeout(30);
  server.set_read_timeout(10, 0);

  server.set_pre_routing_handler([api, &options](const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    const bool allowed = !origin.empty() && std::find(options.allowedOrigins.begin(), options.allowedOrigins.end(),
                                                      origin) != options.allowedOrigins.end();
    // The answer names the one matching origin, and Vary tells caches that it depends on the
    // asking origin. Other origins are still served, but without the header a browser keeps the
    // answer from the page.
    if (allowed) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    // Preflights end here, before the address limit, so they use up none of the client's tokens.
    if (req.method == "OPTIONS") {
      if (allowed) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT");
        res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
      }
      res.status = allowed ? 204 : 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!api->byAddress.allow(clientAddress(req, options))) {
      res.set_header("Retry-After", "1");
      send(res, error(429, "too many requests"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The details go to stderr and the client sees a general message. A retryable database error
  // becomes 503 with Retry-After, telling the client that the same request may work later; the
  // rest become 500.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    bool retryable = false;
    try {
      std::rethrow_exception(ep);
    } catch (const DbError& e) {
      retryable = e.retryable;
      std::fprintf(stderr, "quillmarch-services: database: %s\n", e.what());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillmarch-services: %s\n", e.what());
    }
    if (retryable) res.set_header("Retry-After", "1");
    send(res, error(retryable ? 503 : 500, retryable ? "the database is not answering; try again" : "internal error"));
  });

  if (options.log) {
    // Method, path and status only: the path names no secret, and bodies and headers (the
    // token, saved games) stay out of the log.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  }

  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { send(res, Reply{200, json{{"ok", true}}}); });

  // Creating an account and joining by link code bypass authed, because a new device has no token
  // yet. They parse the body themselves, and the address limit still applies to them.
  server.Post("/v1/accounts", [api](const httplib::Request& req, httplib::Response& res) {
    const auto parsed = Api::body(req);
    if (!parsed) return send(res, error(400, "the body is not a JSON object"));
    send(res, api->service.createAccount(*parsed));
  });
  server.Post("/v1/link-codes/join", [api, &options](const httplib::Request& req, httplib::Response& res) {
    const auto parsed = Api::body(req);
    if (!parsed) return send(res, error(400, "the body is not a JSON object"));
    // The service also receives the client's address, worked out by the same rule as for the rate
    // limit.
    send(res, api->service.join(*parsed, clientAddress(req, options)));
  });
  server.Get("/v1/me", api->authed([api](std::int64_t a, const httplib::Request&, const json&) { return api->service.me(a); }));
  server.Put("/v1/me", api->authed([api](std::int64_t a, const httplib::Request&, const json& b) { return api->service.rename(a, b); }));
  server.Post("/v1/link-codes",
              api->authed([api](std::int64_t a, const httplib::Request&, const json&) { return api->service.linkCode(a); }));
  // The pattern captures a single path segment, which authed has already checked as a name by the
  // time the handler reads matches[1].
  server.Get(R"(/v1/saved-games/([^/]+))", api->authed([api](std::int64_t a, const httplib::Request& r, const json&) {
               return api->service.readSave(a, r.matches[1]);
             }));
  server.Put(R"(/v1/saved-games/([^/]+))", api->authed([api](std::int64_t a, const httplib::Request& r, const json& b) {
               return api->service.writeSave(a, r.matches[1], b);
             }));
  server.Get("/v1/achievements",
             api->authed([api](std::int64_t a, const httplib::Request&, const json&) { return api->service.achievements(a); }));
  server.Post(R"(/v1/achievements/([^/]+)/unlock)", api->authed([api](std::int64_t a, const httplib::Request& r, const json& b) {
                return api->service.unlock(a, r.matches[1], b);
              }));
  server.Post(R"(/v1/achievements/([^/]+)/increment)", api->authed([api](std::int64_t a, const httplib::Request& r, const json& b) {
                return api->service.increment(a, r.matches[1], b);
              }));
  server.Post(R"(/v1/leaderboards/([^/]+)/scores)", api->authed([api](std::int64_t a, const httplib::Request& r, const json& b) {
                return api->service.submitScore(a, r.matches[1], b);
              }));
  server.Get(R"(/v1/leaderboards/([^/]+))", api->authed([api](std::int64_t a, const httplib::Request& r, const json&) {
               // Without parameters this asks for the top 10 and 2 around the player; "around" may
               // be 0, while "top" is at least 1.
               return api->service.leaderboard(a, r.matches[1], Api::query(r, "top", 10, 1, 100), Api::query(r, "around", 2, 0, 10));
             }));
}

}  // namespace qms
