#pragma once
// Routines: C++20 coroutines that wait a number of seconds of frame time and then go on,
// always on the main thread, resumed by the scene's frame loop. Write them as
//   Routine Flash() { show(); co_await WaitForSeconds{0.1}; hide(); }
// and start them with Scene::StartRoutine, which runs them at once up to their first wait.
// The web build's standard library (emscripten's, Debian 12) still has coroutines only
// under std::experimental; the two are the same machinery.
#if __has_include(<coroutine>)
#include <coroutine>
namespace qm::co {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace qm::co
#else
#include <experimental/coroutine>
namespace qm::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace qm::co
#endif
#include <exception>
#include <utility>

namespace qm {

class Routine {
 public:
  struct promise_type {
    double wait = 0;  // seconds asked for by the latest co_await
    std::exception_ptr error;
    Routine get_return_object() {
      return Routine{co::coroutine_handle<promise_type>::from_promise(*this)};
    }
    co::suspend_always initial_suspend() noexcept { return {}; }
    co::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  // Runs the routine up to its next wait; returns false once it has ended. An exception
  // thrown inside the routine comes out here.
  bool Resume() {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    if (auto e = handle_.promise().error) {
      handle_.promise().error = nullptr;
      std::rethrow_exception(e);
    }
    return !handle_.done();
  }
  double requestedWait() const { return handle_ ? handle_.promise().wait : 0; }
  bool valid() const { return static_cast<bool>(handle_); }

 private:
  explicit Routine(co::coroutine_handle<promise_type> h) : handle_(h) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  co::coroutine_handle<promise_type> handle_;
};

// Resumes the routine on the first frame at which at least this much frame time has passed.
struct WaitForSeconds {
  double seconds = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(co::coroutine_handle<Routine::promise_type> h) const noexcept {
    h.promise().wait = seconds;
  }
  void await_resume() const noexcept {}
};

// Resumes the routine on the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(co::coroutine_handle<Routine::promise_type> h) const noexcept {
    h.promise().wait = 0;
  }
  void await_resume() const noexcept {}
};

}  // namespace qm
