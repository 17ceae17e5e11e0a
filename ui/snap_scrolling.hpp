#pragma once
// SnapScrolling glides a scrolled strip of shop pages to the nearest page when a drag
// ends. (It arrives with the shop work.)
#include "platform/scene.hpp"

namespace qm {

class SnapScrolling final : public Component {};

}  // namespace qm
