#pragma once
// MobileNotificationManager keeps one reminder notification scheduled while the player
// is away. (It arrives with the notifications work.)
#include "platform/scene.hpp"

namespace qm {

class MobileNotificationManager final : public Component {};

}  // namespace qm
