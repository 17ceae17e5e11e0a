#include "game/art/cues.hpp"

#include <algorithm>
#include <cmath>

namespace qm {
namespace {
constexpr double kTwoPi = 6.283185307179586;
// The loudest the mix may be; the tune alone stays under it.
constexpr float kCeiling = 0.95f;
}  // namespace

CueMixer::CueMixer(int sampleRate) : rate_(std::max(sampleRate, 8000)) {}

void CueMixer::Add(double atSeconds, double seconds, float freq, float freqEnd, float amp, float decay, float partial,
                   bool buzz) {
  Note n{};
  n.wait = static_cast<std::int64_t>(atSeconds * rate_);
  n.length = std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds * rate_));
  n.freq = freq, n.freqEnd = freqEnd, n.amp = amp, n.decay = decay, n.partial = partial, n.buzz = buzz;
  // A burst of cues (a fast drag) keeps the newest: the oldest have mostly faded.
  constexpr size_t kMostNotes = 48;
  if (notes_.size() >= kMostNotes) notes_.erase(notes_.begin());
  notes_.push_back(n);
}

bool CueMixer::Start(std::string_view name, float pitch) {
  pitch = std::clamp(pitch, 0.0f, 1.0f);
  // The step climbs an octave from the first cell to the last.
  const float tick = 520.0f * std::exp2(pitch);
  if (name == "step") {
    Add(0, 0.09, tick, tick * 1.02f, 0.2f, 0.03f, 0.15f);
  } else if (name == "backtrack") {
    Add(0, 0.1, tick * 1.06f, tick * 0.8f, 0.17f, 0.035f, 0.1f);
  } else if (name == "refused") {
    Add(0, 0.07, 150, 140, 0.12f, 0.05f, 0, true);
    Add(0.08, 0.07, 130, 120, 0.1f, 0.05f, 0, true);
  } else if (name == "win") {
    // A rising arpeggio of bells, C E G C.
    const float notes[] = {523.25f, 659.26f, 783.99f, 1046.5f};
    for (int i = 0; i < 4; ++i) Add(0.09 * i, 1.2, notes[i], notes[i], 0.16f, 0.45f, 0.25f);
  } else if (name == "coin") {
    Add(0, 0.12, 987.77f, 987.77f, 0.14f, 0.06f, 0.3f);
    Add(0.07, 0.45, 1318.5f, 1318.5f, 0.14f, 0.16f, 0.3f);
  } else if (name == "purchase") {
    const float notes[] = {659.26f, 987.77f, 1318.5f};
    for (int i = 0; i < 3; ++i) Add(0.06 * i, 0.5, notes[i], notes[i], 0.13f, 0.14f, 0.3f);
  } else if (name == "button") {
    Add(0, 0.03, 1400, 1100, 0.1f, 0.008f);
  } else if (name == "error") {
    Add(0, 0.16, 440, 430, 0.15f, 0.08f, 0, true);
    Add(0.17, 0.22, 330, 320, 0.15f, 0.1f, 0, true);
  } else {
    return false;
  }
  return true;
}

void CueMixer::Mix(float* out, int frames) {
  const double dt = 1.0 / rate_;
  for (Note& n : notes_) {
    for (int i = 0; i < frames; ++i) {
      if (n.wait > 0) {
        --n.wait;
        continue;
      }
      if (n.age >= n.length) break;
      const double t = static_cast<double>(n.age) * dt;
      const double along = static_cast<double>(n.age) / static_cast<double>(n.length);
      const double f = n.freq + (n.freqEnd - n.freq) * along;
      n.phase += kTwoPi * f * dt;
      n.phase2 += kTwoPi * f * 2.76 * dt;
      // A few milliseconds' rise, so no cue starts with a click, and a fade to the end.
      const double attack = std::min(1.0, t / 0.004);
      const double release = std::min(1.0, (1.0 - along) * 8.0);
      const double env = n.amp * attack * release * std::exp(-t / n.decay);
      double v = n.buzz ? std::tanh(3.0 * std::sin(n.phase)) * 0.8 : std::sin(n.phase);
      v += n.partial * std::sin(n.phase2) * std::exp(-t / (n.decay * 0.4));
      const float s = static_cast<float>(v * env);
      out[2 * i] += s;
      out[2 * i + 1] += s;
      ++n.age;
    }
  }
  std::erase_if(notes_, [](const Note& n) { return n.wait <= 0 && n.age >= n.length; });
  // The limiter: down at once to keep the sum under the ceiling, back up over ~50 ms.
  const float recover = 1.0f - std::exp(-1.0f / (0.05f * static_cast<float>(rate_)));
  for (int i = 0; i < frames; ++i) {
    const float peak = std::max(std::fabs(out[2 * i]), std::fabs(out[2 * i + 1]));
    limit_ += (1.0f - limit_) * recover;
    if (peak * limit_ > kCeiling) limit_ = kCeiling / peak;
    out[2 * i] *= limit_;
    out[2 * i + 1] *= limit_;
  }
}

}  // namespace qm
