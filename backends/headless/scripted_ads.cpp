#include "backends/headless/scripted_ads.hpp"

#include <algorithm>
#include <ostream>

namespace qm {
namespace {

// The look of a held ad: the desktop client's lengths, so a screenshot shows the same.
constexpr double kHeldLength = 15;
constexpr double kHeldSkippableAfter = 5;

}  // namespace

ScriptedAds::ScriptedAds(std::ostream& transcript) : out_(transcript) {
  for (const char* placement : {"banner", "rewardedVideo", "video"}) states_[placement] = AdPlacementState::Ready;
}

void ScriptedAds::SetState(const std::string& placement, AdPlacementState state) {
  const bool becameReady = state == AdPlacementState::Ready && StateOf(placement) != AdPlacementState::Ready;
  states_[placement] = state;
  if (becameReady && initialized_) Queue([p = placement](AdsListener& l) { l.OnAdsReady(p); });
}

bool ScriptedAds::Finish(AdResult result) {
  if (!held_) return false;
  Queue([p = held_->placement, result](AdsListener& l) { l.OnAdsDidFinish(p, result); });
  held_.reset();
  return true;
}

AdPlacementState ScriptedAds::StateOf(std::string_view placement) const {
  const auto it = states_.find(placement);
  return it == states_.end() ? AdPlacementState::Ready : it->second;
}

bool ScriptedAds::IsSupported() {
  out_ << "ads: IsSupported\n";
  return supported_;
}

bool ScriptedAds::IsInitialized() {
  out_ << "ads: IsInitialized\n";
  return initialized_;
}

void ScriptedAds::Initialize(std::string_view gameId, bool testMode) {
  out_ << "ads: Initialize " << gameId << ' ' << (testMode ? "True" : "False") << '\n';
  if (!supported_ || !initOk_) {
    Queue([](AdsListener& l) { l.OnAdsDidError("initialisation failed"); });
    return;
  }
  // Its placements are filled from the start, so that a script need not wait for them;
  // a ready report comes only when the script makes one ready later.
  initialized_ = true;
  testMode_ = testMode;
}

void ScriptedAds::SetDebugMode(bool on) { out_ << "ads: SetDebugMode " << (on ? "True" : "False") << '\n'; }

void ScriptedAds::AddListener(AdsListener* listener) {
  out_ << "ads: AddListener\n";
  listener_ = listener;
}

void ScriptedAds::RemoveListener(AdsListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

bool ScriptedAds::IsReady(std::string_view placement) {
  out_ << "ads: IsReady " << placement << '\n';
  return initialized_ && StateOf(placement) == AdPlacementState::Ready;
}

void ScriptedAds::Show(std::string_view placement) {
  out_ << "ads: Show " << placement << '\n';
  const std::string p(placement);
  if (!initialized_ || StateOf(placement) != AdPlacementState::Ready || held_) {
    Queue([p](AdsListener& l) {
      l.OnAdsDidError("placement " + p + " has no ad to show");
      l.OnAdsDidFinish(p, AdResult::Failed);
    });
    return;
  }
  Queue([p](AdsListener& l) { l.OnAdsDidStart(p); });
  if (!next_) {
    held_ = HouseAd(shown_, p, p == "rewardedVideo", kHeldLength, kHeldSkippableAfter, testMode_);
  } else {
    Queue([p, result = *next_](AdsListener& l) { l.OnAdsDidFinish(p, result); });
  }
  ++shown_;
  next_ = AdResult::Finished;  // `ads next` speaks of one ad only
}

void ScriptedAds::ShowBanner(std::string_view placement) {
  out_ << "ads: ShowBanner " << placement << '\n';
  banner_ = std::string(placement);
}

AdPlacementState ScriptedAds::GetPlacementState(std::string_view placement) {
  out_ << "ads: GetPlacementState " << placement << '\n';
  return initialized_ ? StateOf(placement) : AdPlacementState::NotAvailable;
}

void ScriptedAds::Update(double seconds) {
  if (held_) held_->elapsed = std::min(held_->length, held_->elapsed + seconds);
  // A report may lead the game to call again (and queue more): those wait for the next frame.
  for (size_t n = reports_.size(); n > 0 && !reports_.empty(); --n) {
    auto report = std::move(reports_.front());
    reports_.pop_front();
    if (listener_) report(*listener_);
  }
}

}  // namespace qm
