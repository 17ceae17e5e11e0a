/*
 * Keeps the running effects and two lists of sound cues, those waiting for their time and those
 * due. It reads no clock: the caller passes the time, which must come from one timeline
 * throughout. Advance retires finished effects and moves cues from waiting to due, and TakeDue
 * hands them to the backend.
 */
#include "engine/effects.hpp"

#include <algorithm>

namespace qm {

float Effect::Progress(double now) const {
  // An endless effect has no fraction to report, and this also avoids dividing by zero. Before the
  // start the negative fraction clamps to 0.
  if (duration <= 0) return 0;
  return static_cast<float>(std::clamp((now - start) / duration, 0.0, 1.0));
}

bool Effects::KnownCue(std::string_view name) {
  return std::find(std::begin(kCueNames), std::end(kCueNames), name) != std::end(kCueNames);
}

void Effects::Start(double now, Effect effect) {
  effect.start = now + effect.delay;
  // Must come before the push, since Stop removes every effect of that name and would take the new
  // one too.
  Stop(effect.name);
  running_.push_back(std::move(effect));
}

void Effects::Add(double now, Effect effect) {
  effect.start = now + effect.delay;
  running_.push_back(std::move(effect));
}

void Effects::Stop(std::string_view name) {
  std::erase_if(running_, [name](const Effect& e) { return e.name == name; });
}

const Effect* Effects::Find(std::string_view name) const {
  for (const Effect& e : running_)
    if (e.name == name) return &e;
  return nullptr;
}

void Effects::Advance(double now) {
  // A small allowance, so an effect of 0.6 s is over after 36 frames of 1/60 s.
  constexpr double kTolerance = 1e-6;
  std::erase_if(running_, [now](const Effect& e) {
    return !e.hold && e.duration > 0 && now + kTolerance >= e.start + e.duration;
  });
  // Due cues go out in the order they were asked to sound.
  std::stable_sort(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) { return a.at < b.at; });
  // After the sort the due cues are a prefix, so counting them is enough.
  size_t n = 0;
  while (n < waiting_.size() && waiting_[n].at <= now + kTolerance) ++n;
  for (size_t i = 0; i < n; ++i) Due(std::move(waiting_[i].cue));
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
}

// Effects that run until stopped count as busy throughout, and so do due cues nobody has taken
// yet.
bool Effects::busy(double now) const {
  if (!waiting_.empty() || !due_.empty()) return true;
  return std::any_of(running_.begin(), running_.end(),
                     [now](const Effect& e) { return e.duration <= 0 || now < e.start + e.duration; });
}

void Effects::SetSoundOn(bool on) {
  soundOn_ = on;
  // Queued cues are dropped too, so none sounds late when the switch goes back on.
  if (!on) {
    waiting_.clear();
    due_.clear();
  }
}

bool Effects::Cue(double now, std::string name, float pitch, double delay) {
  if (!soundOn_) return false;
  SoundCue cue{std::move(name), std::clamp(pitch, 0.0f, 1.0f)};
  if (delay > 0)
    waiting_.push_back({now + delay, std::move(cue)});
  else
    Due(std::move(cue));
  return true;
}

void Effects::Due(SoundCue cue) {
  if (onCue) onCue(cue);
  // A backend that never takes them (no speaker) keeps only the last few.
  constexpr size_t kKept = 32;
  // The 33rd untaken cue pushes out the oldest; onCue has already reported that one.
  if (due_.size() >= kKept) due_.erase(due_.begin());
  due_.push_back(std::move(cue));
}

std::vector<SoundCue> Effects::TakeDue() {
  std::vector<SoundCue> out;
  out.swap(due_);
  return out;
}

// The sound switch and onCue stay as they are, so they carry over.
void Effects::Clear() {
  running_.clear();
  waiting_.clear();
  due_.clear();
}

}  // namespace qm
