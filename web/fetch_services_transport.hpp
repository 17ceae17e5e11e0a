#pragma once
// The web page's way to the game-services server: the browser's fetch. The page has one
// thread; answers wait in the page's script until Poll takes them, once a frame.
#include <map>

#include "engine/services_transport.hpp"

namespace qm {

class FetchServicesTransport final : public ServicesTransport {
 public:
  void Send(ServicesRequest request, std::function<void(ServicesReply)> done) override;
  // The page's frames are the browser's: a request in flight is waited for there.
  void Poll(bool settle) override;
  // Always false: an answer reaches the page only once its script returns to the browser,
  // so no wait here could receive it. The browser carries the requests on (a write with
  // keepalive even after the tab is gone) and the next frame takes their answers.
  bool HasPending() const override { return false; }

 private:
  int next_ = 1;
  std::map<int, std::function<void(ServicesReply)>> waiting_;
};

}  // namespace qm
