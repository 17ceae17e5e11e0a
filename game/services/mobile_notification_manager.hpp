#pragma once
// MobileNotificationManager keeps one notification in the device's scheduler to bring the
// player back: sent ten seconds after the start, turned into an immediate reminder when
// the player leaves while it is still pending, removed once it has been shown, and sent
// again after that (docs/notifications.md). It also writes notifications that arrive
// while the game is in front to the console. Nothing of it is saved across launches.
#include <cstdint>

#include "engine/notifications.hpp"
#include "engine/scene.hpp"

namespace qm {

class MobileNotificationManager final : public Component, public NotificationListener {
 public:
  static constexpr const char* kChannelId = "default_channel";
  static constexpr const char* kSmallIcon = "app_icon_small";
  static constexpr const char* kLargeIcon = "app_icon_large";

  ~MobileNotificationManager() override;

  NotificationChannel defaultNotificationChannel;
  std::int32_t identifier = 0;

  // Registers the channel, sends the start notification and listens for arrivals; a
  // launch from a tapped notification says so on the console.
  void Start() override;
  // Advances the scheduler's clock by the frame, so due notifications fire.
  void Update() override;
  // Both directions alike: the status of the tracked notification decides.
  void OnApplicationPause(bool paused) override;
  void OnNotificationReceived(const ReceivedNotification& notification) override;

 private:
  NotificationScheduler* scheduler() const { return scene().notifications(); }
  Notification StartNotification() const;
  Notification ReminderNotification() const;
  NotificationScheduler* subscribedTo_ = nullptr;
};

}  // namespace qm
