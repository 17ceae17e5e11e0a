/*
 * Keeps a table of notifications by id, each with a status, while the page does the actual showing
 * and reports clicks. FireDue compares the table with the local clock and moves due entries from
 * Scheduled to Delivered, telling the listener only while the app is in front. Update runs it
 * regularly, and calls that depend on a current status run it first. Clicks are held as an intent
 * and a front request until each is taken once.
 */
#include "backends/web/web_notifications.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "engine/console.hpp"

namespace qm {

namespace {

// Counts the local fields as if they were UTC, so the result serves for differences between two
// such values, not as a real epoch time. 2 January 1970, 01:00:00.5 gives 86400 + 3600 + 0.5 =
// 90000.5.
double EpochSeconds(const LocalDateTime& t) {
  using namespace std::chrono;
  const auto days = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
  return static_cast<double>(duration_cast<seconds>(days.time_since_epoch()).count()) + t.hour * 3600.0 +
         t.minute * 60.0 + t.second + t.millisecond / 1000.0;
}

}  // namespace

WebNotifications::WebNotifications(const LocalClock& clock, PageNotifier& page, Console* console)
    : clock_(clock), page_(page), console_(console) {}

double WebNotifications::SecondsAhead(const LocalDateTime& fireTime) const {
  // Past times fire at once; the page leaves unarmed what is further ahead than a
  // browser timer reaches.
  return std::max(0.0, EpochSeconds(fireTime) - EpochSeconds(clock_.Now()));
}

void WebNotifications::Note(int id, const Entry& e) {
  if (console_)
    console_->Log("notifications: #" + std::to_string(id) + " \"" + e.n.content.title + "\" " +
                  std::string(NotificationStatusName(e.status)));
}

void WebNotifications::FireDue() {
  const LocalDateTime now = clock_.Now();
  std::vector<ReceivedNotification> heard;
  for (auto& [id, e] : entries_) {
    // A fire time equal to now counts as due. Leaving Scheduled here is what keeps an entry from
    // being delivered twice.
    if (e.status != NotificationStatus::Scheduled || e.n.content.fireTime > now) continue;
    e.status = NotificationStatus::Delivered;
    Note(id, e);
    if (inFront_) heard.push_back(e.n);
  }
  // The listener is called after the loop, on copies, so it may send or cancel notifications
  // without disturbing the walk over entries_. It is tested on each pass because it may
  // unsubscribe during a call.
  for (const auto& n : heard)
    if (listener_) listener_->OnNotificationReceived(n);
}

void WebNotifications::RegisterNotificationChannel(const NotificationChannel& channel) {
  channels_[channel.id] = channel;
}

int WebNotifications::SendNotification(const Notification& notification, std::string_view channel) {
  const int id = nextId_++;
  const Entry& e = entries_[id] = Entry{{id, notification, std::string(channel)}, NotificationStatus::Scheduled};
  if (!asked_ && !page_.Allowed()) {
    asked_ = true;
    page_.AskAtNextTap();
  }
  // Armed whatever the permission: the page shows it only if allowed by then.
  page_.Arm(id, SecondsAhead(notification.fireTime), notification);
  Note(id, e);
  return id;
}

NotificationStatus WebNotifications::CheckScheduledNotificationStatus(int id) {
  if (!page_.Allowed()) return NotificationStatus::Unavailable;
  // Brings statuses up to date first, so an entry that has just fallen due reads Delivered. This
  // can call the listener, so the lookup comes after it.
  FireDue();
  const auto it = entries_.find(id);
  return it == entries_.end() ? NotificationStatus::Unknown : it->second.status;
}

void WebNotifications::UpdateScheduledNotification(int id, const Notification& notification,
                                                   std::string_view channel) {
  // An entry already due becomes Delivered here and is then refused below, so an update cannot
  // revive it.
  FireDue();
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.status != NotificationStatus::Scheduled) return;
  it->second.n.content = notification;
  it->second.n.channel = std::string(channel);
  page_.Arm(id, SecondsAhead(notification.fireTime), notification);
  Note(id, it->second);
}

void WebNotifications::CancelNotification(int id) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.status == NotificationStatus::Unknown) return;
  // The entry stays in the table, so a later click on it can still be looked up. Cancelling again
  // does nothing.
  it->second.status = NotificationStatus::Unknown;
  page_.Disarm(id);
  Note(id, it->second);
}

// There is one listener at a time: a new one replaces the last, and the pointer must stay valid
// until it is unsubscribed.
void WebNotifications::SubscribeReceived(NotificationListener* listener) { listener_ = listener; }

void WebNotifications::Unsubscribe(NotificationListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

std::optional<ReceivedNotification> WebNotifications::GetLastNotificationIntent() {
  return std::exchange(intent_, std::nullopt);
}

void WebNotifications::Update(double) {
  while (const auto clicked = page_.TakeClicked()) {
    // With several clicks waiting, the last one with a known id becomes the intent; an unknown id
    // still asks for the front.
    if (const auto it = entries_.find(*clicked); it != entries_.end()) intent_ = it->second.n;
    frontRequest_ = true;
  }
  FireDue();
}

void WebNotifications::SetAppInFront(bool inFront) {
  FireDue();  // what fell due while away was the browser's to show, not the listener's
  inFront_ = inFront;
}

bool WebNotifications::TakeFrontRequest() { return std::exchange(frontRequest_, false); }

}  // namespace qm
