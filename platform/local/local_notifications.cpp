/*
 * Keeps a timetable of notifications and shows the due ones on the desktop. Callers change
 * entries_ under mutex_; the worker thread, in Run, marks due entries delivered and runs queued
 * desktop calls with the lock released, so callers do not wait for them. Results come back through
 * received_, logs_, intent_ and frontRequest_, which the main thread collects. An entry moves from
 * scheduled to delivered or unknown and never returns to scheduled.
 */
#include "platform/local/local_notifications.hpp"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/console.hpp"

#if QM_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace qm {

// The desktop's notification service through libnotify, loaded when the game runs so that
// a machine without it plays all the same. Used only on the worker thread.
struct LocalNotifications::Desktop {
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
  decltype(&g_main_context_iteration) iterate = nullptr;
  bool started = false;
  std::map<int, NotifyNotification*> shown;

  struct Click {
    LocalNotifications* self;
    int id;
  };

  // References go first, then uninit, then dlclose: these pointers lead into the library, so none
  // may be called once it is unloaded. The null checks cover an Open that stopped half way.
  ~Desktop() {
    // What is on the desktop stays there, as a phone's notifications outlive the app.
    if (unref)
      for (auto& [id, n] : shown) unref(n);
    if (started && uninit) uninit();
    if (library) dlclose(library);
  }

  template <class F>
  bool Symbol(F& out, const char* name) {
    // dlsym on this handle also searches the libraries libnotify depends on, which is how the g_
    // functions are found without opening GLib separately.
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
  }

  // Loads the library and asks the service for its name (into *service); "" when it
  // answered, or why not.
  std::string Open(std::string* service) {
    // A bus address in the environment or a file named bus in the runtime directory is enough to
    // go on; with XDG_RUNTIME_DIR=/run/user/1000 the path tested is /run/user/1000/bus. The
    // error_code form of exists answers false instead of throwing.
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
        !Symbol(iterate, "g_main_context_iteration"))
      return "libnotify lacks what the game needs";
    if (!init("Quillmarch")) return "libnotify could not start";
    started = true;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol = nullptr;
    // Only this call shows that a service is there to answer. The four strings become the caller's
    // to free, and g_free accepts null.
    if (!serverInfo(&name, &vendor, &version, &protocol)) return "no notification service on the session bus";
    *service = std::string(name ? name : "?") + " " + (version ? version : "");
    for (char* text : {name, vendor, version, protocol}) freeText(text);
    return "";
  }

  // Runs inside iterate, on the worker during Pump, while mutex_ is free for Clicked to lock.
  static void OnClick(NotifyNotification*, char*, gpointer data) {
    const auto* click = static_cast<Click*>(data);
    click->self->Clicked(click->id);
  }

  // "" or why it could not be shown.
  std::string Show(int id, const Notification& content, const AppIconFiles& icons, LocalNotifications* self) {
    const std::filesystem::path small = icons.Find(content.smallIcon), large = icons.Find(content.largeIcon);
    NotifyNotification* n =
        create(content.title.c_str(), content.text.c_str(), small.empty() ? nullptr : small.c_str());
    if (!n) return "cannot make a notification";
    if (!large.empty()) hint(n, "image-path", large.c_str());
    hint(n, "desktop-entry", "quillmarch");
    // The key "default" stands for a click on the notification itself. libnotify owns the Click
    // from here and calls the deleter when it drops the action.
    addAction(n, "default", "Open", NOTIFY_ACTION_CALLBACK(&OnClick), new Click{self, id},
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
    // CancelNotification queues a close for entries that were never shown too; those end here.
    if (it == shown.end()) return;
    GError* error = nullptr;
    close(it->second, &error);  // already gone from the desktop is fine
    if (error) freeError(error);
    unref(it->second);
    shown.erase(it);
  }

  // Hands the service's replies (a click) to their callbacks.
  void Pump() {
    // FALSE makes a step return at once when nothing is waiting, and the limit of 16 gives the
    // timetable and a stop request their turn under a flood of events.
    for (int i = 0; i < 16 && iterate(nullptr, FALSE); ++i) {
    }
  }
#else
  std::string Open(std::string*) { return "built without libnotify"; }
  std::string Show(int, const Notification&, const AppIconFiles&, LocalNotifications*) { return ""; }
  void Close(int) {}
  void Pump() {}
#endif
};

