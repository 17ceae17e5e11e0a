/*
 * Plays a device's notification scheduler against the runner's clock and writes the game's calls
 * to the transcript. Nothing fires by a timer: sending, checking, updating and cancelling first
 * run FireDue, which marks what has come due as delivered and, with the app in front, queues it
 * for the game. Update does the same each frame and then empties that queue into the one listener.
 * Entries stay in known_ after delivery or cancelling, so their ids can still be looked up.
 */
#include "backends/headless/scripted_notifications.hpp"

#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

namespace qm {
namespace {

std::string ContentJson(const Notification& n) {
  nlohmann::ordered_json j = {{"title", n.title},         {"text", n.text},
                              {"smallIcon", n.smallIcon}, {"largeIcon", n.largeIcon},
                              {"fireTime", FormatLocalDateTime(n.fireTime)}};
  // Indent -1 keeps the JSON on one transcript line; bytes that are not valid UTF-8 become U+FFFD,
  // where the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ScriptedNotifications::ScriptedNotifications(std::ostream& transcript, const LocalClock& clock)
    : out_(transcript), clock_(clock) {}

// The pointer leads into known_, so it holds only until the next SendNotification, whose push_back
// may move the elements.
ScriptedNotifications::Known* ScriptedNotifications::Find(int id) {
  for (Known& k : known_)
    if (k.id == id) return &k;
  return nullptr;
}

void ScriptedNotifications::FireDue(bool all) {
  const LocalDateTime now = clock_.Now();
  for (Known& k : known_) {
    // Only scheduled entries pass, so none fires twice. A fire time equal to now is already due.
    if (k.status != NotificationStatus::Scheduled || (!all && k.content.fireTime > now)) continue;
    k.status = NotificationStatus::Delivered;
    if (inFront_) received_.push_back({k.id, k.content, k.channel});
  }
}

void ScriptedNotifications::DeliverNow() { FireDue(true); }

void ScriptedNotifications::RegisterNotificationChannel(const NotificationChannel& c) {
  nlohmann::ordered_json j = {{"id", c.id},
                              {"name", c.name},
                              {"description", c.description},
                              {"importance", c.importance},
                              {"canBypassDnd", c.canBypassDnd},
                              {"canShowBadge", c.canShowBadge},
                              {"enableLights", c.enableLights},
                              {"enableVibration", c.enableVibration},
                              {"vibrationPattern", c.vibrationPattern ? nlohmann::json(*c.vibrationPattern) : nullptr},
                              {"lockScreenVisibility", c.lockScreenVisibility}};
  out_ << "notify: RegisterNotificationChannel " << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
       << '\n';
}

int ScriptedNotifications::SendNotification(const Notification& n, std::string_view channel) {
  out_ << "notify: SendNotification " << ContentJson(n) << ' ' << channel << '\n';
  FireDue();
  known_.push_back({nextId_, n, std::string(channel), NotificationStatus::Scheduled});
  // A fire time that is not in the future is delivered right here, so a status check straight
  // after sees Delivered.
  FireDue();
  return nextId_++;
}

NotificationStatus ScriptedNotifications::CheckScheduledNotificationStatus(int id) {
  out_ << "notify: CheckScheduledNotificationStatus " << id << '\n';
  FireDue();
  if (!statusesAvailable_) return NotificationStatus::Unavailable;
  const Known* k = Find(id);
  return k ? k->status : NotificationStatus::Unknown;
}

void ScriptedNotifications::UpdateScheduledNotification(int id, const Notification& n, std::string_view channel) {
  out_ << "notify: UpdateScheduledNotification " << id << ' ' << ContentJson(n) << ' ' << channel << '\n';
  // Runs before the lookup: a notification already due goes out with its old content, and the
  // update then leaves it alone.
  FireDue();
  Known* k = Find(id);
  if (!k || k->status != NotificationStatus::Scheduled) return;
  k->content = n;
  k->channel = std::string(channel);
  FireDue();
}

void ScriptedNotifications::CancelNotification(int id) {
  out_ << "notify: CancelNotification " << id << '\n';
  FireDue();
  if (Known* k = Find(id)) k->status = NotificationStatus::Unknown;
}

void ScriptedNotifications::SubscribeReceived(NotificationListener* listener) {
  out_ << "notify: SubscribeReceived\n";
  listener_ = listener;
}

void ScriptedNotifications::Unsubscribe(NotificationListener* listener) {
  // A listener that was replaced meanwhile must not remove its successor.
  if (listener_ == listener) listener_ = nullptr;
}

std::optional<ReceivedNotification> ScriptedNotifications::GetLastNotificationIntent() {
  out_ << "notify: GetLastNotificationIntent\n";
  if (!openedBy_) return std::nullopt;
  ReceivedNotification opened;
  // Taking the title out makes the tap count once: a second call returns nullopt.
  opened.content.title = *std::exchange(openedBy_, std::nullopt);
  opened.channel = "default_channel";
  // There is no break, so of several notifications with this title the one sent last wins.
  for (const Known& k : known_)
    if (k.content.title == opened.content.title) opened = {k.id, k.content, k.channel};
  return opened;
}

void ScriptedNotifications::Update(double) {
  FireDue();
  while (!received_.empty()) {
    // Taken off the queue before the call, so the listener may call the scheduler again; what that
    // queues is handled by this same loop. With no listener the entry is dropped.
    const ReceivedNotification n = std::move(received_.front());
    received_.pop_front();
    if (listener_) listener_->OnNotificationReceived(n);
  }
}

void ScriptedNotifications::SetAppInFront(bool inFront) {
  // What fired while the app was away stays away from the listener.
  FireDue();
  inFront_ = inFront;
}

}  // namespace qm
