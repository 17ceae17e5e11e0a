#pragma once
// The desktop's notification scheduler. It keeps each notification's status (scheduled,
// delivered, unknown) by its own timer on a worker thread, so a reminder fires on time
// even while the window is minimised and runs no frames, and shows a due notification
// through the desktop's notification service (libnotify, loaded at run time). Without
// libnotify, a session bus or a notification service it still keeps its timetable, but
// reports every status as unavailable, as a device that cannot report them does, and says
// so once on the console; the game goes on.
//
// Only the worker talks to the desktop, and the game's thread never waits for it: a
// service that takes longer than a second to answer is "not answering", and every status
// reads unknown until it answers again. A notification is delivered once the service has
// taken it; one it refused is unknown. One whose time has come and that is on its way to
// the service already reads delivered, as a phone's would: cancelled then, it is closed as
// soon as the service has it.
//
// The worker sleeps until the next fire time, a call from the game or a message from the
// desktop (a click): a still game costs it nothing.
//
// It writes the status table to the console as it changes: "notifications: #1 "TITLE"
// scheduled", then delivered or unknown.
//
// Clicking a shown notification brings the game's window to the front, and the next start
// of the scene is one "opened with notification". Reports reach the game in Update, on
// the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "game/art/app_icons.hpp"
#include "engine/notifications.hpp"

namespace qm {

class Console;

class LocalNotifications final : public NotificationScheduler {
 public:
  enum class Worker { StartsNow, StartsWhenAsked };
  // clock turns fire times into waits; console (main thread only) hears what went wrong.
  // With StartsWhenAsked the worker (and with it the desktop's library) starts at
  // StartWorker: until then calls are kept for it, and every status reads unknown, as
  // while the worker first looks at the desktop.
  LocalNotifications(const LocalClock& clock, AppIconFiles icons, Console* console,
                     Worker worker = Worker::StartsNow);
  // Waits for the worker at most a second: a desktop call that hangs does not hold the quit.
  ~LocalNotifications() override;

  // Starts the worker if it has not started; from the game's thread.
  void StartWorker();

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

  // How long a desktop call may take before the service counts as not answering.
  static constexpr std::chrono::milliseconds kAnswerTime{1000};

  struct State;  // shared with the worker, which may outlive this object at a hung quit

 private:
  std::chrono::steady_clock::time_point DueAt(const LocalDateTime& fireTime) const;

  const LocalClock& clock_;
  Console* console_;
  NotificationListener* listener_ = nullptr;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace qm
