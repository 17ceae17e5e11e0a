#include "game/clients/local_notifications.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "engine/console.hpp"

#if QM_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace qm {

using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

enum class Service {
  Looking,       // the worker's first look at the desktop is under way
  Answering,     // statuses are reported
  NotAnswering,  // a call took too long: every status reads unknown until one is answered
  Absent,        // no library, bus or service: every status reads unavailable
};

struct Desktop;

}  // namespace

struct LocalNotifications::State {
  explicit State(AppIconFiles files) : icons(std::move(files)) {}

  struct Entry {
    ReceivedNotification n;
    NotificationStatus status = NotificationStatus::Scheduled;
    SteadyTime due;
    bool firing = false;  // handed to the desktop, its answer not back yet
    bool cancelled = false;  // cancelled while firing: closed, and noted, once the answer is in
  };
  struct LogLine {
    enum Kind { Status, Info, Warning } kind;
    std::string text;
  };
  // Desktop calls, run in order on the worker; given null when there is no desktop.
  using Job = std::function<void(Desktop*)>;

  const AppIconFiles icons;
  std::mutex mutex;
  std::condition_variable poked;  // the worker's sleep while it has no desktop library
  std::condition_variable ended;
  std::function<void()> wakeDesktop;  // ends the worker's sleep on the desktop's messages
  std::map<int, Entry> entries;
  std::map<std::string, NotificationChannel> channels;
  std::deque<Job> jobs;
  std::deque<ReceivedNotification> received;
  std::optional<ReceivedNotification> intent;
  std::deque<LogLine> logs;  // for the console, which only the main thread may use
  Service service = Service::Looking;
  std::optional<SteadyTime> callSince;  // a desktop call under way since
  bool lookQueued = false;
  bool showFailed = false;
  bool inFront = true;
  bool frontRequest = false;
  bool wakeGame = false;  // something new for the game since the waker last ran
  bool poke = false;
  std::function<void()> waker;
  bool stop = false, done = false;
  int nextId = 1;

  // Everything below with the lock held.
  void Poke() {
    poke = true;
    poked.notify_all();
    if (wakeDesktop) wakeDesktop();
  }
  void Log(LogLine::Kind kind, std::string text) {
    logs.push_back({kind, std::move(text)});
    wakeGame = true;
  }
  void Note(int id, const Entry& e) { Note(id, e, e.status); }
  void Note(int id, const Entry& e, NotificationStatus status) {
    Log(LogLine::Status,
        "#" + std::to_string(id) + " \"" + e.n.content.title + "\" " + std::string(NotificationStatusName(status)));
  }
  void NotAnswering() {
    if (service != Service::Looking && service != Service::Answering) return;
    service = Service::NotAnswering;
    Log(LogLine::Warning, "the notification service is not answering: notification statuses are unknown until it does");
  }
  // From the game's thread: a call under way for too long means the service is not answering.
  void Refresh() {
    if (callSince && std::chrono::steady_clock::now() - *callSince >= kAnswerTime) NotAnswering();
  }
  // After a desktop call that took `took`.
  void Answered(bool ok, std::chrono::steady_clock::duration took) {
    if (ok && service == Service::NotAnswering) {
      service = Service::Answering;
      Log(LogLine::Info, "the notification service answers again");
    } else if (!ok && took >= kAnswerTime) {
      NotAnswering();
    }
  }
  void FireDue();
  void Show(Desktop* desktop, int id, const Notification& content, bool front);
  void Look(Desktop* desktop);
  void Clicked(int id);
  void Run();
  // Runs call (which talks to the desktop) without the lock, timed; relocks.
  template <class F>
  auto Call(std::unique_lock<std::mutex>& lock, F&& call) {
    const SteadyTime start = std::chrono::steady_clock::now();
    callSince = start;
    lock.unlock();
    auto result = call();
    lock.lock();
    callSince.reset();
    return std::make_pair(std::move(result), std::chrono::steady_clock::now() - start);
  }
};

