// Coins that change in the middle of a level (an ad's reward, a hint or the peek paid for)
// and what they paid for reach the disk when they change: a game ended before the next
// level, by a kill or by a phone closing it, comes back with them, and never with coins
// spent on marks it no longer shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/prefs.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// One launch of the game binary on the folder, replaying script. A script ends with no
// quit and no trip to the background, so nothing is saved on the way out: the folder is
// left as a kill at that moment leaves it.
std::string Launch(const fs::path& dir, const std::string& script) {
  const ScratchDir io("qm_mid_level_io");
  const fs::path in = io.path() / "script", out = io.path() / "out";
  std::ofstream(in) << script;
  const std::string command = std::string(QM_BINARY) + " --headless --script " + in.string() + " --data-dir " +
                              dir.string() + " >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
  return ReadFile(out);
}

nlohmann::json LastState(const std::string& transcript) {
  const auto at = transcript.rfind("\nstate ");
  if (at == std::string::npos) return {};
  const auto end = transcript.find('\n', at + 1);
  return nlohmann::json::parse(transcript.substr(at + 7, end - at - 7));
}

Data Record(std::int32_t level, std::int32_t coins) {
  Data record;
  record.currentLevel = level;
  record.coins = coins;
  record.currentHead = "Head_007";
  record.purchasedHeads = {"Head_007"};
  record.currentLineColor = "LineColor_007";
  record.purchasedLineColors = {"LineColor_007"};
  record.currentBackground = "BG_000";
  record.purchasedBackgrounds = {"BG_000"};
  return record;
}

struct MidLevelCase {
  const char* name;
  std::int32_t level;
  const char* actions;
  std::int32_t coinsAfter;
  std::int32_t hintCell;  // the hint marks shown again at the next launch
  bool peekShown;         // the progress bar uncovered again at the next launch
};

TEST(MidLevelSaves, CoinsAndWhatTheyBoughtOutliveAKill) {
  const MidLevelCase cases[] = {
      {"rewarded video", 3, "wait 10\ntap TapRewardedAds\nframes 2\n", 140, 0, false},
      {"one hint", 3, "tap TapHint\n", 75, 3, false},
      {"two hints", 3, "tap TapHint\ntap TapHint\n", 50, 6, false},
      {"peek and a hint", 12, "tap OpenLevelProgress\ntap TapHint\n", 40, 3, true},
  };
  for (const MidLevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir("qm_mid_level");
    ASSERT_TRUE(OpenFilePreferenceStore(dir.path())
                    ->SetString(SaveLoadManager::SAVE_NAME, SaveLoadManager::ToJsonText(Record(c.level, 100))));
    Launch(dir.path(), std::string("tap TapPlay\n") + c.actions);
    const auto text = OpenFilePreferenceStoreReadOnly(dir.path())->GetString(SaveLoadManager::SAVE_NAME);
    ASSERT_TRUE(text);
    const auto stored = SaveLoadManager::ParseJsonText(*text);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->currentLevel, c.level);
    EXPECT_EQ(stored->coins, c.coinsAfter);

    const nlohmann::json state =
        LastState(Launch(dir.path(), "tap TapPlay\ndump currentLevel coins currentHintCell panels\n"));
    EXPECT_EQ(state["currentLevel"], c.level);
    EXPECT_EQ(state["coins"], c.coinsAfter);
    EXPECT_EQ(state["currentHintCell"], c.hintCell);
    EXPECT_EQ(state["panels"]["levelProgressButton"], c.level > 10 && !c.peekShown);
  }
}

// What was paid for is that level start's: the next level, the same level started again
// from the start menu, and level 1 after a reset begin with no marks and a covered bar,
// at once and at the next launch.
TEST(MidLevelSaves, PaidAidsStayWithTheirLevelStart) {
  const ScratchDir dir("qm_mid_level");
  ASSERT_TRUE(OpenFilePreferenceStore(dir.path())
                  ->SetString(SaveLoadManager::SAVE_NAME, SaveLoadManager::ToJsonText(Record(12, 200))));
  const nlohmann::json next = LastState(Launch(dir.path(),
                                               "tap TapPlay\ntap OpenLevelProgress\ntap TapHint\nsolve\n"
                                               "tap TapNextLevel\ndump currentLevel currentHintCell panels\n"));
  EXPECT_EQ(next["currentLevel"], 13);
  EXPECT_EQ(next["currentHintCell"], 0);
  EXPECT_EQ(next["panels"]["levelProgressButton"], true);

  const ScratchDir again("qm_mid_level");
  ASSERT_TRUE(OpenFilePreferenceStore(again.path())
                  ->SetString(SaveLoadManager::SAVE_NAME, SaveLoadManager::ToJsonText(Record(12, 200))));
  const nlohmann::json replayed = LastState(Launch(again.path(),
                                                   "tap TapPlay\ntap OpenLevelProgress\ntap TapHint\n"
                                                   "tap TapToHomeMenu\ntap TapPlay\ndump currentHintCell panels\n"));
  EXPECT_EQ(replayed["currentHintCell"], 0);
  EXPECT_EQ(replayed["panels"]["levelProgressButton"], true);
  const nlohmann::json relaunched = LastState(Launch(again.path(), "tap TapPlay\ndump coins currentHintCell panels\n"));
  EXPECT_EQ(relaunched["coins"], 140);
  EXPECT_EQ(relaunched["currentHintCell"], 0);
  EXPECT_EQ(relaunched["panels"]["levelProgressButton"], true);

  const ScratchDir reset("qm_mid_level");
  ASSERT_TRUE(OpenFilePreferenceStore(reset.path())
                  ->SetString(SaveLoadManager::SAVE_NAME, SaveLoadManager::ToJsonText(Record(1, 200))));
  Launch(reset.path(), "tap TapPlay\ntap TapHint\ntap TapToHomeMenu\ntap OpenResetConfirm\ntap Reset\n");
  const nlohmann::json after = LastState(Launch(reset.path(), "tap TapPlay\ndump currentLevel coins currentHintCell\n"));
  EXPECT_EQ(after["currentLevel"], 1);
  EXPECT_EQ(after["coins"], 0);
  EXPECT_EQ(after["currentHintCell"], 0);
}

}  // namespace
}  // namespace qm