// worker_ is declared last in the class, so the thread starts once the members Run uses are built;
// a member added after it would be raced.
LocalNotifications::LocalNotifications(const LocalClock& clock, AppIconFiles icons, Console* console)
    : clock_(clock), icons_(std::move(icons)), console_(console), worker_([this] { Run(); }) {}

LocalNotifications::~LocalNotifications() {
  {
    // Setting stop_ under the lock closes the gap between the worker's test of it and its sleep,
    // where a notify would be lost. The join keeps the members alive until Run has returned.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

// Moves the difference between two wall-clock readings onto the steady clock, so a later change of
// the system time does not shift a wait already worked out. At 23:59:30, a fire time of 00:00:15
// the next day lies 45 s ahead.
std::chrono::steady_clock::time_point LocalNotifications::DueAt(const LocalDateTime& fireTime) const {
  // The scheduler's own clock: how far the fire time lies ahead of the local time now.
  const LocalDateTime now = clock_.Now();
  auto seconds = [](const LocalDateTime& t) {
    using namespace std::chrono;
    const auto days = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
    return static_cast<double>(duration_cast<milliseconds>(days.time_since_epoch()).count()) / 1000.0 + t.hour * 3600.0 +
           t.minute * 60.0 + t.second + t.millisecond / 1000.0;
  };
  // A past fire time gives 0 and is due at once. The cap of 365 days, 31,536,000 s, keeps the
  // conversion to milliseconds within range.
  const double ahead = std::max(0.0, seconds(fireTime) - seconds(now));
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(ahead, 86400.0 * 365) * 1000)));
}

// Needs mutex_ held. The worker calls it on its rounds, and main-thread methods call it before
// they read or change a status, so the table is right even while the worker sleeps. An entry fires
// once, since its status leaves Scheduled here.
void LocalNotifications::FireDue(std::unique_lock<std::mutex>&) {
  const auto now = std::chrono::steady_clock::now();
  for (auto& [id, e] : entries_) {
    if (e.status != NotificationStatus::Scheduled || e.due > now) continue;
    e.status = NotificationStatus::Delivered;
    Note(id, e);
    if (inFront_) received_.push_back(e.n);
    // The job runs later without the lock, so it carries its own copy of the content and takes
    // mutex_ again to record a failure. A refused notification still counts as delivered.
    jobs_.push_back([this, id = id, content = e.n.content](Desktop& d) {
      if (const std::string why = d.Show(id, content, icons_, this); !why.empty()) {
        std::lock_guard lock(mutex_);
        // Once: a desktop that refuses one notification refuses the next alike.
        if (!showFailed_) logs_.push_back({LogLine::Warning, why});
        showFailed_ = true;
      }
    });
  }
}

void LocalNotifications::Run() {
  auto desktop = std::make_unique<Desktop>();
  std::string service;
  const std::string why = desktop->Open(&service);
  std::unique_lock lock(mutex_);
  available_ = why.empty();
  // First in line: the status lines already queued follow it.
  if (why.empty())
    logs_.push_front({LogLine::Info, "shown by " + service});
  else
    logs_.push_front({LogLine::Warning, why + ": notification statuses are unavailable"});
  wake_.notify_all();
  while (!stop_) {
    FireDue(lock);
    // First in, first out, so a cancel's Close follows the Show it undoes. The job is popped
    // before the unlock because other threads may push meanwhile. Without a desktop, jobs are
    // discarded rather than left to pile up.
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      if (*available_) {
        lock.unlock();
        job(*desktop);
        lock.lock();
      }
    }
    // Clicks arrive inside Pump and Clicked locks mutex_, so holding it here would deadlock.
    if (*available_) {
      lock.unlock();
      desktop->Pump();
      lock.lock();
    }
    // What waits for the main thread gets it a frame, should its screen be resting.
    if (waker_ && (frontRequest_ || !received_.empty() || (!logs_.empty() && available_.has_value()))) waker_();
    // Clicks are noticed only by pumping, hence the 100 ms round with a desktop; without one, a
    // second is enough. An entry due in 30 ms shortens the wait to 30 ms.
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(*available_ ? 100 : 1000);
    for (const auto& [id, e] : entries_)
      if (e.status == NotificationStatus::Scheduled && e.due < next) next = e.due;
    wake_.wait_until(lock, next, [&] { return stop_ || !jobs_.empty(); });
  }
  lock.unlock();
  desktop.reset();
}

void LocalNotifications::Note(int id, const Entry& e) {
  logs_.push_back({LogLine::Status, "#" + std::to_string(id) + " \"" + e.n.content.title + "\" " +
                              std::string(NotificationStatusName(e.status))});
}

