// The managers of the level loop inside the real main scene: the catalogue, the field
// grid, the wallet, the board's placement rules and the touch handling's corner cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "app/scenario_runner.hpp"
#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/scene.hpp"
#include "engine/ui.hpp"
#include "game/services/debug_manager.hpp"
#include "game/ui/shop_manager.hpp"
#include "game/ui/ui_manager.hpp"
#include "tests/support/running_game.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

struct Game : testing_support::RunningGame {
  std::vector<Vec2>& path() { return InputManager::instance()->path; }
};

std::vector<std::int32_t> Reversed(std::vector<std::int32_t> v) { return {v.rbegin(), v.rend()}; }

TEST_F(Game, CatalogueHoldsTheAuthoredLevelsThenTheirReversals) {
  const auto& c = levels().catalogue();
  ASSERT_EQ(c.size(), 1102u);
  EXPECT_TRUE(c[0].empty());
  EXPECT_EQ(c[1], (std::vector<std::int32_t>{48, 59, 60, 61, 50}));
  EXPECT_EQ(c[551], (std::vector<std::int32_t>{50, 61, 60, 59, 48}));
  for (int n = 1; n <= 550; ++n) ASSERT_EQ(c[static_cast<size_t>(550 + n)], Reversed(c[static_cast<size_t>(n)])) << n;
  EXPECT_EQ(c[1101], c[1]);
  // Rebuilding gives the same catalogue.
  const auto before = c;
  levels().Init();
  EXPECT_EQ(levels().catalogue(), before);
  // Level numbers past the catalogue play it again from its start; nothing reads outside.
  EXPECT_EQ(&levels().EntryForLevel(1102), &c[1]);
  EXPECT_EQ(&levels().EntryForLevel(1102 + 550), &c[551]);
  EXPECT_EQ(&levels().EntryForLevel(2 * 1101), &c[1101]);
  EXPECT_EQ(&levels().EntryForLevel(0), &c[1]);
  EXPECT_EQ(&levels().EntryForLevel(INT_MIN), &c[1]);
  EXPECT_EQ(&levels().EntryForLevel(INT_MAX), &c[static_cast<size_t>((INT_MAX - 1LL) % 1101 + 1)]);
}

TEST_F(Game, FieldOfLevelOne) {
  Run("tap TapPlay");
  EXPECT_THAT(Take(), ::testing::EndsWith("console: 4 6 4 5\n"));
  LevelManager& l = levels();
  EXPECT_EQ(l.cellsForFilling, 5);
  EXPECT_EQ((std::vector<int>{l.minC, l.maxC, l.minR, l.maxR}), (std::vector<int>{4, 6, 4, 5}));
  EXPECT_EQ(l.field[4][4].type, 2);
  EXPECT_EQ(l.field[5][5].type, 1);
  EXPECT_EQ(l.field[5][4].type, 0);
  for (int c = 0; c < 11; ++c)
    for (int r = 0; r < 11; ++r) ASSERT_EQ(l.field[c][r].position, (Vec2{float(c), float(r)}));
  EXPECT_EQ(path(), (std::vector<Vec2>{{4, 4}}));
  EXPECT_EQ(l.GetPath(), (std::vector<Vec2>{{4, 4}, {4, 5}, {5, 5}, {6, 5}, {6, 4}}));
  EXPECT_EQ(&l.GetPath(), &l.GetPath());

  // Another level's field and solution, leaving the player's path alone.
  l.GetLevel(551);
  EXPECT_EQ(l.GetPath().front(), (Vec2{6, 4}));
  EXPECT_EQ(l.cellsForFilling, 5);
  EXPECT_EQ(l.field[6][4].type, 2);
  EXPECT_EQ(path(), (std::vector<Vec2>{{4, 4}}));
  game().currentLevel = 551;
  path().clear();
  l.GetLevel();
  EXPECT_EQ(path(), (std::vector<Vec2>{{6, 4}}));
}

