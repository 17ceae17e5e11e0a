/*
 * Sends one notification at start, then steers it by its status at each pause or resume. Start
 * stores the id the scheduler returns in identifier, and OnApplicationPause uses that id to
 * rewrite, cancel or resend. Update drives the scheduler's time, and arrivals come back through
 * OnNotificationReceived. Without a scheduler, Start, Update and OnApplicationPause do nothing.
 */
#include "game/services/mobile_notification_manager.hpp"

#include "engine/console.hpp"

namespace qm {

MobileNotificationManager::~MobileNotificationManager() {
  // The scheduler outlives the scene; it must not report to a component that is gone.
  if (subscribedTo_) subscribedTo_->Unsubscribe(this);
}

Notification MobileNotificationManager::StartNotification() const {
  return {"Test Notification!", "This is a test notification!", kSmallIcon, kLargeIcon,
          AddSeconds(scene().clock().Now(), 10)};
}

Notification MobileNotificationManager::ReminderNotification() const {
  return {"Reminder Notification!", "You've paused Quillmarch!", kSmallIcon, kLargeIcon, scene().clock().Now()};
}

void MobileNotificationManager::Start() {
  NotificationScheduler* s = scheduler();
  if (!s) return;
  defaultNotificationChannel = NotificationChannel{};
  defaultNotificationChannel.id = kChannelId;
  defaultNotificationChannel.name = "Default Channel";
  defaultNotificationChannel.description = "For Generic notifications";
  // Registered before the send, which refers to the channel by its id.
  s->RegisterNotificationChannel(defaultNotificationChannel);
  identifier = s->SendNotification(StartNotification(), kChannelId);
  s->SubscribeReceived(this);
  // Remembered so that the destructor unsubscribes from the same scheduler; it stays null when
  // Start found none.
  subscribedTo_ = s;
  if (s->GetLastNotificationIntent()) scene().console().Log("App was opened with notification!");
}

void MobileNotificationManager::Update() {
  if (NotificationScheduler* s = scheduler()) s->Update(scene().deltaTime());
}

void MobileNotificationManager::OnApplicationPause(bool) {
  NotificationScheduler* s = scheduler();
  if (!s) return;
  switch (s->CheckScheduledNotificationStatus(identifier)) {
    // Leaving 4 s after the start finds it pending: the remaining 6 s are dropped, as the
    // reminder's time is now.
    case NotificationStatus::Scheduled:
      s->UpdateScheduledNotification(identifier, ReminderNotification(), kChannelId);
      break;
    case NotificationStatus::Delivered:
      s->CancelNotification(identifier);
      break;
    case NotificationStatus::Unknown:
      // The new id replaces the old one, so later checks follow this notification.
      identifier = s->SendNotification(StartNotification(), kChannelId);
      break;
    case NotificationStatus::Unavailable:
      break;
  }
}

void MobileNotificationManager::OnNotificationReceived(const ReceivedNotification& n) {
  scene().console().Log("Notification received : " + std::to_string(n.id) + "\n\n Notification received: \n .Title: " +
                        n.content.title + "\n .Body: " + n.content.text + "\n .Channel: " + n.channel);
}

}  // namespace qm
