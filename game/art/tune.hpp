#pragma once
// The game's music, made by code: a soft eight-bar loop in A minor (a pad on the chords
// Am, F, C, G, a round bass, and a bell-like melody with an echo), rendered sample by
// sample. No SDL here: the sound output pulls samples from it on its own thread, and
// tests can listen to it directly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/art.hpp"

namespace qm {

class Tune final : public MusicTrack {
 public:
  explicit Tune(int sampleRate);
  int sampleRate() const { return rate_; }
  // Samples in one pass of the loop.
  std::int64_t loopLength() const override { return loop_; }
  // Writes `frames` stereo frames (left, right interleaved, -1..1) and moves on. After
  // the end of the loop it starts again, with the echo of the last notes carried over,
  // so there is no seam.
  void Render(float* out, int frames) override;
  // Back to the start, echo cleared.
  void Restart() override;

 private:
  float Dry(std::int64_t sample, float* melody) const;

  int rate_;
  std::int64_t loop_ = 0;
  std::int64_t position_ = 0;
  std::vector<float> echoLeft_, echoRight_;
  std::size_t echoAt_ = 0;
};

}  // namespace qm