TEST_F(Game, WalletRules) {
  GameManager& g = game();
  g.gameIsActive = true;
  g.AddCoins(40);
  EXPECT_EQ(g.coins, 40);
  EXPECT_EQ(UIManager::instance()->k, 1);
  g.gameIsActive = false;  // the win panel
  g.AddCoins(40);
  EXPECT_EQ(g.coins, 40);
  EXPECT_EQ(UIManager::instance()->k, 3);
  EXPECT_EQ(UIManager::instance()->addCoinsText->text, "+90");
  g.AddHint();
  EXPECT_EQ(g.coins, 90);
  EXPECT_EQ(g.hintCount, 3);
  EXPECT_EQ(UIManager::instance()->coinsText->text, "90");
  // Sums stop at the largest balance instead of wrapping round.
  g.coins = INT_MAX - 10;
  g.AddHint();
  EXPECT_EQ(g.coins, INT_MAX);
  g.gameIsActive = true;
  g.AddCoins(40);
  EXPECT_EQ(g.coins, INT_MAX);
  EXPECT_EQ(SaturatingAdd(INT_MIN, -1), INT_MIN);
  EXPECT_EQ(g.getCostHead("Head_999"), INT_MAX);
  EXPECT_EQ(g.getCostLineColor(""), INT_MAX);
  EXPECT_EQ(g.getCostBackground("BG_123"), INT_MAX);
}

// Each case starts from a wallet far from the largest balance, so a reward that is off by
// any amount shows; the figures are the game's, not read back from its settings.
TEST_F(Game, WinRewardIs30OrThreeTimesThatAfterAVideoAndAVideoInPlayPays40) {
  struct Case {
    const char* what;
    bool videoOnWinPanel;
    std::int32_t paid;
    const char* shown;
  };
  const Case cases[] = {{"no video", false, 30, "+30"}, {"a video on the win panel", true, 90, "+90"}};
  GameManager& g = game();
  Run("tap TapPlay");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.coins = 100;
    Run("solve");
    ASSERT_FALSE(g.gameIsActive) << "on the win panel";
    if (c.videoOnWinPanel) g.AddCoins(g.addCoinsAdInLevel);
    EXPECT_EQ(g.coins, 100) << "nothing is paid before the player goes on";
    EXPECT_EQ(ui().addCoinsText->text, c.shown);
    Run("tap TapNextLevel");
    EXPECT_EQ(g.coins, 100 + c.paid);
    EXPECT_EQ(ui().coinsText->text, std::to_string(100 + c.paid));
  }
  // A rewarded video finished while a level is in play pays at once.
  ASSERT_TRUE(g.gameIsActive);
  g.AddCoins(g.addCoinsAdInLevel);
  EXPECT_EQ(g.coins, 100 + 90 + 40);
}

TEST_F(Game, NextLevelPaysTheRewardTimesKWithoutOverflow) {
  Run("tap TapPlay");
  Run("solve");
  GameManager& g = game();
  EXPECT_EQ(g.currentLevel, 2);
  g.coins = INT_MAX - 5;
  g.AddCoins(40);  // rewarded video on the win panel: k becomes 3
  Run("tap TapNextLevel");
  EXPECT_EQ(g.coins, INT_MAX);
  EXPECT_TRUE(g.gameIsActive);
}

TEST_F(Game, WinIsExactlyFullCoverage) {
  Run("tap TapPlay");
  const auto solution = levels().GetPath();
  for (size_t n = 1; n <= solution.size(); ++n) {
    path().assign(solution.begin(), solution.begin() + static_cast<long>(n));
    EXPECT_EQ(game().Win(), n == solution.size()) << n;
  }
}