// Still unknown after two seconds counts as unavailable. It takes mutex_ itself, so callers must
// not hold it.
bool LocalNotifications::desktopAvailable() {
  std::unique_lock lock(mutex_);
  // The first look takes a moment on a busy bus; the game asks only at a pause.
  wake_.wait_for(lock, std::chrono::seconds(2), [&] { return available_.has_value(); });
  return available_.value_or(false);
}

void LocalNotifications::RegisterNotificationChannel(const NotificationChannel& channel) {
  std::lock_guard lock(mutex_);
  channels_[channel.id] = channel;
}

int LocalNotifications::SendNotification(const Notification& notification, std::string_view channel) {
  const auto due = DueAt(notification.fireTime);
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  const Entry& e = entries_[id] = Entry{{id, notification, std::string(channel)}, NotificationStatus::Scheduled, due};
  Note(id, e);
  wake_.notify_all();
  return id;
}

NotificationStatus LocalNotifications::CheckScheduledNotificationStatus(int id) {
  if (!desktopAvailable()) return NotificationStatus::Unavailable;
  // Firing first makes a status asked for just after the due time read delivered; the notify then
  // sends the worker to show it.
  std::unique_lock lock(mutex_);
  FireDue(lock);
  wake_.notify_all();
  const auto it = entries_.find(id);
  return it == entries_.end() ? NotificationStatus::Unknown : it->second.status;
}

void LocalNotifications::UpdateScheduledNotification(int id, const Notification& notification,
                                                     std::string_view channel) {
  const auto due = DueAt(notification.fireTime);
  std::unique_lock lock(mutex_);
  // An entry that has just come due is delivered with its old content, and the update is then
  // ignored.
  FireDue(lock);
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.status != NotificationStatus::Scheduled) return;
  it->second.n.content = notification;
  it->second.n.channel = std::string(channel);
  it->second.due = due;
  Note(id, it->second);
  wake_.notify_all();
}

void LocalNotifications::CancelNotification(int id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.status == NotificationStatus::Unknown) return;
  // The entry stays in the table as unknown: FireDue passes over it, and a second cancel returns
  // early.
  it->second.status = NotificationStatus::Unknown;
  Note(id, it->second);
  jobs_.push_back([id](Desktop& d) { d.Close(id); });
  wake_.notify_all();
}

// listener_ is used without mutex_ here, in Unsubscribe and in Update, so the three must stay on
// one thread.
void LocalNotifications::SubscribeReceived(NotificationListener* listener) { listener_ = listener; }

void LocalNotifications::Unsubscribe(NotificationListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

std::optional<ReceivedNotification> LocalNotifications::GetLastNotificationIntent() {
  std::lock_guard lock(mutex_);
  return std::exchange(intent_, std::nullopt);
}

void LocalNotifications::Clicked(int id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it != entries_.end()) intent_ = it->second.n;
  frontRequest_ = true;
}

// Run calls wake with mutex_ held, so wake must not call back into a method that locks it.
void LocalNotifications::SetWaker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(wake);
}

bool LocalNotifications::TakeFrontRequest() {
  std::lock_guard lock(mutex_);
  return std::exchange(frontRequest_, false);
}

void LocalNotifications::Update(double) {
  std::deque<ReceivedNotification> received;
  std::deque<LogLine> logs;
  {
    // Both queues are swapped out and used after the lock is gone, because a listener may send or
    // cancel a notification from its callback, which locks mutex_ again.
    std::unique_lock lock(mutex_);
    received.swap(received_);
    // The status lines wait until the worker has looked at the desktop: without one, the
    // game is told "unavailable" and the table is no one's business.
    if (available_.has_value()) logs.swap(logs_);
    // An empty optional does not equal false, so status lines are dropped only once the desktop is
    // known to be missing.
    if (available_ == false)
      std::erase_if(logs, [](const LogLine& line) { return line.kind == LogLine::Status; });
  }
  if (console_)
    for (const LogLine& line : logs) {
      const std::string text = "notifications: " + line.text;
      line.kind == LogLine::Warning ? console_->Warning(text) : console_->Log(text);
    }
  for (const ReceivedNotification& n : received)
    if (listener_) listener_->OnNotificationReceived(n);
}

void LocalNotifications::SetAppInFront(bool inFront) {
  std::unique_lock lock(mutex_);
  FireDue(lock);  // what fell due while away is not the listener's
  inFront_ = inFront;
  wake_.notify_all();
}

}  // namespace qm
