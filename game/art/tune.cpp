#include "game/art/tune.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kBeatsPerMinute = 76;
constexpr int kBars = 8, kStepsPerBar = 8;  // eighth notes
constexpr int kSteps = kBars * kStepsPerBar;

// Two bars to each chord; a chord is three notes (MIDI numbers) and its bass.
struct Chord {
  std::array<int, 3> notes;
  int bass;
};
constexpr std::array<Chord, 4> kChords{{
    {{57, 60, 64}, 45},  // A minor
    {{57, 60, 65}, 41},  // F
    {{55, 60, 64}, 48},  // C
    {{55, 59, 62}, 43},  // G
}};

// The melody on eighth-note steps, A minor pentatonic; -1 is a rest.
constexpr std::array<int, kSteps> kMelody{
    76, -1, 81, -1, 79, 76, -1, -1,  //
    74, -1, 76, -1, 72, -1, -1, -1,  //
    69, -1, 72, -1, 74, 72, -1, -1,  //
    76, -1, 74, -1, 72, -1, 69, -1,  //
    67, -1, 72, -1, 76, -1, 79, -1,  //
    76, -1, 74, 72, -1, -1, -1, -1,  //
    74, -1, 79, -1, 76, 74, -1, -1,  //
    74, -1, 72, -1, 69, -1, -1, -1,  //
};

double Frequency(int midi) {
  static const std::array<double, 128> table = [] {
    std::array<double, 128> f{};
    for (size_t m = 0; m < f.size(); ++m) f[m] = 440.0 * std::pow(2.0, (static_cast<double>(m) - 69) / 12.0);
    return f;
  }();
  return table[static_cast<size_t>(std::clamp(midi, 0, 127))];
}

// A bell: a sine with a touch of its octave and a faint inharmonic partial, struck and
// dying away.
float Bell(double f, double t) {
  if (t < 0) return 0;
  const double attack = std::min(t / 0.004, 1.0);
  const double body = std::sin(kTwoPi * f * t) + 0.25 * std::sin(kTwoPi * 2 * f * t) * std::exp(-t * 6) +
                      0.08 * std::sin(kTwoPi * 2.76 * f * t) * std::exp(-t * 9);
  return static_cast<float>(attack * body * std::exp(-t * 2.6));
}

}  // namespace

Tune::Tune(int sampleRate) : rate_(std::max(sampleRate, 8000)) {
  const double step = 60.0 / kBeatsPerMinute / 2;  // an eighth note
  loop_ = static_cast<std::int64_t>(std::llround(step * kSteps * rate_));
  // The echo comes back three eighths later, on alternate sides.
  echoLeft_.assign(static_cast<size_t>(step * 3 * rate_), 0.0f);
  echoRight_.assign(echoLeft_.size(), 0.0f);
}

void Tune::Restart() {
  position_ = 0;
  std::fill(echoLeft_.begin(), echoLeft_.end(), 0.0f);
  std::fill(echoRight_.begin(), echoRight_.end(), 0.0f);
  echoAt_ = 0;
}

float Tune::Dry(std::int64_t sample, float* melody) const {
  const double t = static_cast<double>(sample % loop_) / rate_;
  const double stepLength = 60.0 / kBeatsPerMinute / 2;
  const double chordLength = stepLength * kStepsPerBar * 2;
  const double loopSeconds = stepLength * kSteps;

  // The pad: each chord swells in and out over its two bars, its voices a little apart
  // in pitch so they shimmer.
  const int chord = static_cast<int>(t / chordLength) % static_cast<int>(kChords.size());
  const double inChord = t - chord * chordLength;
  const double swell = std::min({inChord / 0.8, (chordLength - inChord) / 0.6, 1.0});
  double pad = 0;
  for (const int note : kChords[static_cast<size_t>(chord)].notes) {
    const double f = Frequency(note);
    pad += std::sin(kTwoPi * f * 0.998 * t) + std::sin(kTwoPi * f * 1.002 * t) + 0.2 * std::sin(kTwoPi * 2 * f * t);
  }
  pad *= 0.045 * swell;

  // The bass: the chord's root on the first and third beat of each bar.
  const double beat = stepLength * 2;
  const double inHalf = std::fmod(t, beat * 2);
  const double fb = Frequency(kChords[static_cast<size_t>(chord)].bass);
  const double bass = 0.22 * std::min(inHalf / 0.02, 1.0) * std::exp(-inHalf * 1.6) *
                      (std::sin(kTwoPi * fb * inHalf) + 0.15 * std::sin(kTwoPi * 2 * fb * inHalf));

  // The melody: the notes struck in the last two seconds still ring, including those
  // from the end of the previous pass of the loop.
  double bell = 0;
  const int now = static_cast<int>(t / stepLength);
  for (int back = 0; back < 8; ++back) {
    const int step = now - back;
    const int index = ((step % kSteps) + kSteps) % kSteps;
    const int note = kMelody[static_cast<size_t>(index)];
    if (note < 0) continue;
    double since = t - step * stepLength;
    if (step < 0) since = t + loopSeconds - (step + kSteps) * stepLength;
    if (since < 2.5) bell += Bell(Frequency(note), since);
  }
  *melody = static_cast<float>(0.16 * bell);
  return static_cast<float>(pad + bass);
}

void Tune::Render(float* out, int frames) {
  for (int i = 0; i < frames; ++i) {
    float melody = 0;
    const float dry = Dry(position_++, &melody);
    if (position_ >= loop_ * 1024) position_ %= loop_;  // keeps the count small
    // Ping-pong echo of the melody only, so the harmony stays clear.
    const float fromLeft = echoLeft_[echoAt_], fromRight = echoRight_[echoAt_];
    echoLeft_[echoAt_] = melody + fromRight * 0.38f;
    echoRight_[echoAt_] = fromLeft * 0.38f;
    echoAt_ = (echoAt_ + 1) % echoLeft_.size();
    out[2 * i] = std::clamp(dry + melody + 0.4f * fromLeft, -1.0f, 1.0f);
    out[2 * i + 1] = std::clamp(dry + melody + 0.4f * fromRight, -1.0f, 1.0f);
  }
}

}  // namespace qm
