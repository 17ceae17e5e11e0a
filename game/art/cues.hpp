#pragma once
// The game's short sounds, made by code like its tune: a soft tick for a step (higher as
// more of the board is covered), the same tick falling for a backtrack, a low buzz for a
// refused move, a bell chime for a win, a coin's ring, a purchase, a button's click and
// the error panel's two falling notes. Mixed over the tune through a limiter, so however
// many sound at once nothing clips. No SDL here: the sound output pulls samples from it
// on its own thread, and tests listen to it directly.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/art.hpp"

namespace qm {

class CueMixer final : public CuePlayer {
 public:
  explicit CueMixer(int sampleRate);
  // Starts a cue by name (engine/effects.hpp lists them); pitch 0..1 for the climbing
  // ones. False for a name it does not know, which then plays nothing.
  bool Start(std::string_view name, float pitch = 0) override;
  // Adds the sounding cues to `frames` stereo frames of `out` (left, right interleaved),
  // then holds the sum under full scale.
  void Mix(float* out, int frames) override;
  // Sounds still ringing.
  size_t sounding() const { return notes_.size(); }
  void Silence() { notes_.clear(); }

 private:
  struct Note {
    std::int64_t wait;     // samples before it starts
    std::int64_t age = 0;  // samples since it started
    std::int64_t length;   // samples it lasts
    float freq, freqEnd;   // Hz, gliding from one to the other over its length
    float amp, decay;      // peak level, and the time constant of its fading (seconds)
    float partial;         // level of a bell's inharmonic overtone (0: a pure tone)
    bool buzz;             // a soft square instead of a sine
    double phase = 0, phase2 = 0;
  };
  void Add(double atSeconds, double seconds, float freq, float freqEnd, float amp, float decay, float partial = 0,
           bool buzz = false);

  int rate_;
  std::vector<Note> notes_;
  float limit_ = 1;  // the limiter's gain
};

}  // namespace qm
