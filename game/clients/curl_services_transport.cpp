/*
 * Sends requests to the game-services server over HTTP with libcurl, which it finds at run time
 * through a table of function pointers. Send queues a job, one worker thread takes jobs in order
 * and makes each request with retries until a deadline, and the answers wait in a second queue
 * until Poll runs their callbacks on its caller's thread. One mutex guards both queues, the
 * in-flight count and the stop flags, and it is never held during a request or a callback. The
 * account commands at the end skip the queue: they block on SendNow with a handle of their own.
 */
#include "game/clients/curl_services_transport.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/clients/http_game_services.hpp"
#include "game/clients/services_reply.hpp"

namespace qm {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// libcurl's write callback, called once for each piece of the body. Returning fewer bytes than
// were offered makes libcurl abort the transfer, so Send ends in its error branch. With 1,048,000
// bytes held, a piece of 16,384 would make 1,064,384, over the limit of 1,048,576, and is refused
// whole.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * count > kMaxReplyBytes) return 0;  // a reply that big is not ours
  out->append(data, size * count);
  return size * count;
}

// The types come from curl's own header through decltype, which only names the functions, so
// nothing here needs libcurl at link time.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  bool loaded = false;

  // The static is initialised once even when the worker and a SendNow caller arrive together, so
  // curl_global_init runs a single time. The library is never closed, so the pointers stay valid
  // until the process ends.
  static const CurlLibrary& Get() {
    static const CurlLibrary library = Load();
    return library;
  }

 private:
  template <typename F>
  static bool Find(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
  }
  static CurlLibrary Load() {
    CurlLibrary c;
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return c;
    // The chain stops at the first missing symbol and leaves the later pointers null, so nothing
    // in the table may be called unless loaded is true.
    c.loaded = Find(handle, "curl_global_init", &c.global_init) && Find(handle, "curl_easy_init", &c.easy_init) &&
               Find(handle, "curl_easy_cleanup", &c.easy_cleanup) && Find(handle, "curl_easy_reset", &c.easy_reset) &&
               Find(handle, "curl_easy_setopt", &c.easy_setopt) && Find(handle, "curl_easy_perform", &c.easy_perform) &&
               Find(handle, "curl_easy_getinfo", &c.easy_getinfo) && Find(handle, "curl_easy_strerror", &c.easy_strerror) &&
               Find(handle, "curl_slist_append", &c.slist_append) && Find(handle, "curl_slist_free_all", &c.slist_free_all);
    if (c.loaded) c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }
};

// One libcurl handle, used by one thread at a time; it keeps the connection open between
// requests.
class Http {
 public:
  Http() : curl(CurlLibrary::Get()) {
    if (curl.loaded) curl_ = curl.easy_init();
  }
  ~Http() {
    if (curl_) curl.easy_cleanup(curl_);
  }
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  ServicesReply Send(const ServicesRequest& request, long timeoutMs) {
    ServicesReply reply;
    if (!curl_) return ServicesReply{0, {}, curl.loaded ? "libcurl could not start" : "libcurl is missing (install libcurl4)"};
    // Drops the previous request's options, which include pointers to its URL, body and headers,
    // but keeps the open connection for reuse.
    curl.easy_reset(curl_);
    curl_slist* headers = nullptr;
    headers = curl.slist_append(headers, "Content-Type: application/json");
    if (!request.token.empty()) headers = curl.slist_append(headers, ("Authorization: Bearer " + request.token).c_str());
    curl.easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl.easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method != "GET") {
      // libcurl doesn't copy the body, so request must outlive easy_perform. The explicit size
      // below lets a body hold zero bytes.
      curl.easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body.c_str());
      curl.easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl.easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Collect);
    curl.easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    // Zero would mean no time limit to libcurl, hence the floor of 1 ms. Connecting gets at most 5
    // s of the total.
    curl.easy_setopt(curl_, CURLOPT_TIMEOUT_MS, std::max(timeoutMs, 1L));
    curl.easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, std::min(std::max(timeoutMs, 1L), 5000L));
    // Keeps libcurl from using signals for its timeouts, which doesn't work with several threads.
    curl.easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its own 3xx status instead of being followed.
    curl.easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    const CURLcode code = curl.easy_perform(curl_);
    // The header list is only borrowed by the handle, so it can be freed no sooner than this.
    curl.slist_free_all(headers);
    if (code != CURLE_OK) {
      reply.error = curl.easy_strerror(code);
      // Part of a body may have arrived before the failure; it must not pass for an answer.
      reply.body.clear();
      return reply;
    }
    curl.easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
  }

 private:
  const CurlLibrary& curl;
  CURL* curl_ = nullptr;
};

