#pragma once
// The notification scheduler of the scenario runner. Every call the game makes on it
// becomes one transcript line, `notify: CALL ARGS` (the per-frame Update, a leaving
// listener and the backend's front/back switch excepted). A notification fires when the
// runner's clock reaches its fire time, or at `notify deliver`; fired while the app is in
// front, it reaches the game's listener on the next frame. `notify statuses no` makes it
// a device that cannot report statuses; `notify opened-by TITLE` makes the next start one
// from a tapped notification.
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/notifications.hpp"

namespace qm {

class ScriptedNotifications final : public NotificationScheduler {
 public:
  ScriptedNotifications(std::ostream& transcript, const LocalClock& clock);

  void SetStatusesAvailable(bool available) { statusesAvailable_ = available; }
  // Fires every pending notification now.
  void DeliverNow();
  void SetOpenedBy(std::string title) { openedBy_ = std::move(title); }

  struct Known {
    int id;
    Notification content;
    std::string channel;
    NotificationStatus status;
  };
  // Every notification sent in this run, in the order sent.
  const std::vector<Known>& known() const { return known_; }
  bool statusesAvailable() const { return statusesAvailable_; }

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

 private:
  void FireDue(bool all = false);
  Known* Find(int id);

  std::ostream& out_;
  const LocalClock& clock_;
  bool statusesAvailable_ = true;
  bool inFront_ = true;
  std::optional<std::string> openedBy_;
  std::vector<Known> known_;
  int nextId_ = 1;
  NotificationListener* listener_ = nullptr;
  std::deque<ReceivedNotification> received_;
};

}  // namespace qm
