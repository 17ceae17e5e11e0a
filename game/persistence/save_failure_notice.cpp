/*
 * Compares each save's result with the previous state and shows a message only when it changes.
 */
#include "game/persistence/save_failure_notice.hpp"

#include "game/ui/ui_manager.hpp"

namespace qm {

void SaveFailureNotice::Saved(bool kept) {
  if (kept == !failing_) return;
  failing_ = !kept;
  if (UIManager* ui = UIManager::instance()) ui->ShowPanelError(kept ? kSavedAgainText : kFailedText);
}

}  // namespace qm
