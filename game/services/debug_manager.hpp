#pragma once
// DebugManager keeps the on-screen debug log: one stamped text line per message under
// the log container, kept for the life of the scene, shown or hidden as one panel.
#include <string>

#include "game/core/singleton.hpp"

namespace qm {

class DebugManager final : public Singleton<DebugManager> {
 public:
  GameObject* log = nullptr;
  GameObject* logMessage = nullptr;
  GameObject* DebugPanel = nullptr;

  void Start() override { debugActive = true; }
  // Adds "dd/HH/mm/ss: " and text as the newest line; dropped before the start step.
  void addLog(const std::string& text);
  // The debug panel's own control: shows the log if hidden, hides it if shown.
  void OnOffDebugPanel();

 private:
  bool debugActive = false;
};

}  // namespace qm