TEST_F(Game, BoardPlacementFollowsTheGrid) {
  LevelManager& l = levels();
  ViewManager& v = view();
  // A field with columns 2 to 7: an even number of columns shifts the camera half a cell.
  LevelMap map{};
  map[1][2] = 2;
  map[8][7] = 1;
  l.FillField(map);
  v.GeneratedViewField();
  v.CameraMoveCentre();
  EXPECT_EQ(runner.scene().mainCamera()->gameObject().position, (Vec3{-0.5f, 12, -7}));
  Run("frames 1");
  ASSERT_EQ(v.field_cells->childCount(), 2);
  const GameObject* first = v.field_cells->GetChild(0);
  const GameObject* second = v.field_cells->GetChild(1);
  EXPECT_EQ(first->position, (Vec3{-3, -0.2f, -4}));
  EXPECT_EQ(second->position, (Vec3{2, -0.2f, 3}));
  EXPECT_EQ(second->GetComponent<CellPosition>()->position, (Vec2{7, 8}));
  EXPECT_EQ(second->tag, "Cell");
  ASSERT_EQ(v.startDots->childCount(), 1);
  EXPECT_EQ(v.startDots->GetChild(0)->position, (Vec3{-3, 0.35f, -4}));
  map[8][7] = 0;
  map[8][6] = 1;
  l.FillField(map);
  v.CameraMoveCentre();
  EXPECT_EQ(runner.scene().mainCamera()->gameObject().position, (Vec3{0, 12, -7}));

  // Segments stand on the cell they enter, 0.15 back towards the one they leave.
  path() = {{3, 4}, {4, 4}, {4, 5}, {4, 4}};
  v.ReDrawPaths();
  Run("frames 1");
  ASSERT_EQ(v.field_dots->childCount(), 3);
  EXPECT_EQ(v.field_dots->GetChild(0)->position, (Vec3{-1.15f, 0.35f, -1}));
  EXPECT_EQ(v.field_dots->GetChild(0)->rotationY, 0);
  EXPECT_EQ(v.field_dots->GetChild(1)->position, (Vec3{-1, 0.35f, -0.15f}));
  EXPECT_EQ(v.field_dots->GetChild(1)->rotationY, -90);
  EXPECT_EQ(v.field_dots->GetChild(2)->position, (Vec3{-1, 0.35f, -0.85f}));
  EXPECT_EQ(v.field_dots->GetChild(2)->rotationY, 90);
  EXPECT_EQ(v.head->position, (Vec3{-1, 0.42f, -1}));

  // Hint marks stand 0.4 back towards the earlier square and stay until the next board.
  v.DrawHint({2, 2}, {2, 1});
  Run("frames 1");
  ASSERT_EQ(v.field_hints->childCount(), 1);
  EXPECT_EQ(v.field_hints->GetChild(0)->position, (Vec3{-3, 0.35f, -3.6f}));
  EXPECT_EQ(v.field_hints->GetChild(0)->rotationY, 90);
  v.GeneratedViewField();
  Run("frames 1");
  EXPECT_EQ(v.field_hints->childCount(), 0);

  // A head with a record takes its scale and offset.
  game().currentHead = "Head_101";
  v.heads["Head_101"] = Head{1.1f, 1.1f, -0.023f, 0.005f};
  path() = {{5, 5}};
  v.setHead();
  v.ReDrawPaths();
  EXPECT_EQ(v.head->localScale, (Vec3{1.1f, 1.1f, 1}));
  EXPECT_EQ(v.head->position, (Vec3{-0.023f, 0.42f, 0.005f}));
  // An empty path leaves the head where it is.
  path().clear();
  v.ReDrawPaths();
  EXPECT_EQ(v.head->position, (Vec3{-0.023f, 0.42f, 0.005f}));
}

TEST_F(Game, TouchRayStopsAtTheFirstColliderAndOnlyCellsCount) {
  Run("tap TapPlay");
  Run("tap TapV1");  // not on the in-level screen
  EXPECT_THAT(Take(), ::testing::EndsWith("console: 4 6 4 5\ntap: TapV1 is not shown\n"));
  ViewManager& v = view();
  v.viewFingerPanel = true;
  // A wall above (4,5): the ray hits it first, so the line does not grow and the finger
  // view does not follow.
  Scene& scene = runner.scene();
  const Camera& camera = *scene.mainCamera();
  const Ray ray = camera.ScreenPointToRay(*camera.WorldToScreenPoint({-1, -0.2f, 0}));
  GameObject& wall = scene.CreateObject("wall");
  wall.tag = "Wall";
  wall.position = ray.origin + ray.direction * 5;
  wall.AddComponent<BoxCollider>().size = {1, 0.2f, 1};
  const Vec3 before = v.finger->position;
  Run("touch began 4 5");
  EXPECT_EQ(path().size(), 1u);
  EXPECT_EQ(v.finger->position, before);
  EXPECT_TRUE(v.fingerCamera->activeSelf());  // shown on the touch's beginning all the same
  EXPECT_TRUE(v.fingerPanel->activeSelf());
  EXPECT_FALSE(v.underFinger->activeSelf());
  scene.Destroy(wall);
  Run("touch moved 4 5");
  EXPECT_EQ(path().size(), 2u);
  EXPECT_NE(v.finger->position, before);
  EXPECT_EQ(v.fingerPanel->position.z, v.finger->position.z + 2.5f);
  Run("touch canceled 4 5");
  EXPECT_TRUE(v.fingerCamera->activeSelf());  // a cancelled touch leaves them as they are
  Run("touch ended 4 5");
  EXPECT_FALSE(v.fingerCamera->activeSelf());
  EXPECT_FALSE(v.fingerPanel->activeSelf());
  // With both switches off the finger view is never touched.
  v.viewFingerPanel = false;
  v.fingerCamera->SetActive(true);
  Run("touch ended 4 5");
  EXPECT_TRUE(v.fingerCamera->activeSelf());
}