// Tries again, with back-off, while there is no answer or the server asks to wait; gives up
// at the deadline.
ServicesReply SendWithRetry(Http& http, const ServicesRequest& request, Clock::time_point deadline) {
  ServicesReply reply;
  auto pause = std::chrono::milliseconds(ServicesTransport::kFirstRetryPauseMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      if (reply.error.empty() && reply.status == 0) reply.error = "timed out";
      return reply;
    }
    // One attempt gets at most 10 s: with 25 s left it may take 10,000 ms, with 3 s left only
    // 3,000.
    reply = http.Send(request, std::min<long>(static_cast<long>(left), 10'000));
    const bool again = reply.status == 0 || reply.status == 429 || reply.status == 503;
    // Returns the last reply at once when the next pause would reach the deadline: with 300 ms
    // left and a 500 ms pause there is no point in sleeping.
    if (!again || Clock::now() + pause >= deadline) return reply;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

}  // namespace

struct CurlServicesTransport::Impl {
  std::mutex mutex;
  // Signals new jobs, finished jobs and stopping alike. The worker and a settling Poll may both
  // wait on it, so it needs notify_all: notify_one could wake the wrong one.
  std::condition_variable changed;
  struct Job {
    ServicesRequest request;
    std::function<void(ServicesReply)> done;
  };
  std::deque<Job> jobs;
  std::deque<std::pair<std::function<void(ServicesReply)>, ServicesReply>> answers;
  int inFlight = 0;
  bool stopping = false;
  Clock::time_point stopBy{};
  std::thread worker;

  // Takes the mutex itself, so it must be called with the mutex released. The retry time counts
  // from when the job is started, not from when it was queued.
  Clock::time_point Deadline() {
    std::lock_guard lock(mutex);
    return stopping ? stopBy : Clock::now() + std::chrono::milliseconds(kRetryForMs);
  }

  void Work() {
    Http http;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !jobs.empty(); });
      // An empty queue here means stopping. Otherwise queued jobs are still worked off until
      // stopBy; those left then are dropped without a callback.
      if (jobs.empty() || (stopping && Clock::now() >= stopBy)) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      // Counted under the same lock as the pop, so HasPending and Poll never see a job that is in
      // neither place.
      ++inFlight;
      lock.unlock();
      ServicesReply reply = SendWithRetry(http, job.request, Deadline());
      lock.lock();
      answers.emplace_back(std::move(job.done), std::move(reply));
      --inFlight;
      changed.notify_all();
    }
  }
};

CurlServicesTransport::CurlServicesTransport() : impl_(std::make_unique<Impl>()) {
  impl_->worker = std::thread([impl = impl_.get()] { impl->Work(); });
}

CurlServicesTransport::~CurlServicesTransport() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->stopBy = Clock::now() + std::chrono::seconds(1);
    impl_->changed.notify_all();
  }
  // The worker uses impl_ through a plain pointer, so it must have finished before impl_ is
  // destroyed. Answers not yet polled are discarded.
  impl_->worker.join();
}

void CurlServicesTransport::Send(ServicesRequest request, std::function<void(ServicesReply)> done) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopping) return;
  impl_->jobs.push_back({std::move(request), std::move(done)});
  impl_->changed.notify_all();
}

