#pragma once
// Turns the press, move and release events of the mouse or of one finger, as they arrive
// between frames, into the single touch the game reads each frame with its phase. A press
// and release that both fall between two frames (a quick click) still give the game a
// began frame and then an ended frame, so no tap is lost.
#include <deque>
#include <optional>

#include "engine/scene.hpp"

namespace qm {

class PointerTracker {
 public:
  void Press(Vec2 at);
  void Move(Vec2 to);
  void Release(Vec2 at);
  // The window lost the pointer (focus lost while held): the touch ends as canceled.
  void Cancel();
  bool held() const { return down_; }
  // Edges the game has not seen yet, or a touch it saw begin and not yet end: the next
  // frame has a touch to deliver even if no event comes (a quick click's release).
  bool pending() const { return !edges_.empty() || open_; }
  // A touch held down that has not moved since the game last saw it: its next frame
  // would only say it stays put.
  bool still() const { return edges_.empty() && open_ && down_ && position_ == reported_; }

  // The touch of the frame about to run, or nullopt when nothing touches the screen.
  std::optional<Touch> NextFrame();

 private:
  struct Edge {
    TouchPhase phase;  // Began, Ended or Canceled
    Vec2 at;
  };
  std::deque<Edge> edges_;  // not yet seen by the game, oldest first
  bool down_ = false;       // as of the latest event
  bool open_ = false;       // the game has seen a began and no end yet
  Vec2 position_{}, reported_{};
};

}  // namespace qm
