#pragma once
// The desktop's way to the game-services server: libcurl on a worker thread of its own, its
// answers handed to the main thread in Poll. Closing it gives the requests in flight at
// most one second. libcurl is loaded when the first request is made, not linked: linking it
// would map it, its TLS and its Kerberos libraries into every game, which costs several MiB
// of memory at the start of a game that plays without a server.
#include <memory>

#include "engine/services_transport.hpp"

namespace qm {

class CurlServicesTransport final : public ServicesTransport {
 public:
  CurlServicesTransport();
  ~CurlServicesTransport() override;
  void Send(ServicesRequest request, std::function<void(ServicesReply)> done) override;
  void Poll(bool settle) override;
  bool HasPending() const override;

  // One request made at once on the calling thread, retried as any other, giving up after
  // timeoutMs: for the account commands, which have no frames to wait in.
  static ServicesReply SendNow(const ServicesRequest& request, long timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
