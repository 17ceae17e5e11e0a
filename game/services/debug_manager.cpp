/*
 * Turns each message into one stamped line, shown as a fresh copy of logMessage under log and
 * repeated in the scene's trace.
 */
#include "game/services/debug_manager.hpp"

#include <cstdio>

#include "engine/clock.hpp"
#include "engine/ui.hpp"

namespace qm {

void DebugManager::addLog(const std::string& text) {
  if (!debugActive) return;
  const LocalDateTime now = scene().clock().Now();
  // Two-digit fields take 13 characters plus the terminator, as in "05/14/03/09: ".
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d/%02d: ", now.day, now.hour, now.minute, now.second);
  const std::string line = stamp + text;
  GameObject& copy = scene().Instantiate(*logMessage, {0, 0, 0}, log);
  if (auto* label = copy.GetComponent<Text>()) label->text = line;
  scene().Trace("debug", line);
}

void DebugManager::OnOffDebugPanel() { DebugPanel->SetActive(!DebugPanel->activeSelf()); }

}  // namespace qm
