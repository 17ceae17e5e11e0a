#include "app/all_levels_scene.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/canvas_builder.hpp"
#include "app/main_scene.hpp"
#include "app/state_keys.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/ui.hpp"

namespace qm {
namespace {

constexpr float kFovDegrees = 30;
constexpr float kMargin = 1;
constexpr float kMostPixelsPerUnit = 200;  // a cell at most this wide on the screen
constexpr float kWheelPixels = 80;         // a notch of the wheel pans this far
// Across a slot's board from its first square's centre: its middle, and its far edge.
constexpr float kBoardMiddle = static_cast<float>(kBoardSide - 1) / 2;
constexpr float kBoardFarEdge = static_cast<float>(kBoardSide) - 0.5f;

// The number of each level under its slot, laid after AllLevels has laid the cells.
class SheetLabels final : public Component {
 public:
  const AllLevels* sheet = nullptr;
  GameObject* parent = nullptr;
  void Start() override {
    const std::int32_t last = std::min(sheet->levels, AllLevels::kMaxLevels);
    for (std::int32_t n = 1; n < last; ++n) {
      const Vec3 slot = sheet->SlotOrigin(n);
      GameObject& label = scene().CreateObject("level " + std::to_string(n), parent);
      label.position = {slot.x + kBoardMiddle, 0, slot.z - 1.5f};
      BoardText& text = label.AddComponent<BoardText>();
      text.text = std::to_string(n);
      text.height = kSheetLabelHeight;
      text.color = {0.75f, 0.8f, 0.9f, 1};
    }
  }
};

}  // namespace

SheetBounds BoundsOf(const AllLevels& sheet) {
  const std::int32_t shown = std::clamp(sheet.levels, 1, AllLevels::kMaxLevels) - 1;
  // The slots of the first row reach as far across as the sheet does, the last level's
  // as far down.
  const Vec3 first = sheet.SlotOrigin(1);
  const Vec3 last{sheet.SlotOrigin(std::clamp(shown, 1, AllLevels::kSlotsPerRow)).x, 0,
                  sheet.SlotOrigin(std::max(shown, 1)).z};
  // A slot is the whole board around its cells' centres, with its number below.
  SheetBounds b;
  b.minX = std::min(first.x, last.x) - 0.5f - kMargin;
  b.maxX = std::max(first.x, last.x) + kBoardFarEdge + kMargin;
  b.minZ = std::min(first.z, last.z) - 1.5f - kSheetLabelHeight / 2 - kMargin;
  b.maxZ = std::max(first.z, last.z) + kBoardFarEdge + kMargin;
  return b;
}

void SheetCamera::Frame() {
  if (!camera || !sheet) return;
  camera->verticalFovDegrees = kFovDegrees;
  const SheetBounds b = BoundsOf(*sheet);
  const auto w = static_cast<float>(camera->pixelWidth), h = static_cast<float>(camera->pixelHeight);
  const float width = b.maxX - b.minX, height = b.maxZ - b.minZ;
  const float reserved = wholeSheet ? 0 : PlaceControls();
  unitsPerPixel_ = wholeSheet ? std::max(width / w, height / h) : width / std::max(w - reserved, 1.0f);
  // The sheet's middle is the middle of what the controls leave free.
  centreX_ = (b.minX + b.maxX) / 2 + reserved / 2 * unitsPerPixel_;
  // Framed on the width, the view starts at the top of the sheet, on level 1.
  centreZ_ = wholeSheet ? (b.minZ + b.maxZ) / 2 : std::max(b.maxZ - h * unitsPerPixel_ / 2, (b.minZ + b.maxZ) / 2);
  framedWidth_ = camera->pixelWidth;
  framedHeight_ = camera->pixelHeight;
  Place();
}

float SheetCamera::PlaceControls() {
  if (controlsAt_.size() != controls.size()) {
    controlsAt_.clear();
    for (GameObject* c : controls) controlsAt_.push_back(c->GetComponent<RectTransform>()->position);
  }
  // In a window wider than the canvas, the canvas sits in the middle with bars either side.
  const CanvasMapping mapping = CanvasMapping::ForWindow(camera->pixelWidth, camera->pixelHeight);
  const float bar = mapping.offset.x / mapping.scale;  // canvas units
  float leftmost = 0;  // of the controls, from the right edge, in canvas units
  for (size_t i = 0; i < controls.size(); ++i) {
    auto* t = controls[i]->GetComponent<RectTransform>();
    t->position = {controlsAt_[i].x + bar, controlsAt_[i].y};
    leftmost = std::max(leftmost, -(controlsAt_[i].x - t->size.x / 2));
  }
  constexpr float kGap = 20;  // canvas units between the sheet and the controls
  return bar > 0 && leftmost > 0 ? (leftmost + kGap) * mapping.scale : 0;
}

void SheetCamera::FrameBand(int width, int height, int top, int rows) {
  if (!camera || !sheet) return;
  camera->pixelWidth = width;
  camera->pixelHeight = height;
  Frame();
  // Down the picture is -z.
  centreZ_ -= (static_cast<float>(top) + static_cast<float>(rows) / 2 - static_cast<float>(height) / 2) * unitsPerPixel_;
  // Seen from the whole picture's height through a narrower lens: each band shows the
  // cells as the whole picture would, with no seam where two bands meet.
  camera->verticalFovDegrees = 2 * std::atan(std::tan(Radians(kFovDegrees) / 2) * static_cast<float>(rows) /
                                             static_cast<float>(height)) * 180 / kPi;
  camera->pixelHeight = rows;
  // A band's middle may lie past the sheet's edge, in the picture's margin.
  Place(true);
}

void SheetCamera::Zoom(float factor) {
  if (!camera || !sheet || factor <= 0) return;
  moved_ = true;
  const SheetBounds b = BoundsOf(*sheet);
  // Out at most until the whole sheet shows with room around it.
  const float widest = 1.5f * std::max((b.maxX - b.minX) / static_cast<float>(camera->pixelWidth),
                                       (b.maxZ - b.minZ) / static_cast<float>(camera->pixelHeight));
  const float most = std::max(widest, 1 / kMostPixelsPerUnit);
  unitsPerPixel_ = std::clamp(unitsPerPixel_ / factor, 1 / kMostPixelsPerUnit, most);
  allOut_ = unitsPerPixel_ >= most;
  Place();
}

void SheetCamera::Update() {
  if (!camera || !sheet) return;
  if (!moved_ && (framedWidth_ != camera->pixelWidth || framedHeight_ != camera->pixelHeight)) Frame();
  const Input& input = scene().input();
  if (input.touchCount() > 0) {
    const Touch& t = input.GetTouch(0);
    if (t.phase == TouchPhase::Began) {
      dragging_ = true;
      dragFrom_ = t.position;
      dragCentreX_ = centreX_, dragCentreZ_ = centreZ_;
    } else if (dragging_) {
      // The sheet follows the finger: right on the screen is +x, down is -z.
      centreX_ = dragCentreX_ - (t.position.x - dragFrom_.x) * unitsPerPixel_;
      centreZ_ = dragCentreZ_ + (t.position.y - dragFrom_.y) * unitsPerPixel_;
      moved_ = true;
      if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) dragging_ = false;
    }
  }
  const Vec2 wheel = input.scroll();
  if (wheel.x != 0 || wheel.y != 0) {
    if (input.scrollZooms()) {
      Zoom(std::pow(1.25f, wheel.y));
    } else {
      centreX_ += wheel.x * kWheelPixels * unitsPerPixel_;
      centreZ_ += wheel.y * kWheelPixels * unitsPerPixel_;
      moved_ = true;
    }
  }
  Place();
}

