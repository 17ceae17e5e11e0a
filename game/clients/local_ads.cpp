#include "game/clients/local_ads.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/settings.hpp"

namespace qm {

LocalAdsConfig LocalAdsConfig::FromSettings(const Settings& settings, std::string* warnings) {
  LocalAdsConfig config;
  auto read = [&](const char* key, double& value) {
    if (!settings.Has(key)) return;
    const std::string text = settings.Get(key, "");
    // A plain decimal number, as from_chars reads one; strtod does the reading because
    // the web build's standard library has no from_chars for floating point.
    const bool plain = !text.empty() && text[0] != '+' &&
                       text.find_first_not_of("0123456789.eE+-") == std::string::npos;
    char* end = nullptr;
    const double parsed = plain ? std::strtod(text.c_str(), &end) : -1;
    if (plain && end == text.c_str() + text.size() && parsed >= 0 && parsed <= 600) {
      value = parsed;
    } else if (warnings) {
      *warnings += std::string(warnings->empty() ? "" : "\n") + "setting " + key + " = \"" + text +
                   "\" is not a number of seconds from 0 to 600; using " + std::to_string(value);
    }
  };
  read("ads.loadSeconds", config.loadSeconds);
  read("ads.videoSeconds", config.videoSeconds);
  read("ads.skipAfterSeconds", config.skippableAfter);
  return config;
}

LocalAds::LocalAds(LocalAdsConfig config) : config_(std::move(config)) {
  for (const auto& p : config_.placements) slots_.push_back({p});
}

LocalAds::Slot* LocalAds::Find(std::string_view placement) {
  for (Slot& s : slots_)
    if (s.placement.id == placement) return &s;
  return nullptr;
}

void LocalAds::Load(Slot& slot) {
  slot.filled = false;
  slot.loadLeft = config_.loadSeconds;
}

void LocalAds::Initialize(std::string_view gameId, bool testMode) {
  if (initialized_) return;
  if (gameId.empty()) {
    // The network would refuse an app it does not know; say what to set.
    Queue([](AdsListener& l) { l.OnAdsDidError("no game identifier: set ads.gameId"); });
    return;
  }
  initialized_ = true;
  testMode_ = testMode;
  for (Slot& s : slots_) Load(s);
}

void LocalAds::RemoveListener(AdsListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

bool LocalAds::IsReady(std::string_view placement) {
  const Slot* s = Find(placement);
  return initialized_ && s && s->filled;
}

void LocalAds::Show(std::string_view placement) {
  Slot* s = Find(placement);
  const std::string p(placement);
  if (!initialized_ || !s || !s->filled || playing_ || s->placement.kind == LocalAdsConfig::Kind::Banner) {
    Queue([p](AdsListener& l) {
      l.OnAdsDidError("placement " + p + " has no ad to show");
      l.OnAdsDidFinish(p, AdResult::Failed);
    });
    return;
  }
  s->filled = false;  // used up; it loads again once this one is closed
  playing_ = HouseAd(shown_++, p, s->placement.kind == LocalAdsConfig::Kind::Rewarded, config_.videoSeconds,
                     config_.skippableAfter, testMode_);
  Queue([p](AdsListener& l) { l.OnAdsDidStart(p); });
}

void LocalAds::ShowBanner(std::string_view placement) {
  Slot* s = Find(placement);
  if (!initialized_ || !s || !s->filled || s->placement.kind != LocalAdsConfig::Kind::Banner) {
    Queue([p = std::string(placement)](AdsListener& l) { l.OnAdsDidError("placement " + p + " has no banner"); });
    return;
  }
  banner_ = std::string(placement);
}

AdPlacementState LocalAds::GetPlacementState(std::string_view placement) {
  const Slot* s = Find(placement);
  if (!initialized_ || !s) return AdPlacementState::NotAvailable;
  if (s->filled) return AdPlacementState::Ready;
  return AdPlacementState::Waiting;
}

void LocalAds::PressClose() {
  if (!playing_ || !playing_->closable()) return;
  const AdResult result = playing_->resultIfClosed();
  Queue([p = playing_->placement, result](AdsListener& l) { l.OnAdsDidFinish(p, result); });
  if (Slot* s = Find(playing_->placement)) Load(*s);
  playing_.reset();
}

double LocalAds::SecondsUntilDue() const {
  // An ad on screen counts down; queued reports go out at the next frame.
  if (playing_ || !reports_.empty()) return 0;
  double soonest = std::numeric_limits<double>::infinity();
  for (const Slot& s : slots_)
    if (s.loadLeft >= 0) soonest = std::min(soonest, s.loadLeft);
  return soonest;
}

void LocalAds::Update(double seconds) {
  if (playing_) playing_->elapsed = std::min(playing_->length, playing_->elapsed + seconds);
  for (Slot& s : slots_) {
    // A placement does not fetch its next ad while its last one is still on screen.
    if (s.loadLeft < 0 || (playing_ && playing_->placement == s.placement.id)) continue;
    s.loadLeft -= seconds;
    if (s.loadLeft <= 0) {
      s.loadLeft = -1;
      s.filled = true;
      Queue([p = s.placement.id](AdsListener& l) { l.OnAdsReady(p); });
    }
  }
  // Reports queued by what the listener does wait for the next frame.
  for (size_t n = reports_.size(); n > 0 && !reports_.empty(); --n) {
    auto report = std::move(reports_.front());
    reports_.pop_front();
    if (listener_) report(*listener_);
  }
}

}  // namespace qm
