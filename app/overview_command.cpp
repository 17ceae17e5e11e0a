/*
 * Checks the options for the all-levels sheet, then loads that scene without a window and aims its
 * camera for a picture. CheckOverview belongs first, since the constructor uses the level count as
 * given. PictureSize then settles the dimensions, and FrameFor or FrameBand must run before
 * NumbersShow, whose answer depends on the current zoom.
 */
#include "app/overview_command.hpp"

#include <algorithm>
#include <cmath>

#include "engine/ui.hpp"

namespace qm {
namespace {

constexpr float kPicturePixelsPerUnit = 12;  // a cell 12 pixels wide: every level readable
constexpr int kLargestPicture = 16384;

}  // namespace

std::string CheckOverview(const OverviewCommand& command) {
  if (command.outGiven) {
    const std::string& out = command.out;
    // The length test refuses a bare ".png", which has no name before the ending; mixed case such
    // as "a.Png" is refused too.
    const bool png = out.size() > 4 && (out.ends_with(".png") || out.ends_with(".PNG"));
    if (!png) return "--out wants a file name ending in .png, got \"" + out + "\"";
  }
  if (command.levels >= 2 && command.levels <= AllLevels::kMaxLevels) return "";
  return "--levels wants 2 to " + std::to_string(AllLevels::kMaxLevels) +
         " (the sheet shows levels 1 to LEVELS - 1, and the catalogue ends at level " +
         std::to_string(AllLevels::kMaxLevels - 1) + "), got " + std::to_string(command.levels);
}

OverviewScene::OverviewScene(const OverviewCommand& command) : command_(command) {
  SceneServices services;
  services.console = &console_;
  services.prefs = &prefs_;
  services.clock = &clock_;
  // The services point at members declared before scene_, so the scene is destroyed before them.
  scene_ = std::make_unique<Scene>(std::move(services));
  OverviewSettings settings;
  settings.levels = command.levels;
  settings.forPicture = !command.out.empty();
  RegisterAllLevelsScene(*scene_, materials_, settings);
  scene_->LoadSceneNow(kAllLevelsSceneName);
  scene_->RunStarts();
  scene_->FinishFrame();
}

SheetCamera* OverviewScene::view() {
  Camera* camera = scene_->mainCamera();
  return camera ? camera->gameObject().GetComponent<SheetCamera>() : nullptr;
}

void OverviewScene::PictureSize(int* width, int* height) {
  *width = command_.width;
  *height = command_.height;
  SheetCamera* sheetView = view();
  if (*width > 0 || !sheetView) return;
  const SheetBounds b = BoundsOf(*sheetView->sheet);
  const float w = b.maxX - b.minX, h = b.maxZ - b.minZ;
  // One scale for both axes keeps the sheet's proportions: 2000 by 500 units gives min(12, 8.192,
  // 32.768) = 8.192, so 16384 by 4096 pixels. The clamps catch a rounding up past the limit.
  const float scale = std::min({kPicturePixelsPerUnit, static_cast<float>(kLargestPicture) / w,
                                static_cast<float>(kLargestPicture) / h});
  *width = std::clamp(static_cast<int>(std::ceil(w * scale)), 1, kLargestPicture);
  *height = std::clamp(static_cast<int>(std::ceil(h * scale)), 1, kLargestPicture);
}

void OverviewScene::FrameBand(int width, int height, int top, int rows) {
  SheetCamera* sheetView = view();
  if (!sheetView) return;
  Scene::Driving driving(*scene_);
  sheetView->FrameBand(width, height, top, rows);
}

bool OverviewScene::NumbersShow() {
  SheetCamera* sheetView = view();
  return sheetView && sheetView->pixelsPerUnit() * kSheetLabelHeight >= kSmallestBoardTextPixels;
}

void OverviewScene::FrameFor(int width, int height) {
  Camera* camera = scene_->mainCamera();
  SheetCamera* sheetView = view();
  if (!camera || !sheetView) return;
  // Frame() is passed no size, so the camera must hold the picture's pixels before it runs.
  camera->pixelWidth = width;
  camera->pixelHeight = height;
  Scene::Driving driving(*scene_);
  sheetView->Frame();
}

}  // namespace qm