void SheetCamera::Place(bool keepCentre) {
  const SheetBounds b = BoundsOf(*sheet);
  if (!keepCentre) {
  // The middle of the view stays over the sheet, so it cannot be lost off screen; zoomed
  // all the way out, the sheet sits in the middle of it.
  centreX_ = allOut_ ? (b.minX + b.maxX) / 2 : std::clamp(centreX_, b.minX, b.maxX);
  centreZ_ = allOut_ ? (b.minZ + b.maxZ) / 2 : std::clamp(centreZ_, b.minZ, b.maxZ);
  }
  // Looking straight down, the board's plane is seen without distortion: a world unit is
  // the same number of pixels everywhere on the screen, set by the camera's height.
  const float tanHalf = std::tan(Radians(camera->verticalFovDegrees) / 2);
  const float height = unitsPerPixel_ * static_cast<float>(camera->pixelHeight) / (2 * tanHalf);
  camera->gameObject().position = {centreX_, height, centreZ_};
  const float halfW = unitsPerPixel_ * static_cast<float>(camera->pixelWidth) / 2 + 1;
  const float halfH = unitsPerPixel_ * static_cast<float>(camera->pixelHeight) / 2 + 1;
  ShowOnlyInView(centreX_ - halfW, centreX_ + halfW, centreZ_ - halfH, centreZ_ + halfH);
}

void SheetCamera::ShowOnlyInView(float minX, float maxX, float minZ, float maxZ) {
  // The whole catalogue is some 30,000 cells: the ones off the screen are hidden, so a
  // frame's drawing costs what is seen, not the whole sheet.
  const bool inside = minX >= shownMinX_ && maxX <= shownMaxX_ && minZ >= shownMinZ_ && maxZ <= shownMaxZ_;
  const bool muchLarger = shownMaxX_ - shownMinX_ > 3 * (maxX - minX) || shownMaxZ_ - shownMinZ_ > 3 * (maxZ - minZ);
  if (inside && !muchLarger) return;
  // A little more than the view, so that panning a short way hides and shows nothing.
  const float padX = (maxX - minX) / 4, padZ = (maxZ - minZ) / 4;
  shownMinX_ = minX - padX, shownMaxX_ = maxX + padX, shownMinZ_ = minZ - padZ, shownMaxZ_ = maxZ + padZ;
  for (GameObject* parent : {sheet->field_cells, labels}) {
    if (!parent) continue;
    for (GameObject* o : parent->children())
      o->SetActive(o->position.x >= shownMinX_ && o->position.x <= shownMaxX_ && o->position.z >= shownMinZ_ &&
                   o->position.z <= shownMaxZ_);
  }
}