namespace {

// The desktop's notification service through libnotify, loaded when the game runs so that
// a machine without it plays all the same. Used only on the worker thread, which waits
// for its messages in a GLib context of its own.
struct Desktop {
#if QM_HAVE_LIBNOTIFY
  void* library = nullptr;
  decltype(&notify_init) init = nullptr;
  decltype(&notify_uninit) uninit = nullptr;
  decltype(&notify_get_server_info) serverInfo = nullptr;
  decltype(&notify_notification_new) create = nullptr;
  decltype(&notify_notification_set_hint_string) hint = nullptr;
  decltype(&notify_notification_add_action) addAction = nullptr;
  decltype(&notify_notification_show) show = nullptr;
  decltype(&notify_notification_close) close = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_error_free) freeError = nullptr;
  decltype(&g_free) freeText = nullptr;
  decltype(&g_main_context_new) newContext = nullptr;
  decltype(&g_main_context_unref) unrefContext = nullptr;
  decltype(&g_main_context_push_thread_default) pushContext = nullptr;
  decltype(&g_main_context_pop_thread_default) popContext = nullptr;
  decltype(&g_main_context_iteration) iterate = nullptr;
  decltype(&g_main_context_wakeup) wakeup = nullptr;
  decltype(&g_timeout_source_new) newTimeout = nullptr;
  decltype(&g_source_set_callback) setCallback = nullptr;
  decltype(&g_source_attach) attach = nullptr;
  decltype(&g_source_destroy) destroy = nullptr;
  decltype(&g_source_unref) unrefSource = nullptr;
  GMainContext* context = nullptr;
  bool started = false;
  std::map<int, NotifyNotification*> shown;

  struct Click {
    LocalNotifications::State* state;
    int id;
  };

  ~Desktop() {
    // What is on the desktop stays there, as a phone's notifications outlive the app.
    if (unref)
      for (auto& [id, n] : shown) unref(n);
    if (started && uninit) uninit();
    if (context) {
      popContext(context);
      unrefContext(context);
    }
    if (library) dlclose(library);
  }

  template <class F>
  bool Symbol(F& out, const char* name) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
  }

  // Loads the library; "" when it is ready to talk to the bus, or why not.
  std::string Load() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if ((!bus || !*bus) && !(runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)))
      return "no desktop session bus";
    library = dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return "libnotify is not installed";
    if (!Symbol(init, "notify_init") || !Symbol(uninit, "notify_uninit") ||
        !Symbol(serverInfo, "notify_get_server_info") || !Symbol(create, "notify_notification_new") ||
        !Symbol(hint, "notify_notification_set_hint_string") || !Symbol(addAction, "notify_notification_add_action") ||
        !Symbol(show, "notify_notification_show") || !Symbol(close, "notify_notification_close") ||
        !Symbol(unref, "g_object_unref") || !Symbol(freeError, "g_error_free") || !Symbol(freeText, "g_free") ||
        !Symbol(newContext, "g_main_context_new") || !Symbol(unrefContext, "g_main_context_unref") ||
        !Symbol(pushContext, "g_main_context_push_thread_default") ||
        !Symbol(popContext, "g_main_context_pop_thread_default") || !Symbol(iterate, "g_main_context_iteration") ||
        !Symbol(wakeup, "g_main_context_wakeup") || !Symbol(newTimeout, "g_timeout_source_new") ||
        !Symbol(setCallback, "g_source_set_callback") || !Symbol(attach, "g_source_attach") ||
        !Symbol(destroy, "g_source_destroy") || !Symbol(unrefSource, "g_source_unref"))
      return "libnotify lacks what the game needs";
    // The service's messages (a click) come to this thread's own context, which no other
    // part of the process iterates or owns.
    context = newContext();
    pushContext(context);
    if (!init("Quillmarch")) return "libnotify could not start";
    started = true;
    return "";
  }

  // Asks the service for its name; nullopt when it did not answer.
  std::optional<std::string> Look() {
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol = nullptr;
    if (!serverInfo(&name, &vendor, &version, &protocol)) return std::nullopt;
    std::string service = std::string(name ? name : "?") + " " + (version ? version : "");
    for (char* text : {name, vendor, version, protocol}) freeText(text);
    return service;
  }

  static void OnClick(NotifyNotification*, char*, gpointer data) {
    const auto* click = static_cast<Click*>(data);
    click->state->Clicked(click->id);
  }

  // "" or why it could not be shown.
  std::string Show(int id, const Notification& content, const AppIconFiles& icons, LocalNotifications::State* state) {
    const std::filesystem::path small = icons.Find(content.smallIcon), large = icons.Find(content.largeIcon);
    NotifyNotification* n =
        create(content.title.c_str(), content.text.c_str(), small.empty() ? nullptr : small.c_str());
    if (!n) return "cannot make a notification";
    if (!large.empty()) hint(n, "image-path", large.c_str());
    hint(n, "desktop-entry", "quillmarch");
    addAction(n, "default", "Open", NOTIFY_ACTION_CALLBACK(&OnClick), new Click{state, id},
              [](gpointer data) { delete static_cast<Click*>(data); });
    GError* error = nullptr;
    if (!show(n, &error)) {
      std::string why = error ? error->message : "unknown error";
      if (error) freeError(error);
      unref(n);
      return "cannot show a notification: " + why;
    }
    shown[id] = n;
    return "";
  }

  void Close(int id) {
    const auto it = shown.find(id);
    if (it == shown.end()) return;
    GError* error = nullptr;
    close(it->second, &error);  // already gone from the desktop is fine
    if (error) freeError(error);
    unref(it->second);
    shown.erase(it);
  }

  // Sleeps until the deadline, a message from the service or a wake-up from the game, then
  // hands what arrived to its callbacks.
  void Sleep(std::optional<SteadyTime> until) {
    GSource* timer = nullptr;
    if (until) {
      const auto ahead = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      timer = newTimeout(static_cast<guint>(std::clamp<long long>(ahead.count(), 0, 86'400'000)));
      setCallback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      attach(timer, context);
    }
    iterate(context, TRUE);
    for (int i = 0; i < 16 && iterate(context, FALSE); ++i) {
    }
    if (timer) {
      destroy(timer);
      unrefSource(timer);
    }
  }

