#pragma once
// What the scene shows and plays on top of its objects for a moment: animations that a
// renderer paints over what the objects look like (a light running along the line, a
// cell's pop, the head's shake, a panel coming up) and the sound cues a backend with a
// sound device plays. The game starts them by name; they never change an object, so the
// game's state is the same whether anything paints or plays them. A backend without a
// screen or a speaker lists them by name (the scenario runner's `dump effects` and
// `sound:` lines).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.hpp"

namespace qm {

struct Effect {
  Effect() = default;
  Effect(std::string effectName, double seconds) : name(std::move(effectName)), duration(seconds) {}

  std::string name;
  double start = 0;     // scene time it begins at (set by Effects::Start)
  double delay = 0;     // seconds from being started to beginning
  double duration = 0;  // seconds; 0: until stopped
  // Kept, at its end, after its time is up, until stopped (a rolled number stays rolled).
  bool hold = false;
  // World points it concerns, in order (the line's cells, a cell, the cut-off cells).
  std::vector<Vec3> points;
  // The canvas objects it concerns, by name (the panel that comes up, the labels that roll).
  std::vector<std::string> targets;
  // A rolling number: from -> to over the effect's time, written after `text`.
  double from = 0, to = 0;
  std::string text;
  // Canvas points (1080 x 1920 units) of a flight: from -> to.
  Vec2 canvasFrom, canvasTo;

  // 0 until it begins, 1 at its end and from then on; 0 for one that runs until stopped.
  float Progress(double now) const;
  // Seconds since it began.
  double Age(double now) const { return now - start; }
};

struct SoundCue {
  std::string name;
  float pitch = 0;  // 0..1: where a cue that climbs (the step tick) stands
};

class Effects {
 public:
  // The cues a backend can play; any other name is a programming error caught in tests.
  static constexpr std::string_view kCueNames[] = {"step", "refused", "backtrack", "win",
                                                    "coin", "purchase", "button", "error"};
  static bool KnownCue(std::string_view name);

  // Starts an effect at `now` (it begins after its delay), in place of a running one of the same name.
  void Start(double now, Effect effect);
  // Starts one more beside those of the same name (toasts that wait their turn).
  void Add(double now, Effect effect);
  void Stop(std::string_view name);
  const Effect* Find(std::string_view name) const;
  const std::vector<Effect>& running() const { return running_; }
  // Drops the effects whose time is up and hands out the cues that are due.
  void Advance(double now);

  // The sound switch: while it is off no cue is played or listed.
  bool soundOn() const { return soundOn_; }
  void SetSoundOn(bool on);
  // Queues a cue to play `delay` seconds after `now` (while the sound is on); returns
  // true when it was queued.
  bool Cue(double now, std::string name, float pitch = 0, double delay = 0);
  // Cues that became due at the last Advance (or were queued with no delay since),
  // oldest first, for a backend to play; taking them empties the list.
  std::vector<SoundCue> TakeDue();
  // Every effect and cue goes (a new scene).
  void Clear();
  // Something still moves or is still to sound (a held effect at its end does not).
  bool busy(double now) const;

  // Where each cue is reported once, as it becomes due (the scenario runner's
  // transcript); may be empty.
  std::function<void(const SoundCue&)> onCue;

 private:
  struct Waiting {
    double at;
    SoundCue cue;
  };
  void Due(SoundCue cue);

  std::vector<Effect> running_;
  std::vector<Waiting> waiting_;
  std::vector<SoundCue> due_;
  bool soundOn_ = false;
};

}  // namespace qm
