#pragma once
// The desktop's advertising client. It serves our own house ads, drawn by code, so it
// needs no network and no account: after Initialize each placement "loads" for a short
// while and reports itself ready; a shown ad plays as a full-screen overlay (overlay(),
// painted by the desktop) with a countdown, and the player's close control ends it.
// An interstitial can be closed once skippableAfter seconds have run; a rewarded video
// can be closed at any time but only one watched to its end is reported finished. After
// each ad the placement loads again.
//
// Everything runs on the main thread: the timers move on in Update, which also hands the
// queued reports to the listener, so the game never hears from another thread.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ads.hpp"

namespace qm {

class Settings;

struct LocalAdsConfig {
  enum class Kind { Interstitial, Rewarded, Banner };
  struct Placement {
    std::string id;
    Kind kind;
  };
  // The placements as the network is set up for this game.
  std::vector<Placement> placements = {
      {"video", Kind::Interstitial}, {"rewardedVideo", Kind::Rewarded}, {"banner", Kind::Banner}};
  double loadSeconds = 1.5;    // the simulated fetch of an ad
  double videoSeconds = 15;    // how long an ad plays
  double skippableAfter = 5;   // when an interstitial's close control starts to work

  // The timing settings ads.loadSeconds, ads.videoSeconds and ads.skipAfterSeconds; a value
  // that is not a number from 0 to 600 keeps its default and adds a line to *warnings.
  static LocalAdsConfig FromSettings(const Settings& settings, std::string* warnings);
};

class LocalAds final : public AdsClient {
 public:
  explicit LocalAds(LocalAdsConfig config = {});

  bool IsSupported() override { return true; }
  bool IsInitialized() override { return initialized_; }
  void Initialize(std::string_view gameId, bool testMode) override;
  void SetDebugMode(bool on) override { debug_ = on; }
  void AddListener(AdsListener* listener) override { listener_ = listener; }
  void RemoveListener(AdsListener* listener) override;
  bool IsReady(std::string_view placement) override;
  void Show(std::string_view placement) override;
  void ShowBanner(std::string_view placement) override;
  AdPlacementState GetPlacementState(std::string_view placement) override;
  void Update(double seconds) override;
  double SecondsUntilDue() const override;
  const AdOverlay* overlay() const override { return playing_ ? &*playing_ : nullptr; }
  std::optional<std::string> banner() const override { return banner_; }
  void PressClose() override;

 private:
  struct Slot {
    LocalAdsConfig::Placement placement;
    double loadLeft = -1;  // seconds until filled; < 0 not loading
    bool filled = false;
  };
  Slot* Find(std::string_view placement);
  void Load(Slot& slot);
  void Queue(std::function<void(AdsListener&)> report) { reports_.push_back(std::move(report)); }

  LocalAdsConfig config_;
  std::vector<Slot> slots_;
  bool initialized_ = false;
  bool testMode_ = false;
  bool debug_ = false;
  int shown_ = 0;
  std::optional<AdOverlay> playing_;
  std::optional<std::string> banner_;
  AdsListener* listener_ = nullptr;
  std::deque<std::function<void(AdsListener&)>> reports_;
};

}  // namespace qm
