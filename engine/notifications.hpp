#pragma once
// The local-notification scheduler: what the game needs of a phone's notification
// package. Two implementations: the desktop one keeps its own timetable and shows due
// notifications through the desktop's notification service when there is one
// (game/clients/local_notifications.hpp); the scripted twin of the scenario runner
// writes every call to the transcript and fires notifications by the runner's clock
// (backends/headless/scripted_notifications.hpp).
//
// Threads. Every call and every report happens on the main thread: a scheduler that
// learns of a notification elsewhere queues it and hands it over in Update. A scheduler
// belongs to the app and outlives every scene; a listener removes itself before it goes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clock.hpp"

namespace qm {

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
  int importance = 3;  // none 0, low 2, default 3, high 4
  bool canBypassDnd = false;
  bool canShowBadge = false;
  bool enableLights = false;
  bool enableVibration = false;
  std::optional<std::vector<std::int64_t>> vibrationPattern;
  int lockScreenVisibility = 0;  // secret -1, private 0, public 1
};

struct Notification {
  std::string title;
  std::string text;
  std::string smallIcon;  // names of the app's icon resources
  std::string largeIcon;
  LocalDateTime fireTime;
};

// What a scheduler can say of one notification.
enum class NotificationStatus : int { Unavailable = -1, Unknown = 0, Scheduled = 1, Delivered = 2 };
// "unavailable", "unknown", "scheduled", "delivered".
std::string_view NotificationStatusName(NotificationStatus status);

struct ReceivedNotification {
  int id = 0;
  Notification content;
  std::string channel;
};

class NotificationListener {
 public:
  virtual ~NotificationListener() = default;
  // A notification fired while the app was in front.
  virtual void OnNotificationReceived(const ReceivedNotification& notification) = 0;
};

class NotificationScheduler {
 public:
  NotificationScheduler() = default;
  NotificationScheduler(const NotificationScheduler&) = delete;
  NotificationScheduler& operator=(const NotificationScheduler&) = delete;
  virtual ~NotificationScheduler() = default;

  virtual void RegisterNotificationChannel(const NotificationChannel& channel) = 0;
  // Schedules it for its fire time (at once when that has passed); returns its identifier.
  virtual int SendNotification(const Notification& notification, std::string_view channel) = 0;
  virtual NotificationStatus CheckScheduledNotificationStatus(int id) = 0;
  // Replaces a pending notification, which keeps its identifier; nothing for any other.
  virtual void UpdateScheduledNotification(int id, const Notification& notification, std::string_view channel) = 0;
  // Removes it, pending or shown.
  virtual void CancelNotification(int id) = 0;
  // One listener at a time; a later one replaces it.
  virtual void SubscribeReceived(NotificationListener* listener) = 0;
  virtual void Unsubscribe(NotificationListener* listener) = 0;
  // The notification the player opened the app with, once; nullopt when none.
  virtual std::optional<ReceivedNotification> GetLastNotificationIntent() = 0;

  // Called by the game once a frame on the main thread: hands queued reports over.
  virtual void Update(double seconds) = 0;
  // Told by the backend, not the game, whenever the app goes to the background or comes
  // back, before the scene hears of it: a notification that fires while the app is away
  // reaches the player only through the desktop, not the listener.
  virtual void SetAppInFront(bool inFront) = 0;
  // True once after the player tapped one of the app's notifications while it ran: the
  // backend brings the app to the front.
  virtual bool TakeFrontRequest() { return false; }
  // Given by the backend: called from any thread when a report waits for Update (or a
  // front request for TakeFrontRequest), so that a backend sleeping on a still screen
  // runs a frame for it.
  virtual void SetWaker(std::function<void()> wake) { (void)wake; }
};

}  // namespace qm