TEST_F(Game, ShopOpenStopsTheLine) {
  Run("tap TapPlay");
  game().gameInMenu = true;
  Run("touch began 4 5");
  EXPECT_EQ(path().size(), 1u);
  game().gameInMenu = false;
  Run("touch began 4 5");
  EXPECT_EQ(path().size(), 2u);
}

// An item with no price (BG_000, which every player is given) is never sold, not even to
// a wallet as full as the not-for-sale marker, and its price part offers nothing.
TEST_F(Game, AnItemWithNoPriceIsNeitherSoldNorOffered) {
  game().coins = INT32_MAX;
  game().purchasedBackgrounds.clear();
  Run("tap OpenCloseShopTapButton");
  Run("tap TapBackgroundsButton");
  GameObject* item = runner.scene().FindShown("BG_000");
  ASSERT_NE(item, nullptr);
  const GameObject& price = *item->GetChild(2);
  ASSERT_TRUE(price.activeInHierarchy());
  EXPECT_FALSE(price.GetComponent<Button>()->interactable);
  const std::string caption = price.GetChild(0)->GetChild(0)->GetComponent<Text>()->text;
  EXPECT_EQ(caption.find_first_of("0123456789"), std::string::npos) << caption;
  EXPECT_NE(caption, "Free");
  Take();
  ShopManager::instance()->buyBackground(*item);
  EXPECT_EQ(game().coins, INT32_MAX);
  EXPECT_TRUE(game().purchasedBackgrounds.empty());
  Run("frames 1");
  EXPECT_THAT(Take(), ::testing::HasSubstr("not enough coins"));
}

TEST_F(Game, ReloadBuildsFreshManagers) {
  Run("tap TapPlay");
  Run("solve");
  Run("tap TapNextLevel");
  Run("tap TapToHomeMenu");
  Run("tap LoadScene");
  EXPECT_EQ(Take().find("not shown"), std::string::npos);
  GameManager* after = GameManager::instance();
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->gameIsActive);
  EXPECT_EQ(after->currentLevel, 2);  // Next saved the win
  EXPECT_EQ(view().field_cells->childCount(), 5);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST_F(Game, DebugLogStampsLinesKeepsThemAndDropsThoseBeforeItsStart) {
  DebugManager& debug = *DebugManager::instance();
  const int before = debug.log->childCount();
  Run("clock 2025-05-03T07:08:09");  // before the start: no notification falls due
  debug.addLog("first");
  debug.addLog("");
  Run("frames 1");
  EXPECT_EQ(Take(), "debug: 03/07/08/09: first\ndebug: 03/07/08/09: \n");
  ASSERT_EQ(debug.log->childCount(), before + 2);
  EXPECT_EQ(debug.log->GetChild(before)->GetComponent<Text>()->text, "03/07/08/09: first");
  // Hiding and showing the panel twice leaves every line in place.
  for (int i = 0; i < 4; ++i) Run("tap OnOffDebugPanel");
  EXPECT_FALSE(debug.DebugPanel->activeSelf());
  EXPECT_EQ(debug.log->childCount(), before + 2);

  // A debug log whose start step has not run drops what it is given.
  GameObject& fresh = runner.scene().CreateObject("another log");
  DebugManager& unstarted = fresh.AddComponent<DebugManager>();
  unstarted.log = debug.log;
  unstarted.logMessage = debug.logMessage;
  unstarted.addLog("lost");
  EXPECT_EQ(debug.log->childCount(), before + 2);
  EXPECT_EQ(Take(), "");
}

}  // namespace
}  // namespace qm
