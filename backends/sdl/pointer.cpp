#include "backends/sdl/pointer.hpp"

namespace qm {

// A human cannot press more than a few times between two frames; beyond that, the
// oldest edges are dropped in pairs so the queue always ends in the true state.
constexpr size_t kMaxEdges = 8;

void PointerTracker::Press(Vec2 at) {
  if (down_) return;
  down_ = true;
  position_ = at;
  edges_.push_back({TouchPhase::Began, at});
  while (edges_.size() > kMaxEdges) edges_.erase(edges_.begin(), edges_.begin() + 2);
}

void PointerTracker::Move(Vec2 to) {
  if (down_) position_ = to;
}

void PointerTracker::Release(Vec2 at) {
  if (!down_) return;
  down_ = false;
  position_ = at;
  edges_.push_back({TouchPhase::Ended, at});
}

void PointerTracker::Cancel() {
  if (!down_) return;
  down_ = false;
  edges_.push_back({TouchPhase::Canceled, position_});
}

std::optional<Touch> PointerTracker::NextFrame() {
  while (!edges_.empty()) {
    const Edge e = edges_.front();
    edges_.pop_front();
    if (e.phase == TouchPhase::Began) {
      open_ = true;
      reported_ = e.at;
      return Touch{e.at, TouchPhase::Began};
    }
    if (open_) {
      open_ = false;
      return Touch{e.at, e.phase};
    }
  }
  if (!open_) return std::nullopt;
  const TouchPhase phase = position_ == reported_ ? TouchPhase::Stationary : TouchPhase::Moved;
  reported_ = position_;
  return Touch{position_, phase};
}

}  // namespace qm