#else
  std::string Load() { return "built without libnotify"; }
  std::optional<std::string> Look() { return std::nullopt; }
  std::string Show(int, const Notification&, const AppIconFiles&, LocalNotifications::State*) { return ""; }
  void Close(int) {}
  bool started = false;
  void Sleep(std::optional<SteadyTime>) {}
#endif
};

}  // namespace

void LocalNotifications::State::FireDue() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& [id, e] : entries) {
    if (e.status != NotificationStatus::Scheduled || e.firing || e.due > now) continue;
    e.firing = true;
    jobs.push_back([this, id = id, content = e.n.content, front = inFront](Desktop* d) { Show(d, id, content, front); });
  }
}

void LocalNotifications::State::Show(Desktop* desktop, int id, const Notification& content, bool front) {
  std::unique_lock lock(mutex);
  std::string why;
  if (desktop) {
    std::chrono::steady_clock::duration took;
    std::tie(why, took) = Call(lock, [&] { return desktop->Show(id, content, icons, this); });
    Answered(why.empty(), took);
  }
  const auto it = entries.find(id);
  if (it == entries.end() || !it->second.firing) return;
  Entry& e = it->second;
  e.firing = false;
  if (e.cancelled) {
    // The game took it as delivered and removed it; the table tells both steps, in order.
    if (why.empty()) Note(id, e, NotificationStatus::Delivered);
    Note(id, e);
  } else {
    // Without a desktop the timetable is kept all the same, though no status is reported.
    e.status = why.empty() ? NotificationStatus::Delivered : NotificationStatus::Unknown;
    Note(id, e);
  }
  if (why.empty()) {
    if (front) {
      received.push_back(e.n);
      wakeGame = true;
    }
  } else if (!showFailed) {
    // Once: a desktop that refuses one notification refuses the next alike.
    showFailed = true;
    Log(LogLine::Warning, why);
  }
}

void LocalNotifications::State::Look(Desktop* desktop) {
  std::unique_lock lock(mutex);
  lookQueued = false;
  if (!desktop) return;
  const auto [name, took] = Call(lock, [&] { return desktop->Look(); });
  Answered(name.has_value(), took);
  if (!name && took < kAnswerTime) {
    service = Service::Absent;
    Log(LogLine::Warning, "no notification service on the session bus: notification statuses are unavailable");
  }
}

