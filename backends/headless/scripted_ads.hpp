#pragma once
// The advertising client of the scenario runner. Every call the game makes on it becomes
// one transcript line, `ads: CALL ARGS`, at the moment it is made (the per-frame Update
// and a leaving listener excepted), and it does what the script's `ads` commands say:
// whether it is supported, whether initialising works, each placement's state and how
// the next ad ends. Reports wait in a queue for the next frame, as a real client's do.
//
// With `ads next hold` the next ad stays on screen (overlay() shows it, so a screenshot
// can be made of it) until `ads finish RESULT`.
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "engine/ads.hpp"

namespace qm {

class ScriptedAds final : public AdsClient {
 public:
  explicit ScriptedAds(std::ostream& transcript);

  // Steering, from the script.
  void SetSupported(bool supported) { supported_ = supported; }
  void SetInitSucceeds(bool ok) { initOk_ = ok; }
  void SetState(const std::string& placement, AdPlacementState state);
  // The result of the next ad shown; nullopt holds it open.
  void SetNextResult(std::optional<AdResult> result) { next_ = result; }
  // Ends the ad held open; false when none is.
  bool Finish(AdResult result);

  bool IsSupported() override;
  bool IsInitialized() override;
  void Initialize(std::string_view gameId, bool testMode) override;
  void SetDebugMode(bool on) override;
  void AddListener(AdsListener* listener) override;
  void RemoveListener(AdsListener* listener) override;
  bool IsReady(std::string_view placement) override;
  void Show(std::string_view placement) override;
  void ShowBanner(std::string_view placement) override;
  AdPlacementState GetPlacementState(std::string_view placement) override;
  void Update(double seconds) override;
  const AdOverlay* overlay() const override { return held_ ? &*held_ : nullptr; }
  std::optional<std::string> banner() const override { return banner_; }

  bool initialized() const { return initialized_; }
  bool supported() const { return supported_; }

 private:
  AdPlacementState StateOf(std::string_view placement) const;
  void Queue(std::function<void(AdsListener&)> report) { reports_.push_back(std::move(report)); }

  std::ostream& out_;
  bool supported_ = true;
  bool initOk_ = true;
  bool initialized_ = false;
  bool testMode_ = false;
  std::map<std::string, AdPlacementState, std::less<>> states_;  // unnamed ones are ready
  std::optional<AdResult> next_ = AdResult::Finished;
  std::optional<AdOverlay> held_;
  std::optional<std::string> banner_;
  int shown_ = 0;
  AdsListener* listener_ = nullptr;
  std::deque<std::function<void(AdsListener&)>> reports_;
};

}  // namespace qm
