#include "web/fetch_services_transport.hpp"

#include <emscripten.h>

#include <string>
#include <vector>

namespace {

// Sends with the desktop's retry rule (no answer, 429 or 503: again after a pause that
// doubles, within retryForMs) and keeps the last reply in Module.qmReplies[id]. A write
// is sent with keepalive where the browser allows its size, so that one made as the tab
// closes still goes out. No cookies: the token is the only credential.
EM_JS(void, qm_js_services_send, (int id, const char* methodText, const char* urlText, const char* tokenText,
                                  const char* bodyText, int firstPauseMs, int retryForMs), {
  var method = UTF8ToString(methodText), url = UTF8ToString(urlText);
  var token = UTF8ToString(tokenText), body = UTF8ToString(bodyText);
  var replies = Module.qmReplies = Module.qmReplies || {};
  var deadline = performance.now() + retryForMs;
  var pause = firstPauseMs;
  var attempt = function() {
    var headers = { 'Content-Type': 'application/json' };
    if (token) headers['Authorization'] = 'Bearer ' + token;
    var abort = typeof AbortController !== 'undefined' ? new AbortController() : null;
    var timer = abort ? setTimeout(function() { abort.abort(); }, Math.max(deadline - performance.now(), 1)) : 0;
    var settle = function(status, text, error) {
      clearTimeout(timer);
      if ((status === 0 || status === 429 || status === 503) && performance.now() + pause < deadline) {
        setTimeout(attempt, pause);
        pause *= 2;
        return;
      }
      replies[id] = { status: status, body: text, error: error };
    };
    var init = { method: method, headers: headers, credentials: 'omit', cache: 'no-store', redirect: 'error',
                 signal: abort ? abort.signal : undefined };
    if (method !== 'GET') {
      init.body = body;
      init.keepalive = new Blob([body]).size < 60000;  // in bytes: the browser refuses more
    }
    fetch(url, init).then(function(r) {
      return r.text().then(function(text) { settle(r.status, text, ""); });
    }).catch(function(e) { settle(0, "", String((e && e.message) || e)); });
  };
  attempt();
});

// -1 while the answer to id has not come; else its status (0: none), its texts' sizes
// in sizes[0] (body) and sizes[1] (error), in bytes.
EM_JS(int, qm_js_services_status, (int id, int* sizes), {
  var r = (Module.qmReplies || {})[id];
  if (!r) return -1;
  HEAP32[sizes >> 2] = lengthBytesUTF8(r.body);
  HEAP32[(sizes >> 2) + 1] = lengthBytesUTF8(r.error);
  return r.status;
});

// Copies the answer's texts out and forgets it.
EM_JS(void, qm_js_services_take, (int id, char* body, int bodySize, char* error, int errorSize), {
  var r = Module.qmReplies[id];
  stringToUTF8(r.body, body, bodySize);
  stringToUTF8(r.error, error, errorSize);
  delete Module.qmReplies[id];
});

}  // namespace

namespace qm {

void FetchServicesTransport::Send(ServicesRequest request, std::function<void(ServicesReply)> done) {
  const int id = next_++;
  waiting_[id] = std::move(done);
  qm_js_services_send(id, request.method.c_str(), request.url.c_str(), request.token.c_str(), request.body.c_str(),
                      kFirstRetryPauseMs, kRetryForMs);
}

void FetchServicesTransport::Poll(bool) {
  std::vector<std::pair<std::function<void(ServicesReply)>, ServicesReply>> ready;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    int sizes[2] = {0, 0};
    const int status = qm_js_services_status(it->first, sizes);
    if (status < 0) {
      ++it;
      continue;
    }
    std::vector<char> body(static_cast<std::size_t>(sizes[0]) + 1), error(static_cast<std::size_t>(sizes[1]) + 1);
    qm_js_services_take(it->first, body.data(), static_cast<int>(body.size()), error.data(), static_cast<int>(error.size()));
    ready.emplace_back(std::move(it->second), ServicesReply{status, std::string(body.data(), static_cast<std::size_t>(sizes[0])),
                                                            std::string(error.data(), static_cast<std::size_t>(sizes[1]))});
    it = waiting_.erase(it);
  }
  // In the order they were sent, which is the order of the ids.
  for (auto& [done, reply] : ready)
    if (done) done(std::move(reply));
}

}  // namespace qm
