#pragma once
// The desktop's notification scheduler. It keeps each notification's status (scheduled,
// delivered, unknown) by its own timer on a worker thread, so a reminder fires on time
// even while the window is minimised and runs no frames, and shows a due notification
// through the desktop's notification service (libnotify, loaded at run time). Without
// libnotify, a session bus or a notification service it still keeps its timetable, but
// reports every status as unavailable, as a device that cannot report them does, and says
// so once on the console; the game goes on.
//
// It writes the status table to the console as it changes: "notifications: #1 "TITLE"
// scheduled", then delivered or unknown.
//
// Clicking a shown notification brings the game's window to the front, and the next start
// of the scene is one "opened with notification". Reports reach the game in Update, on
// the main thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/local/app_icons.hpp"
#include "platform/notifications.hpp"

namespace qm {

class Console;

class LocalNotifications final : public NotificationScheduler {
 public:
  // clock turns fire times into waits; console (main thread only) hears what went wrong.
  LocalNotifications(const LocalClock& clock, AppIconFiles icons, Console* console);
  ~LocalNotifications() override;

  void RegisterNotificationChannel(const NotificationChannel& channel) override;
  int SendNotification(const Notification& notification, std::string_view channel) override;
  NotificationStatus CheckScheduledNotificationStatus(int id) override;
  void UpdateScheduledNotification(int id, const Notification& notification, std::string_view channel) override;
  void CancelNotification(int id) override;
  void SubscribeReceived(NotificationListener* listener) override;
  void Unsubscribe(NotificationListener* listener) override;
  std::optional<ReceivedNotification> GetLastNotificationIntent() override;
  void Update(double seconds) override;
  void SetAppInFront(bool inFront) override;
  bool TakeFrontRequest() override;
  void SetWaker(std::function<void()> wake) override;

  // Whether the desktop's notification service answered; waits for the first check.
  bool desktopAvailable();

  struct Desktop;  // the loaded library and what is shown through it

 private:
  friend struct Desktop;
  void Clicked(int id);  // on the worker, from the desktop
  struct Entry {
    ReceivedNotification n;
    NotificationStatus status = NotificationStatus::Scheduled;
    std::chrono::steady_clock::time_point due;
    bool shown = false;  // handed to the desktop
  };
  void Note(int id, const Entry& e);  // with the lock held
  void Run();
  void FireDue(std::unique_lock<std::mutex>& lock);
  std::chrono::steady_clock::time_point DueAt(const LocalDateTime& fireTime) const;

  const LocalClock& clock_;
  AppIconFiles icons_;
  Console* console_;
  std::unique_ptr<Desktop> desktop_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, Entry> entries_;
  std::map<std::string, NotificationChannel> channels_;
  std::deque<std::function<void(Desktop&)>> jobs_;  // desktop calls, run on the worker
  std::deque<ReceivedNotification> received_;
  std::optional<ReceivedNotification> intent_;
  struct LogLine {
    enum Kind { Status, Info, Warning } kind;
    std::string text;
  };
  std::deque<LogLine> logs_;  // for the console, which only the main thread may use
  bool showFailed_ = false;
  std::optional<bool> available_;    // unknown until the worker has looked
  bool inFront_ = true;
  bool frontRequest_ = false;
  std::function<void()> waker_;  // under mutex_
  bool stop_ = false;
  int nextId_ = 1;
  NotificationListener* listener_ = nullptr;
  std::thread worker_;
};

}  // namespace qm
