/*
 * Carries the game's ad requests to the scene's advertising client and handles the reports that
 * come back. The client is looked up on each use and may be absent, so the methods test for it
 * before calling it. Interstitials and rewarded videos share one cadence, a level count and a
 * time, which CheckAds reads and ResetAdsCount restarts. Showing a rewarded video pays nothing by
 * itself: coins are added only when the finish report arrives, which needs the listener registered
 * in Start and the per-frame Update.
 */
#include "game/services/ads_manager.hpp"

#include "game/core/game_manager.hpp"
#include "engine/console.hpp"
#include "game/services/analytics_manager.hpp"
#include "game/services/debug_manager.hpp"
#include "game/ui/ui_manager.hpp"

namespace qm {
namespace {

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// Lines sent before the debug manager's own Start has run are dropped there, so the first ones
// from this class may not appear.
void DebugLog(const std::string& text) {
  if (DebugManager* debug = DebugManager::instance()) debug->addLog(text);
}

void Event(const char* name) {
  if (AnalyticsManager* analytics = AnalyticsManager::instance()) analytics->AddEvent(name);
}

}  // namespace

// Uses the pointer kept by Start, not client(), so the removal goes to the very object that was
// registered.
AdsManager::~AdsManager() {
  // The client outlives the scene; it must not report to a manager that is gone.
  if (listenedTo_) listenedTo_->RemoveListener(this);
}

AdsClient* AdsManager::client() const { return scene().ads(); }

void AdsManager::Start() {
  if (AdsClient* ads = client()) ads->SetDebugMode(true);
  ShowPlacementState();
  InitAd("Start");
  DebugLog("AddListener");
  if (AdsClient* ads = client()) {
    ads->AddListener(this);
    listenedTo_ = ads;
  }
  dateTimeAds = scene().clock().Now();
}

void AdsManager::Update() {
  if (AdsClient* ads = client()) ads->Update(scene().deltaTime());
}

void AdsManager::InitAd(const std::string& textInit) {
  AdsClient* ads = client();
  // This test lets Start and each return to the app call in freely: once the client is
  // initialised, further calls do nothing.
  if (!ads || !ads->IsSupported() || ads->IsInitialized()) return;
  scene().console().Log("init ads " + textInit);
  DebugLog("init ads " + textInit);
  ads->Initialize(gameId, testMode);
  DebugLog(std::string("isInitialized ") + TrueFalse(ads->IsInitialized()) + " gameId " + gameId);
}

// Below level 10 no interstitial is due. From level 10 it takes 5 counted levels and 60 seconds
// since the last reset; from level 100, 120 seconds alone are enough. The first rule still holds
// at the higher levels: at level 100, 90 seconds after a reset, a count of 5 is due but a count of
// 2 waits for the 120.
void AdsManager::CheckAds() {
  const std::int32_t level = GameManager::instance()->currentLevel;
  const std::int32_t without = numberOfLevelsWithoutAds;
  const LocalDateTime now = scene().clock().Now();
  const LocalDateTime afterMinute = AddSeconds(dateTimeAds, 60);
  scene().console().Log("ads cl " + std::to_string(level) + " lwa " + std::to_string(without) + " " +
                        FormatLocalDateTime(now) + " " + FormatLocalDateTime(afterMinute));
  const bool due = (level >= 100 && now >= AddSeconds(dateTimeAds, 120)) ||
                   (level >= 10 && without >= 5 && now >= afterMinute);
  if (!due) return;
  ShowVideo();
  // Whether or not one was ready: a player who was due an ad is not asked again at once.
  ResetAdsCount();
}

// Leaves the cadence alone; CheckAds restarts it after the call.
void AdsManager::ShowVideo() {
  scene().console().Log("show ads video");
  AdsClient* ads = client();
  if (ads && ads->IsReady(placementVideoId)) {
    Event("video_show");
    scene().console().Log("video_show");
    ads->Show(placementVideoId);
  } else {
    scene().console().Log("video_not_ready");
    Event("video_not_ready");
  }
}

void AdsManager::ResetAdsCount() {
  numberOfLevelsWithoutAds = 0;
  dateTimeAds = scene().clock().Now();
}

void AdsManager::ShowRewardedVideo() {
  AdsClient* ads = client();
  if (ads && ads->IsReady(placementRewardedVideoId)) {
    Event("rewardedVideo_show");
    DebugLog("RewardedVideo show");
    ads->Show(placementRewardedVideoId);
    // Restarted only when a video was shown, so a request that found none ready does not put off
    // the next interstitial.
    ResetAdsCount();
  } else {
    DebugLog("RewardedVideo not ready");
    Event("rewardedVideo_not_ready");
    if (UIManager* ui = UIManager::instance()) ui->ShowPanelError("ads not ready");
  }
}

void AdsManager::ShowPlacementState() {
  AdsClient* ads = client();
  auto state = [&](const std::string& placement) {
    // With no client, each placement is reported as NotAvailable.
    return std::string(AdPlacementStateName(ads ? ads->GetPlacementState(placement) : AdPlacementState::NotAvailable));
  };
  DebugLog(std::string("isInitialized: ") + TrueFalse(ads && ads->IsInitialized()));
  DebugLog(std::string("isSupported: ") + TrueFalse(ads && ads->IsSupported()));
  DebugLog("placementBannerId: " + state(placementBannerId));
  DebugLog("placementRewardedVideoId: " + state(placementRewardedVideoId));
  DebugLog("placementVideoId: " + state(placementVideoId));
}

Routine AdsManager::ShowBannerWhenReady() {
  for (;;) {
    // Looked up again on every round, so a client that appears later is still found.
    AdsClient* ads = client();
    if (ads && ads->IsReady(placementBannerId)) {
      DebugLog("ShowBannerWhenReady");
      ads->ShowBanner(placementBannerId);
      co_return;
    }
    co_await WaitForSeconds{0.5};
  }
}

// Skips both the readiness test and the cadence, and does not restart the wait.
void AdsManager::ShowVideoDebug() {
  if (AdsClient* ads = client()) ads->Show(placementVideoId);
}

void AdsManager::OnApplicationFocus(bool focused) {
  if (focused) Returned("focus", "focus regained");
}

void AdsManager::OnApplicationPause(bool paused) {
  if (!paused) Returned("pause", "return from background");
}

// The two labelled lines bracket the attempt, showing the client's state before and after it;
// reason reaches the logs only if InitAd goes ahead.
void AdsManager::Returned(const char* tag, const std::string& reason) {
  const std::string label = std::string("Ads ") + tag + " ad.init ";
  AdsClient* ads = client();
  DebugLog("=>" + label + TrueFalse(ads && ads->IsInitialized()));
  if (!ads || !ads->IsInitialized()) InitAd(reason);
  ShowPlacementState();
  DebugLog("<=" + label + TrueFalse(ads && ads->IsInitialized()));
}

void AdsManager::OnAdsReady(std::string_view placement) { DebugLog("On Vantor Ads Ready " + std::string(placement)); }

void AdsManager::OnAdsDidError(std::string_view message) {
  DebugLog("On Vantor Ads Did Error " + std::string(message));
}

void AdsManager::OnAdsDidStart(std::string_view placement) {
  DebugLog("On Vantor Ads Did Start " + std::string(placement));
}

void AdsManager::OnAdsDidFinish(std::string_view placement, AdResult result) {
  switch (result) {
    case AdResult::Failed:
      scene().console().Warning("The ad did not finish due to an error.");
      DebugLog("On Vantor Ads Did Finish error");
      return;
    case AdResult::Skipped: {
      const std::string line = std::string(placement) + " Skipped";
      scene().console().Warning(line);
      DebugLog(line);
      return;
    }
    case AdResult::Finished: {
      const std::string line = std::string(placement) + " Finished";
      scene().console().Warning(line);
      DebugLog(line);
      // Interstitials finish through this report too; without the placement test, each one watched
      // to the end would also pay coins.
      if (placement == placementRewardedVideoId)
        if (GameManager* game = GameManager::instance()) game->AddCoins(game->addCoinsAdInLevel);
      return;
    }
  }
}

}  // namespace qm
