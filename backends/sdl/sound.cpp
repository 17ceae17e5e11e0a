#include "backends/sdl/sound.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/scene.hpp"

namespace qm {

struct SoundOutput::Impl {
  explicit Impl(const GameArt& a) : art(a) {}
  const GameArt& art;
  SDL_AudioDeviceID device = 0;
  int rate = 0;
  bool started = false;
  bool paused = true;
  std::string unavailable;
  // Touched under the device's lock only, once the device is open.
  std::string clip;
  std::unique_ptr<MusicTrack> tune;
  std::unique_ptr<CuePlayer> cues;
  // Shared with the audio thread.
  std::atomic<float> target{0};
  std::atomic<bool> looping{true};
  std::atomic<bool> faded{true};
  std::atomic<bool> fromStart{false};
  // The audio thread's own.
  float gain = 0;
  std::int64_t played = 0;  // frames since the sound was last switched on

  ~Impl() {
    if (device) SDL_CloseAudioDevice(device);
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open() {
    if (device) return true;
    if (!unavailable.empty()) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      unavailable = SDL_GetError();
    } else {
      started = true;
      SDL_AudioSpec want{}, have{};
      want.freq = 48000;
      want.format = AUDIO_F32SYS;
      want.channels = 2;
      want.samples = 1024;
      want.callback = &Impl::Fill;
      want.userdata = this;
      // The device's own rate, so SDL need not resample; the tune is made at any rate.
      device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (device) {
        rate = have.freq;
        cues = art.Cues(rate);
        return true;
      }
      unavailable = SDL_GetError();
    }
    if (unavailable.empty()) unavailable = "no sound device";
    std::fprintf(stderr, "quillmarch: playing without sound (%s)\n", unavailable.c_str());
    return false;
  }

  static void Fill(void* self, Uint8* stream, int length) {
    auto& s = *static_cast<Impl*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const int frames = length / static_cast<int>(2 * sizeof(float));
    if (!s.tune || !s.cues) {
      std::memset(stream, 0, static_cast<size_t>(length));
      return;
    }
    if (s.fromStart.exchange(false)) {
      s.played = 0;
      if (!s.looping) s.tune->Restart();
    }
    s.tune->Render(out, frames);
    s.played += frames;
    // A source that does not loop falls silent after one pass of the tune.
    const float target = !s.looping && s.played > s.tune->loopLength() ? 0.0f : s.target.load();
    // A quarter of a second from silence to full and back.
    const float step = 1.0f / (0.25f * static_cast<float>(s.rate));
    for (int i = 0; i < frames; ++i) {
      s.gain = target > s.gain ? std::min(target, s.gain + step) : std::max(target, s.gain - step);
      out[2 * i] *= s.gain;
      out[2 * i + 1] *= s.gain;
    }
    // The cues lie over the tune at their own level; the mixer keeps the sum from clipping.
    s.cues->Mix(out, frames);
    if (s.gain == 0 && target == 0) s.faded = true;
  }
};

SoundOutput::SoundOutput(const GameArt& art) : impl_(std::make_unique<Impl>(art)) {}
SoundOutput::~SoundOutput() = default;

bool SoundOutput::fadingOut() const { return impl_->device && !impl_->paused && impl_->target == 0; }

void SoundOutput::PlayCues(const std::vector<SoundCue>& cues) {
  Impl& s = *impl_;
  if (cues.empty() || !s.device || s.paused || s.target == 0) return;
  SDL_LockAudioDevice(s.device);
  for (const SoundCue& cue : cues) s.cues->Start(cue.name, cue.pitch);
  SDL_UnlockAudioDevice(s.device);
}

bool SoundOutput::playing() const { return impl_->device != 0 && !impl_->paused; }
const std::string& SoundOutput::unavailable() const { return impl_->unavailable; }

void SoundOutput::Play(const AudioSource* source) {
  Impl& s = *impl_;
  const bool wanted = source && s.art.HasMusic(source->clip);
  if (wanted) s.looping = source->loop;
  s.target = wanted ? 1.0f : 0.0f;
  if (wanted && !s.Open()) return;
  if (!s.device) return;
  if (wanted && (!s.tune || s.clip != source->clip)) {
    SDL_LockAudioDevice(s.device);
    s.tune = s.art.Music(source->clip, s.rate);
    s.clip = source->clip;
    SDL_UnlockAudioDevice(s.device);
  }
  if (wanted && s.paused) {
    s.faded = false;
    s.fromStart = true;
    SDL_PauseAudioDevice(s.device, 0);
    s.paused = false;
  } else if (!wanted && !s.paused && s.faded) {
    // Faded out: stop the device altogether rather than feed it silence.
    SDL_PauseAudioDevice(s.device, 1);
    s.paused = true;
  }
}

}  // namespace qm
