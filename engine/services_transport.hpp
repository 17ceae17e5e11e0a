#pragma once
// How the game-services client reaches its server: requests go out at once and their
// answers come back on the main thread, from Poll. The client's rules (devices, versions,
// conflicts, request ids, screens) are the same everywhere; only this piece differs: the
// desktop sends from a worker thread, the web page through the browser's fetch.
#include <functional>
#include <string>

namespace qm {

struct ServicesRequest {
  std::string method;  // GET, POST or PUT
  std::string url;     // the server's address and the path
  std::string token;   // the device's token; empty before it has one
  std::string body;    // JSON; empty for a GET
};

struct ServicesReply {
  long status = 0;  // 0: no answer (no server, a dropped connection, a time-out)
  std::string body;
  std::string error;  // why there was no answer
};

class ServicesTransport {
 public:
  // A request that finds no server, or a server that asks to wait (429, 503), is tried
  // again after a pause of kFirstRetryPauseMs, doubled each time (0.25, 0.5, 1, 2 s), while
  // that ends within kRetryForMs of its start; then its last reply is the answer.
  static constexpr int kFirstRetryPauseMs = 250;
  static constexpr int kRetryForMs = 4000;

  virtual ~ServicesTransport() = default;
  virtual void Send(ServicesRequest request, std::function<void(ServicesReply)> done) = 0;
  // Runs the answers that came in since the last call. With settle, first waits (bounded)
  // for the requests in flight: for the scenario runner, whose frames do not wait for the
  // network as a player's do.
  virtual void Poll(bool settle) = 0;
  // Whether answers are still to come that a wait on this thread could receive.
  virtual bool HasPending() const = 0;
};

}  // namespace qm
