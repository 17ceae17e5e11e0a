// The shop's pager: nearest page, ties, dragging, and the smooth-step glide.
#include <gtest/gtest.h>

#include "engine/clock.hpp"
#include "engine/console.hpp"
#include "engine/prefs.hpp"
#include "engine/ui.hpp"
#include "game/ui/snap_scrolling.hpp"

namespace qm {
namespace {

struct Pager : ::testing::Test {
  StderrConsole console;
  MemoryPreferenceStore prefs;
  ManualLocalClock clock{LocalDateTime{}};
  Scene scene{SceneServices{&console, &prefs, &clock, nullptr, {}}};
  RectTransform* content = nullptr;
  SnapScrolling* pager = nullptr;

  // Pages laid out at x = 0, 400, 800 inside the content, so the content shows page i at
  // x = -400 i.
  void SetUp() override {
    GameObject& strip = scene.CreateObject("content");
    content = &strip.AddComponent<RectTransform>();
    pager = &strip.AddComponent<SnapScrolling>();
    for (int i = 0; i < 3; ++i) {
      GameObject& page = scene.CreateObject("page", &strip);
      page.AddComponent<RectTransform>().position = {400.0f * static_cast<float>(i), 25};
      pager->pages.push_back(&page);
    }
    scene.RunStarts();
  }
};

TEST_F(Pager, StartTakesTheNegatedPagePositions) {
  ASSERT_EQ(pager->pagesPosition.size(), 3u);
  EXPECT_EQ(pager->pagesPosition[2], (Vec2{-800, -25}));
  EXPECT_EQ(pager->contentRect, content);
}

TEST_F(Pager, GlidesTowardTheNearestPageAlongTheSmoothStep) {
  content->position = {-300, 0};
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(pager->selectedPanID, 1);
  EXPECT_NEAR(content->position.x, -304.86f, 0.01f);
  // A frame of 0.125 s or more lands exactly, and the y is brought to 0.
  content->position = {-620, 37};
  scene.Tick(0.125f);
  EXPECT_EQ(pager->selectedPanID, 2);
  EXPECT_EQ(content->position, (Vec2{-800, 0}));
  scene.Tick(0.5f);
  EXPECT_EQ(content->position, (Vec2{-800, 0}));
}

TEST_F(Pager, TiesGoToTheLowerPageAndDraggingOnlyTracks) {
  content->position = {-200, 12};
  pager->Scrolling(true);
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(pager->selectedPanID, 0);
  EXPECT_EQ(content->position, (Vec2{-200, 12}));  // left where the drag put it
  content->position = {-700, 12};
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(pager->selectedPanID, 2);
  pager->Scrolling(false);
  scene.Tick(0.2f);
  EXPECT_EQ(content->position, (Vec2{-800, 0}));
}

TEST_F(Pager, AStripWithoutPagesStaysPut) {
  pager->pages.clear();
  pager->Start();
  content->position = {-123, 4};
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(content->position, (Vec2{-123, 4}));
}

}  // namespace
}  // namespace qm
