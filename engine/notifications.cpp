/*
 * Gives each notification status its fixed word.
 */
#include "engine/notifications.hpp"

namespace qm {

std::string_view NotificationStatusName(NotificationStatus status) {
  switch (status) {
    case NotificationStatus::Unavailable:
      return "unavailable";
    case NotificationStatus::Unknown:
      return "unknown";
    case NotificationStatus::Scheduled:
      return "scheduled";
    case NotificationStatus::Delivered:
      return "delivered";
  }
  // Reached only with a value outside the four, such as a cast integer.
  return "unknown";
}

}  // namespace qm