void BuildAllLevelsScene(Scene& scene, MaterialLibrary& materials, const OverviewSettings& settings) {
  scene.CreateObject("LevelManager").AddComponent<LevelManager>();

  GameObject& cellP = scene.CreateTemplate("cell");
  cellP.mesh = "cell";
  cellP.material = &materials.Get("Cell", {0.93f, 0.93f, 0.96f, 1});
  GameObject& board = scene.CreateObject("Board");
  AllLevels& sheet = scene.CreateObject("AllLevels").AddComponent<AllLevels>();
  sheet.cellP = &cellP;
  sheet.field_cells = &scene.CreateObject("field_cells", &board);
  sheet.dx = kSheetSlotDx;
  sheet.dz = kSheetSlotDz;
  sheet.levels = settings.levels;
  SheetLabels& labels = scene.CreateObject("SheetLabels").AddComponent<SheetLabels>();
  labels.sheet = &sheet;
  labels.parent = &scene.CreateObject("field_labels", &board);

  GameObject& cameraObject = scene.CreateObject("Main Camera");
  Camera& camera = cameraObject.AddComponent<Camera>();
  camera.pitchDegrees = 90;
  camera.verticalFovDegrees = kFovDegrees;
  scene.SetMainCamera(&camera);
  SheetCamera& view = cameraObject.AddComponent<SheetCamera>();
  view.sheet = &sheet;
  view.camera = &camera;
  view.wholeSheet = settings.forPicture;
  view.labels = labels.parent;

  CanvasBuilder ui(scene);
  GameObject& canvas = ui.Rect("Canvas", nullptr, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
  ui.Panel("BackgroundCanvasImage", &canvas, {0.5f, 0.5f}, {0, 0}, {1080, 1920}, {0.08f, 0.1f, 0.16f, 1})
      .GetComponent<Image>()
      ->backdrop = true;
  if (settings.forPicture) return;
  SheetCamera* zoom = &view;
  view.controls.push_back(&ui.Control("ButtonZoomIn", &canvas, {1, 1}, {-110, -120}, {140, 140}, "ZoomIn", [zoom] { zoom->Zoom(1.5f); },
             "+", {0.18f, 0.55f, 0.95f, 0.9f}));
  view.controls.push_back(&ui.Control("ButtonZoomOut", &canvas, {1, 1}, {-270, -120}, {140, 140}, "ZoomOut",
             [zoom] { zoom->Zoom(1 / 1.5f); }, "-", {0.18f, 0.55f, 0.95f, 0.9f}));
}

void RegisterAllLevelsScene(Scene& scene, MaterialLibrary& materials, const OverviewSettings& settings) {
  scene.RegisterScene(kAllLevelsSceneName,
                      [&materials, &settings](Scene& s) { BuildAllLevelsScene(s, materials, settings); });
}

std::optional<std::string> DumpAllLevels(Scene& scene, const std::vector<std::string>& keys, std::string* unknown) {
  using Json = nlohmann::ordered_json;
  auto round = [](float v) {
    const double r = std::round(static_cast<double>(v) * 10000.0) / 10000.0;
    return r == 0 ? 0.0 : r;
  };
  Json all;
  all["scene"] = scene.sceneName();
  const AllLevels* sheet = nullptr;
  if (const GameObject* o = scene.Find("AllLevels")) sheet = o->GetComponent<AllLevels>();
  all["levels"] = sheet ? Json(sheet->levels) : Json();
  LevelManager* levels = LevelManager::instance();
  // Entry 0 is unused: the catalogue's entries are its level numbers.
  all["catalogue"] = levels ? Json(levels->catalogue().empty() ? 0 : levels->catalogue().size() - 1) : Json();
  Json cells = Json::array();
  if (sheet && sheet->field_cells)
    for (const GameObject* c : sheet->field_cells->children())
      if (!c->destroyed()) cells.push_back({round(c->position.x), round(c->position.y), round(c->position.z)});
  all["cellCount"] = cells.size();
  all["cells"] = cells;
  Json numbers = Json::array();
  if (const GameObject* parent = scene.Find("field_labels"))
    for (const GameObject* l : parent->children())
      if (const auto* t = l->GetComponent<BoardText>())
        numbers.push_back({t->text, round(l->position.x), round(l->position.z)});
  all["labels"] = numbers;
  Json solution = Json::array();
  if (levels)
    for (const Vec2 p : levels->GetPath()) solution.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
  all["solution"] = solution;
  all["cellsForFilling"] = levels ? Json(levels->cellsForFilling) : Json();
  const Camera* camera = scene.mainCamera();
  all["camera"] = camera ? Json::array({round(camera->gameObject().position.x), round(camera->gameObject().position.y),
                                         round(camera->gameObject().position.z)})
                         : Json();
  if (keys.empty()) return all.dump(-1, ' ', false, Json::error_handler_t::replace);
  return PickStateKeys(all, keys, unknown);
}

}  // namespace qm
