// Two main scenes in one process, each played by its own runner: whatever one scene's
// player does must leave the other exactly as if it ran alone, and destroying one must
// leave the other playing.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "engine/scene.hpp"
#include "engine/ui.hpp"
#include "game/ui/ui_manager.hpp"

namespace qm {
namespace {

// A's script, in two halves: B is destroyed between them.
const std::vector<std::string> kFirstHalfA = {
    "start",
    "tap TapPlay",
    "touch began 4 4",
    "touch moved 4 5",
    "dump gameIsActive path coins",
    "tap OpenCloseShopTapButton",
    "tap OpenCloseShopTapButton",
    "dump gameIsActive panels",
};
const std::vector<std::string> kSecondHalfA = {
    "touch moved 5 5",
    "tap OpenCloseShopTapButton",
    "tap buyHead Head_101",
    "tap OpenCloseShopTapButton",
    "solve",
    "dump currentLevel coins gameIsActive path panels texts",
    "tap TapNextLevel",
    "dump currentLevel coins gameIsActive path panels texts",
};
// B wins twice, shops, goes to the background and reloads while A plays.
const std::vector<std::string> kScriptB = {
    "start",
    "tap TapPlay",
    "solve",
    "tap GetX3",
    "dump coins panels",
    "tap TapNextLevel",
    "solve",
    "tap TapNextLevel",
    "app background",
    "app foreground",
    "tap OpenCloseShopTapButton",
    "reload",
    "tap TapPlay",
    "touch began 4 4",
    "dump currentLevel coins gameIsActive path panels",
};

struct Player {
  std::ostringstream transcript;
  ScenarioRunner runner{transcript};
  void Run(const std::string& line) {
    std::string error;
    ASSERT_TRUE(runner.Execute(line, &error)) << line << ": " << error;
  }
};

std::string Alone(const std::vector<std::vector<std::string>>& scripts) {
  Player p;
  for (const auto& script : scripts)
    for (const auto& line : script) p.Run(line);
  return p.transcript.str();
}

TEST(TwoScenes, EachPlaysAsIfAloneAndOneOutlivesTheOther) {
  const std::string aloneA = Alone({kFirstHalfA, kSecondHalfA});
  const std::string aloneB = Alone({kScriptB});
  ASSERT_NE(aloneA.find("\"currentLevel\":2"), std::string::npos) << "A's script must win a level";
  ASSERT_NE(aloneB.find("\"currentLevel\":3"), std::string::npos) << "B's script must win two levels";

  auto a = std::make_unique<Player>();
  auto b = std::make_unique<Player>();
  // Line by line in turn, so every tap, touch and frame of one comes between the other's.
  for (size_t i = 0; i < std::max(kFirstHalfA.size(), kScriptB.size()); ++i) {
    if (i < kFirstHalfA.size()) a->Run(kFirstHalfA[i]);
    if (i < kScriptB.size()) b->Run(kScriptB[i]);
  }
  EXPECT_EQ(b->transcript.str(), aloneB);

  b.reset();
  for (const auto& line : kSecondHalfA) a->Run(line);
  EXPECT_EQ(a->transcript.str(), aloneA);
}

// Outside every drive a lookup has an answer only while one scene is alive: with two, it
// must find neither rather than whichever was made last.
TEST(TwoScenes, LookupsOutsideADriveNeverPickOneOfTwoScenes) {
  Player a;
  a.Run("start");
  GameManager* gameA = GameManager::instance();
  ASSERT_NE(gameA, nullptr);
  EXPECT_EQ(&gameA->scene(), &a.runner.scene());
  {
    Player b;
    b.Run("start");
    EXPECT_EQ(Scene::Current(), nullptr);
    EXPECT_EQ(GameManager::instance(), nullptr);
    {
      const Scene::Driving driving(b.runner.scene());
      ASSERT_NE(GameManager::instance(), nullptr);
      EXPECT_EQ(&GameManager::instance()->scene(), &b.runner.scene());
      {
        const Scene::Driving nested(a.runner.scene());
        EXPECT_EQ(GameManager::instance(), gameA);
      }
      EXPECT_EQ(&UIManager::instance()->scene(), &b.runner.scene());
      // A control presses into its own scene, whichever is being driven.
      for (Button* button : a.runner.scene().FindAll<Button>())
        if (button->operation == "TapPlay") button->Press();
      EXPECT_TRUE(gameA->gameIsActive);
      EXPECT_FALSE(GameManager::instance()->gameIsActive);
    }
  }
  EXPECT_EQ(GameManager::instance(), gameA);
}

// Completions held back and then released reach the scene whose calls they answer, with
// another scene alive as well.
TEST(TwoScenes, ReleasedCloudCompletionsReachTheirOwnScene) {
  const std::string cloud = R"({"currentLevel":7,"coins":90,"currentHead":"Head_007","purchasedHeads":["Head_007"]})";
  Player a, b;
  for (const std::string& line : std::vector<std::string>{"services hold", "services cloud " + cloud, "start"}) a.Run(line);
  b.Run("start");
  a.Run("services release");  // the sign-in completes: its cloud read is asked for
  a.Run("frames 4");
  a.Run("dump currentLevel coins");
  EXPECT_NE(a.transcript.str().find("console: Logged +"), std::string::npos) << a.transcript.str();
  EXPECT_NE(a.transcript.str().find("state {\"currentLevel\":7,\"coins\":90}"), std::string::npos);
  b.Run("dump currentLevel");
  EXPECT_NE(b.transcript.str().find("state {\"currentLevel\":1}"), std::string::npos);
}

}  // namespace
}  // namespace qm
