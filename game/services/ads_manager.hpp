#pragma once
// AdsManager drives the advertising client: it starts the client when the scene starts
// and again when the app comes back while it is still not started, decides at every
// next-level tap whether an interstitial is due, plays a rewarded video when the player
// asks for one, and turns one watched to the end into coins (docs/ads.md).
//
// The cadence (numberOfLevelsWithoutAds, dateTimeAds) lives in memory only: every launch
// starts again from 0 and the start time, so no interstitial can come in the first minute.
#include <cstdint>
#include <string>

#include "game/core/singleton.hpp"
#include "engine/ads.hpp"
#include "engine/clock.hpp"
#include "engine/routine.hpp"

namespace qm {

class AdsManager final : public Singleton<AdsManager>, public AdsListener {
 public:
  // The settings that feed the client's start, and what they default to.
  static constexpr const char* kGameIdSetting = "ads.gameId";
  static constexpr const char* kDefaultGameId = "quillmarch-desktop";
  static constexpr const char* kTestModeSetting = "ads.testMode";

  // gameId identifies the app to the advertising network; it comes from the settings and
  // the scene cannot change it afterwards.
  explicit AdsManager(std::string gameId) : gameId(std::move(gameId)) {}
  ~AdsManager() override;

  const std::string gameId;
  bool testMode = true;
  std::string placementBannerId = "banner";
  std::string placementRewardedVideoId = "rewardedVideo";
  std::string placementVideoId = "video";
  std::int32_t numberOfLevelsWithoutAds = 0;
  LocalDateTime dateTimeAds;

  // Sets the client up (debug mode, initialisation, listener) and starts the cadence's
  // clock at the start, so no interstitial comes in the first minute.
  void Start() override;
  // Hands the client the frame, so its reports arrive here on the main thread.
  void Update() override;
  // Regaining focus and returning from the background initialise a client that is not
  // initialised yet (a start with no network, say).
  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;

  // Initialises the client unless it is unsupported or already initialised; textInit
  // says why, in the logs.
  void InitAd(const std::string& textInit);
  // The interstitial cadence, asked at every next-level tap (already counted in
  // numberOfLevelsWithoutAds).
  void CheckAds();
  // The interstitial if it is ready; if not, only the video_not_ready event.
  void ShowVideo();
  // Restarts the cadence: no level counted, the wait from now.
  void ResetAdsCount();
  // A rewarded video if one is ready (it restarts the cadence); otherwise "ads not
  // ready" on the error panel. What it pays is decided when it finishes.
  void ShowRewardedVideo();
  // Writes the client's state and each placement's to the debug log.
  void ShowPlacementState();
  // Waits for the banner placement, every half second without end, and shows it. Nothing
  // starts it: the game shows no banner, but a scene may.
  Routine ShowBannerWhenReady();
  // For controls wired in the scene by hand when trying the client out.
  void ShowVideoDebug();
  void InitAdsDebug() { InitAd("debug"); }

  // The client's reports, on the main thread. A rewarded video watched to the end pays:
  // on the win panel by tripling the reward, during a level 40 coins at once.
  void OnAdsReady(std::string_view placement) override;
  void OnAdsDidError(std::string_view message) override;
  void OnAdsDidStart(std::string_view placement) override;
  void OnAdsDidFinish(std::string_view placement, AdResult result) override;

 private:
  AdsClient* client() const;
  void Returned(const char* tag, const std::string& reason);
  AdsClient* listenedTo_ = nullptr;  // where this manager is registered, to leave it
};

}  // namespace qm
