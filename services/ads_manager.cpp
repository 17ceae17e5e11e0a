#include "services/ads_manager.hpp"

#include "services/analytics_manager.hpp"
#include "services/debug_manager.hpp"
#include "ui/ui_manager.hpp"

namespace qm {

void AdsManager::ShowRewardedVideo() {
  // With no advertising client the rewarded placement is never ready.
  DebugManager::instance()->addLog("RewardedVideo not ready");
  AnalyticsManager::instance()->AddEvent("rewardedVideo_not_ready");
  UIManager& ui = *UIManager::instance();
  ui.scene().StartRoutine(ui, ui.PanelErrorRoutine("ads not ready"));
}

}  // namespace qm
