#pragma once
// The page's notification scheduler. It keeps the timetable and the statuses itself and
// leaves the showing to the page (PageNotifier): the page arms a browser timer for each
// notification, which shows it through the Notification API when it falls due, so a
// reminder comes on time even while the tab is hidden and runs no frames. A browser whose
// player has not allowed notifications has every status unavailable, as a phone without
// the permission would.
//
// Everything runs on the main thread (the page has no other): the game's calls, Update
// and the page's reports of a click, which it hands over when asked.
#include <map>
#include <optional>
#include <string>

#include "engine/clock.hpp"
#include "engine/notifications.hpp"

namespace qm {

class Console;

// What the page's Notification API does for the scheduler.
class PageNotifier {
 public:
  virtual ~PageNotifier() = default;
  // The player allowed the page's notifications.
  virtual bool Allowed() = 0;
  // The player has not decided yet: ask at their next tap (browsers ask only then).
  virtual void AskAtNextTap() = 0;
  // Shows the notification `secondsAhead` from now (at once when 0), replacing one armed
  // before under the same id.
  virtual void Arm(int id, double secondsAhead, const Notification& notification) = 0;
  // Forgets it: no longer shown, and closed when it is.
  virtual void Disarm(int id) = 0;
  // The id of a notification the player clicked since the last call, if any.
  virtual std::optional<int> TakeClicked() = 0;
};

class WebNotifications final : public NotificationScheduler {
 public:
  WebNotifications(const LocalClock& clock, PageNotifier& page, Console* console = nullptr);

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

 private:
  struct Entry {
    ReceivedNotification n;
    NotificationStatus status = NotificationStatus::Scheduled;
  };
  double SecondsAhead(const LocalDateTime& fireTime) const;
  // Marks what has fallen due as delivered; in front, the listener hears of it.
  void FireDue();
  void Note(int id, const Entry& e);

  const LocalClock& clock_;
  PageNotifier& page_;
  Console* console_;
  std::map<std::string, NotificationChannel> channels_;
  std::map<int, Entry> entries_;
  int nextId_ = 1;
  bool inFront_ = true;
  bool asked_ = false;
  bool frontRequest_ = false;
  NotificationListener* listener_ = nullptr;
  std::optional<ReceivedNotification> intent_;
};

}  // namespace qm