void LocalNotifications::State::Clicked(int id) {
  std::lock_guard lock(mutex);
  const auto it = entries.find(id);
  if (it != entries.end()) intent = it->second.n;
  frontRequest = true;
  wakeGame = true;
}

void LocalNotifications::State::Run() {
  pthread_setname_np(pthread_self(), "notifications");  // as the benchmarks name it
  Desktop desktop;
  std::unique_lock lock(mutex);
  std::string why;
  std::optional<std::string> name;
  std::chrono::steady_clock::duration took{};
  lock.unlock();
  why = desktop.Load();
  lock.lock();
  if (why.empty()) {
    std::tie(name, took) = Call(lock, [&] { return desktop.Look(); });
    if (!name) why = "no notification service on the session bus";
  }
  // First in line: the status lines already queued follow it.
  if (name) {
    if (service == Service::NotAnswering) Log(LogLine::Info, "the notification service answers again");
    service = Service::Answering;
    logs.push_front({LogLine::Info, "shown by " + *name});
  } else if (desktop.started && took >= kAnswerTime) {
    NotAnswering();
  } else {
    service = Service::Absent;
    logs.push_front({LogLine::Warning, why + ": notification statuses are unavailable"});
  }
  wakeGame = true;
#if QM_HAVE_LIBNOTIFY
  if (desktop.started) {
    wakeDesktop = [wakeup = desktop.wakeup, context = desktop.context] { wakeup(context); };
  }
#endif
  while (!stop) {
    poke = false;
    FireDue();
    while (!jobs.empty() && !stop) {
      Job job = std::move(jobs.front());
      jobs.pop_front();
      Desktop* usable = desktop.started && service != Service::Absent ? &desktop : nullptr;
      lock.unlock();
      job(usable);
      lock.lock();
    }
    if (stop) break;
    // What waits for the main thread gets it a frame, should its screen be resting.
    if (wakeGame && waker) {
      wakeGame = false;
      waker();
    }
    std::optional<SteadyTime> next;
    for (const auto& [id, e] : entries)
      if (e.status == NotificationStatus::Scheduled && !e.firing && (!next || e.due < *next)) next = e.due;
    if (desktop.started) {
      lock.unlock();
      desktop.Sleep(next);
      lock.lock();
    } else if (next) {
      poked.wait_until(lock, *next, [&] { return poke || stop; });
    } else {
      poked.wait(lock, [&] { return poke || stop; });
    }
  }
  wakeDesktop = nullptr;
  lock.unlock();
  // The library is let go here, on its own thread.
}

LocalNotifications::LocalNotifications(const LocalClock& clock, AppIconFiles icons, Console* console, Worker worker)
    : clock_(clock), console_(console), state_(std::make_shared<State>(std::move(icons))) {
  if (worker == Worker::StartsNow) StartWorker();
}

void LocalNotifications::StartWorker() {
  if (worker_.joinable()) return;
  worker_ = std::thread([state = state_] {
    state->Run();
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
  });
}

LocalNotifications::~LocalNotifications() {
  if (!worker_.joinable()) return;  // never started
  std::unique_lock lock(state_->mutex);
  state_->stop = true;
  state_->waker = nullptr;
  state_->Poke();
  // A service that hangs may keep the worker in a call for the bus's whole time-out (25 s);
  // the quit does not wait for it. The worker keeps what it shares alive on its own.
  if (state_->ended.wait_for(lock, std::chrono::seconds(1), [&] { return state_->done; })) {
    lock.unlock();
    worker_.join();
  } else {
    worker_.detach();
  }
}

SteadyTime LocalNotifications::DueAt(const LocalDateTime& fireTime) const {
  // The scheduler's own clock: how far the fire time lies ahead of the local time now.
  const LocalDateTime now = clock_.Now();
  auto seconds = [](const LocalDateTime& t) {
    using namespace std::chrono;
    const auto days = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
    return static_cast<double>(duration_cast<milliseconds>(days.time_since_epoch()).count()) / 1000.0 + t.hour * 3600.0 +
           t.minute * 60.0 + t.second + t.millisecond / 1000.0;
  };
  const double ahead = std::max(0.0, seconds(fireTime) - seconds(now));
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(ahead, 86400.0 * 365) * 1000)));
}

void LocalNotifications::RegisterNotificationChannel(const NotificationChannel& channel) {
  std::lock_guard lock(state_->mutex);
  state_->channels[channel.id] = channel;
}

