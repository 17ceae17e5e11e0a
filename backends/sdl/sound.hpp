#pragma once
// The desktop's sound: plays the scene's AudioSource while it is shown, with the music
// and cues the game's art makes (engine/art.hpp), through an SDL audio device opened the
// first time anything is to be heard. A machine without a sound
// device (a build server) plays nothing and says so once; that is not an error.
#include <memory>
#include <string>
#include <vector>

#include "engine/art.hpp"
#include "engine/effects.hpp"

namespace qm {

class AudioSource;

class SoundOutput {
 public:
  // The art stays owned by the caller and must outlive this object.
  explicit SoundOutput(const GameArt& art);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Call once a frame: what should be heard now (null: silence). Switching fades over a
  // fraction of a second, so there is no click.
  void Play(const AudioSource* source);
  // Plays the cues over the tune while the tune sounds (the sound switch is on); dropped
  // otherwise.
  void PlayCues(const std::vector<SoundCue>& cues);
  // True while a device is open and running.
  bool playing() const;
  // True while a fade to silence runs, after which Play stops the device: until then
  // the frames must go on.
  bool fadingOut() const;
  // Why there is no sound, when there is none to be had; empty otherwise.
  const std::string& unavailable() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