// With settle, waits up to 15 s for the queue and the running request to finish, then delivers
// whatever has arrived.
void CurlServicesTransport::Poll(bool settle) {
  decltype(impl_->answers) ready;
  {
    std::unique_lock lock(impl_->mutex);
    if (settle)
      impl_->changed.wait_for(lock, std::chrono::seconds(15), [&] { return impl_->jobs.empty() && impl_->inFlight == 0; });
    // Taking the answers out lets the callbacks run unlocked, so one of them may call Send, which
    // locks the same mutex.
    ready.swap(impl_->answers);
  }
  for (auto& [done, reply] : ready)
    if (done) done(std::move(reply));
}

// An answer counts as pending until a Poll takes it, even though its request is over.
bool CurlServicesTransport::HasPending() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->jobs.empty() || impl_->inFlight > 0 || !impl_->answers.empty();
}

// timeoutMs covers all the attempts and pauses together, not each attempt.
ServicesReply CurlServicesTransport::SendNow(const ServicesRequest& request, long timeoutMs) {
  Http http;
  return SendWithRetry(http, request, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

HttpGameServices::HttpGameServices(Options options)
    : HttpGameServices(std::move(options), std::make_unique<CurlServicesTransport>()) {}

// The account commands, made at once: they run before any frame, from the command line.
std::optional<HttpGameServices::Device> HttpGameServices::EnsureDevice(const std::string& rawUrl,
                                                                      const std::filesystem::path& file,
                                                                      const std::string& name, std::string* why) {
  const std::string url = Trimmed(rawUrl);
  constexpr long kWaitMs = 10'000;
  // A saved device is first checked with the server. On 200 it is returned and the file isn't
  // rewritten.
  if (auto known = LoadDevice(file, url)) {
    const ServicesReply me = CurlServicesTransport::SendNow({"GET", url + "/v1/me", known->token, ""}, kWaitMs);
    if (me.status == 200) {
      known->name = TextField(ReplyJson(me), "name", known->name);
      return known;
    }
    // Only a 401 leads on to a new account. Another status, or no answer at all, fails here, so an
    // outage can't replace the saved account.
    if (me.status != 401) {
      if (why) *why = DescribeReply(me);
      return std::nullopt;
    }
    // The server no longer knows this device (a new database): start a new account.
  }
  const ServicesReply made =
      CurlServicesTransport::SendNow({"POST", url + "/v1/accounts", "", json{{"name", name}}.dump()}, kWaitMs);
  auto device = made.status == 201 ? DeviceFrom(made.body) : std::nullopt;
  if (!device) {
    if (why) *why = DescribeReply(made);
    return std::nullopt;
  }
  // An account that can't be saved counts as a failure, since the next start would not find its
  // token.
  if (!SaveDevice(file, url, *device, why)) return std::nullopt;
  return device;
}

std::optional<std::string> HttpGameServices::NewLinkCode(const std::string& url, const Device& device, std::string* why) {
  const ServicesReply r =
      CurlServicesTransport::SendNow({"POST", Trimmed(url) + "/v1/link-codes", device.token, "{}"}, 10'000);
  const std::string code = TextField(ReplyJson(r), "code");
  // A 201 without a code in its body is a failure too.
  if (r.status != 201 || code.empty()) {
    if (why) *why = DescribeReply(r);
    return std::nullopt;
  }
  return code;
}

std::optional<HttpGameServices::Device> HttpGameServices::Join(const std::string& url, const std::string& code,
                                                              const std::filesystem::path& file, std::string* why) {
  // Sent without a token, because it is the reply that brings this device its identity. The URL is
  // trimmed for saving just as EnsureDevice trims it for loading, so the two match.
  const ServicesReply r = CurlServicesTransport::SendNow(
      {"POST", Trimmed(url) + "/v1/link-codes/join", "", json{{"code", code}}.dump()}, 10'000);
  auto device = r.status == 200 ? DeviceFrom(r.body) : std::nullopt;
  if (!device) {
    if (why) *why = r.status == 404 ? "this code is wrong, spent or expired" : DescribeReply(r);
    return std::nullopt;
  }
  if (!SaveDevice(file, Trimmed(url), *device, why)) return std::nullopt;
  return device;
}

}  // namespace qm