int LocalNotifications::SendNotification(const Notification& notification, std::string_view channel) {
  const auto due = DueAt(notification.fireTime);
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const int id = s.nextId++;
  const State::Entry& e = s.entries[id] =
      State::Entry{{id, notification, std::string(channel)}, NotificationStatus::Scheduled, due};
  s.Note(id, e);
  s.Poke();
  return id;
}

NotificationStatus LocalNotifications::CheckScheduledNotificationStatus(int id) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.Refresh();
  switch (s.service) {
    case Service::Absent:
      return NotificationStatus::Unavailable;
    case Service::Looking:
      return NotificationStatus::Unknown;
    case Service::NotAnswering:
      // Asked again behind whatever the worker is waiting for; the answer comes to a later check.
      if (!s.lookQueued) {
        s.lookQueued = true;
        s.jobs.push_back([state = &s](Desktop* d) { state->Look(d); });
        s.Poke();
      }
      return NotificationStatus::Unknown;
    case Service::Answering:
      break;
  }
  s.FireDue();
  s.Poke();
  const auto it = s.entries.find(id);
  if (it == s.entries.end()) return NotificationStatus::Unknown;
  // Its time has come and it is on its way to the desktop: as on a phone, where a
  // notification past its time is shown, it reads delivered, so the game removes it rather
  // than updating one it can no longer change (it is closed once the desktop has it).
  if (it->second.firing && it->second.status == NotificationStatus::Scheduled) return NotificationStatus::Delivered;
  return it->second.status;
}

void LocalNotifications::UpdateScheduledNotification(int id, const Notification& notification,
                                                     std::string_view channel) {
  const auto due = DueAt(notification.fireTime);
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.FireDue();
  const auto it = s.entries.find(id);
  if (it == s.entries.end() || it->second.status != NotificationStatus::Scheduled || it->second.firing) return;
  it->second.n.content = notification;
  it->second.n.channel = std::string(channel);
  it->second.due = due;
  s.Note(id, it->second);
  s.Poke();
}

void LocalNotifications::CancelNotification(int id) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto it = s.entries.find(id);
  if (it == s.entries.end() || it->second.status == NotificationStatus::Unknown) return;
  it->second.status = NotificationStatus::Unknown;
  // One on its way to the desktop is noted when the desktop's answer is in, after it.
  if (it->second.firing)
    it->second.cancelled = true;
  else
    s.Note(id, it->second);
  s.jobs.push_back([id](Desktop* d) {
    if (d) d->Close(id);
  });
  s.Poke();
}

void LocalNotifications::SubscribeReceived(NotificationListener* listener) { listener_ = listener; }

void LocalNotifications::Unsubscribe(NotificationListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

std::optional<ReceivedNotification> LocalNotifications::GetLastNotificationIntent() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->intent, std::nullopt);
}

void LocalNotifications::SetWaker(std::function<void()> wake) {
  std::lock_guard lock(state_->mutex);
  state_->waker = std::move(wake);
  if (state_->waker && state_->wakeGame) state_->Poke();
}

bool LocalNotifications::TakeFrontRequest() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->frontRequest, false);
}

void LocalNotifications::Update(double) {
  std::deque<ReceivedNotification> received;
  std::deque<State::LogLine> logs;
  {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    s.Refresh();
    received.swap(s.received);
    // The status lines wait until the worker has looked at the desktop: without one, the
    // game is told "unavailable" and the table is no one's business.
    if (s.service != Service::Looking) logs.swap(s.logs);
    if (s.service == Service::Absent)
      std::erase_if(logs, [](const State::LogLine& line) { return line.kind == State::LogLine::Status; });
  }
  if (console_)
    for (const State::LogLine& line : logs) {
      const std::string text = "notifications: " + line.text;
      line.kind == State::LogLine::Warning ? console_->Warning(text) : console_->Log(text);
    }
  for (const ReceivedNotification& n : received)
    if (listener_) listener_->OnNotificationReceived(n);
}

void LocalNotifications::SetAppInFront(bool inFront) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.FireDue();  // what fell due while away is not the listener's
  s.inFront = inFront;
  s.Poke();
}

}  // namespace qm
