// A fixture on the whole game as the scenario runner plays it: the main scene started,
// and the transcript of the start-up taken, so a test sees only what it causes.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm::testing_support {

struct RunningGame : ::testing::Test {
  std::ostringstream transcript;
  ScenarioRunner runner{transcript};

  void SetUp() override {
    Run("start");
    // The start-up sign-in and its cloud read complete over the first frames.
    Run("frames 4");
    Take();
  }
  void Run(const std::string& line) {
    std::string error;
    ASSERT_TRUE(runner.Execute(line, &error)) << line << ": " << error;
  }
  // The transcript since the last Take.
  std::string Take() {
    std::string s = transcript.str();
    transcript.str("");
    return s;
  }
  GameManager& game() { return *GameManager::instance(); }
  LevelManager& levels() { return *LevelManager::instance(); }
  ViewManager& view() { return *ViewManager::instance(); }
  UIManager& ui() { return *UIManager::instance(); }
};

}  // namespace qm::testing_support
