// The page's notification scheduler: the page's timer armed for each notification's fire
// time, statuses unavailable without the player's permission, the listener only while the
// page is in front, cancel and update, and a click becoming the intent.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "engine/clock.hpp"
#include "backends/web/web_notifications.hpp"

namespace qm {
namespace {

using Status = NotificationStatus;

struct FakePage final : PageNotifier {
  bool allowed = true;
  int asks = 0;
  // Arming an id again overwrites its delay, so the map shows the last request for each one.
  std::map<int, double> armed;  // id -> seconds ahead
  std::vector<int> disarmed;
  std::vector<int> clicks;
  bool Allowed() override { return allowed; }
  void AskAtNextTap() override { ++asks; }
  void Arm(int id, double secondsAhead, const Notification&) override { armed[id] = secondsAhead; }
  // The erased entry shows what is still armed; the list keeps every call, so a needless second
  // disarm would be seen.
  void Disarm(int id) override {
    armed.erase(id);
    disarmed.push_back(id);
  }
  // Hands out clicks oldest first and each one once, as the scheduler empties them by asking.
  std::optional<int> TakeClicked() override {
    if (clicks.empty()) return std::nullopt;
    const int id = clicks.front();
    clicks.erase(clicks.begin());
    return id;
  }
};

struct Heard final : NotificationListener {
  std::vector<int> ids;
  void OnNotificationReceived(const ReceivedNotification& n) override { ids.push_back(n.id); }
};

constexpr LocalDateTime kStart{2026, 3, 7, 9, 0, 0, 0};

// The clock and the page are declared before the scheduler because members are built in that order
// and it takes both.
struct WebNotificationsTest : ::testing::Test {
  ManualLocalClock clock{kStart};
  FakePage page;
  WebNotifications scheduler{clock, page};
  Heard heard;

  // The fire time counts from kStart, not from the clock's present time, so the delay is as given
  // only while the clock has not been advanced. Negative seconds give a time already past.
  int SendIn(double seconds, const char* title = "Come back") {
    Notification n;
    n.title = title;
    n.fireTime = AddSeconds(kStart, seconds);
    return scheduler.SendNotification(n, "reminders");
  }
};

TEST_F(WebNotificationsTest, ThePageIsArmedForTheFireTimeAndTheStatusFollowsTheClock) {
  scheduler.SubscribeReceived(&heard);
  const int soon = SendIn(90), past = SendIn(-30);
  // A time 30 seconds gone is armed with 0, never with a negative delay.
  EXPECT_EQ(page.armed, (std::map<int, double>{{soon, 90.0}, {past, 0.0}}));
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(soon), Status::Scheduled);
  // The status comes from comparing times, so it is Delivered before any Update has run.
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(past), Status::Delivered);
  clock.Advance(90);
  scheduler.Update(0);
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(soon), Status::Delivered);
  // The overdue one is heard first although it was sent second.
  EXPECT_EQ(heard.ids, (std::vector<int>{past, soon}));
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(999), Status::Unknown);
  EXPECT_EQ(page.asks, 0);
}

TEST_F(WebNotificationsTest, WithoutThePlayersPermissionStatusesAreUnavailableAndThePageAsksOnce) {
  page.allowed = false;
  const int id = SendIn(60);
  SendIn(120);
  EXPECT_EQ(page.asks, 1);
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(id), Status::Unavailable);
  page.allowed = true;  // the player said yes at the next tap
  // Permission is looked up at each question, so the same notification turns Scheduled without
  // being sent again.
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(id), Status::Scheduled);
}

TEST_F(WebNotificationsTest, WhatFallsDueWhileThePageIsHiddenIsTheBrowsersNotTheListeners) {
  scheduler.SubscribeReceived(&heard);
  const int id = SendIn(60);
  scheduler.SetAppInFront(false);
  clock.Advance(61);
  scheduler.SetAppInFront(true);
  // The fire time passed at second 60 and the page came back at 61. This Update must not report it
  // late.
  scheduler.Update(0);
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(id), Status::Delivered);
  EXPECT_TRUE(heard.ids.empty());
}

TEST_F(WebNotificationsTest, CancelAndUpdateReachThePageOnlyWhileTheyMatter) {
  const int cancelled = SendIn(60), updated = SendIn(60), delivered = SendIn(10);
  scheduler.CancelNotification(cancelled);
  scheduler.CancelNotification(cancelled);
  // The second cancel finds nothing to cancel and does not reach the page.
  EXPECT_EQ(page.disarmed, (std::vector<int>{cancelled}));
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(cancelled), Status::Unknown);

  // At second 20 the one due at 10 is past and the one due at 60 is still waiting, which is the
  // difference the two updates below depend on.
  clock.Advance(20);
  Notification later;
  later.title = "Later";
  later.fireTime = AddSeconds(kStart, 300);
  scheduler.UpdateScheduledNotification(updated, later, "reminders");
  scheduler.UpdateScheduledNotification(delivered, later, "reminders");  // already shown: stays
  // The new time is 300 seconds after the start and 20 have gone, so 280 remain.
  EXPECT_DOUBLE_EQ(page.armed.at(updated), 280.0);
  EXPECT_DOUBLE_EQ(page.armed.at(delivered), 10.0);  // as first armed
  EXPECT_EQ(scheduler.CheckScheduledNotificationStatus(delivered), Status::Delivered);
}

TEST_F(WebNotificationsTest, AClickIsTheIntentOnceAndAsksForTheFront) {
  const int id = SendIn(0, "Tapped");
  page.clicks.push_back(id);
  scheduler.Update(0);
  EXPECT_TRUE(scheduler.TakeFrontRequest());
  EXPECT_FALSE(scheduler.TakeFrontRequest());
  const auto intent = scheduler.GetLastNotificationIntent();
  ASSERT_TRUE(intent);
  EXPECT_EQ(intent->id, id);
  // The page gives back only an id, so the title must come from what the scheduler remembers.
  EXPECT_EQ(intent->content.title, "Tapped");
  EXPECT_FALSE(scheduler.GetLastNotificationIntent());
}

}  // namespace
}  // namespace qm
