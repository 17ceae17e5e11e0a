/*
 * Turns the game's state into scene objects: cells and start dots from LevelManager's field, line
 * segments and the head from InputManager's path, and hint marks on request. Init fills the maps
 * from item id to look, and later draws find the current head and line colour there. Grid squares
 * become world positions by adding the level's dc and dr. Cells and line are redrawn by destroying
 * the old copies and making new ones.
 */
#include "game/view/view_manager.hpp"

#include "game/core/cosmetic_catalogue.hpp"
#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"

namespace qm {
namespace {

// A segment or hint mark is made on the square it leads to (to); it is moved back by
// `back` towards the square it comes from and turned to lie along that step.
void PointBack(GameObject& object, Vec2 from, Vec2 to, float back) {
  // A step from (2,3) to (3,3) gives -1 here, so with back 0.15 the piece moves to x 2.85, before
  // the level's offset. Steps along x need no turn, and squares that are not one step apart leave
  // the piece where it was made.
  if (from.x - to.x == 1) object.Translate({back, 0, 0});
  if (from.x - to.x == -1) object.Translate({-back, 0, 0});
  if (from.y - to.y == 1) {
    object.Translate({0, 0, back});
    object.RotateY(90);
  }
  if (from.y - to.y == -1) {
    object.Translate({0, 0, -back});
    object.RotateY(-90);
  }
}

}  // namespace

Vec3 SquareTop(const LevelManager& levels, Vec2 square) {
  return {square.x + static_cast<float>(levels.dc), board::kCellTop, square.y + static_cast<float>(levels.dr)};
}

// The two head maps must be filled before setHead, which looks the current head up in both.
void ViewManager::Init() {
  viewUnderFinger = false;
  setHeads();
  setDictHeads();
  setHead();
  setDictLineColors();
}

// Heads without a record get no entry, so setHead leaves the scale alone and setHeadPosition adds
// no offset for them.
void ViewManager::setHeads() {
  for (const auto& h : cosmetics::kHeads)
    if (h.record) heads.insert_or_assign(std::string(h.id), *h.record);
}

// Pairs the catalogue with listHeads by position, so the order of that list matters. Failed
// bindings are counted and reported once, after the loop.
void ViewManager::setDictHeads() {
  std::size_t missing = 0;
  for (std::size_t k = 0; k < cosmetics::kHeads.size(); ++k)
    missing +=
        !cosmetics::BindLook(listHeads, k, std::string(cosmetics::kHeads[k].id), headsMaterials);
  cosmetics::WarnMissingLooks(*this, "listHeads", missing, cosmetics::kHeadLooks);
}

void ViewManager::setDictLineColors() {
  std::size_t missing = 0;
  for (std::size_t k = 0; k < cosmetics::kLineColors.size(); ++k)
    missing += !cosmetics::BindLook(listLineColors, k, std::string(cosmetics::kLineColors[k].id),
                               lineColorsMaterials);
  cosmetics::WarnMissingLooks(*this, "listLineColors", missing, cosmetics::kLineColorLooks);
}

// Null when the current colour has no bound material; callers then leave the object's material as
// it is.
const Material* ViewManager::LineColorMaterial() const {
  const auto it = lineColorsMaterials.find(GameManager::instance()->currentLineColor);
  return it == lineColorsMaterials.end() ? nullptr : it->second;
}

// Hint marks go too, so hints that should stay visible must be drawn again after this. The line's
// segments are left to ReDrawPaths.
void ViewManager::GeneratedViewField() {
  Scene& s = scene();
  s.DestroyChildren(*field_cells);
  s.DestroyChildren(*startDots);
  s.DestroyChildren(*field_hints);
  const LevelManager& levels = *LevelManager::instance();
  for (std::int32_t c = 0; c < levels.columns; ++c) {
    for (std::int32_t r = 0; r < levels.rows; ++r) {
      const Cell& cell = levels.field[static_cast<size_t>(c)][static_cast<size_t>(r)];
      if (cell.type != 1 && cell.type != 2) continue;
      const float x = static_cast<float>(c + levels.dc), z = static_cast<float>(r + levels.dr);
      GameObject& object = s.Instantiate(*cellP, {x, kCellHeight, z}, field_cells);
      // The cell keeps its plain column and row, without dc and dr, so they match the field's
      // indices and the path's squares.
      if (auto* pos = object.GetComponent<CellPosition>())
        pos->position = {static_cast<float>(c), static_cast<float>(r)};
      if (cell.type == 2) {
        GameObject& dot = s.Instantiate(*dotP, {x, kDotHeight, z}, startDots);
        if (const Material* m = LineColorMaterial()) dot.material = m;
      }
    }
  }
}

void ViewManager::CameraMoveCentre() {
  const LevelManager& levels = *LevelManager::instance();
  // An odd difference means an even number of columns, whose middle falls between two of them:
  // columns 0 to 3 give x -0.5, columns 0 to 4 give 0.
  const float x = (levels.maxC - levels.minC) % 2 != 0 ? -0.5f : 0.0f;
  if (Camera* camera = scene().mainCamera()) camera->gameObject().position = {x, 12, -7};
}

void ViewManager::ReDrawPaths() {
  Scene& s = scene();
  s.DestroyChildren(*field_dots);
  const LevelManager& levels = *LevelManager::instance();
  const std::vector<Vec2>& path = InputManager::instance()->path;
  const Material* lineMaterial = LineColorMaterial();
  // Starts at 1 because each segment joins a square to the one before it: a path of four squares
  // gets three segments, one of a single square none.
  for (size_t i = 1; i < path.size(); ++i) {
    const Vec2 p = path[i - 1], q = path[i];
    GameObject& segment = s.Instantiate(
        *dotLineP, {q.x + static_cast<float>(levels.dc), kDotHeight, q.y + static_cast<float>(levels.dr)},
        field_dots);
    PointBack(segment, p, q, board::kSegmentBack);
    if (lineMaterial) segment.material = lineMaterial;
  }
  setHeadPosition();
}

// Recolours the existing dots in place; segments take a new colour at the next ReDrawPaths.
void ViewManager::ReDrawTail() {
  const Material* m = LineColorMaterial();
  if (!m) return;
  for (int i = 0; i < startDots->childCount(); ++i) startDots->GetChild(i)->material = m;
}

// The two lookups are independent: an id found in only one map changes just the scale or just the
// material, and the other stays from the previous head.
void ViewManager::setHead() {
  const std::string& id = GameManager::instance()->currentHead;
  if (const auto it = heads.find(id); it != heads.end())
    head->localScale = {it->second.scaleX, it->second.scaleY, 1};
  if (const auto it = headsMaterials.find(id); it != headsMaterials.end()) head->material = it->second;
}

void ViewManager::setHeadPosition() {
  const std::vector<Vec2>& path = InputManager::instance()->path;
  if (path.empty()) return;
  const LevelManager& levels = *LevelManager::instance();
  const Vec2 e = path.back();
  // Position is set outright before the head's own offset is added, so repeated calls don't pile
  // the offsets up.
  head->position = {e.x + static_cast<float>(levels.dc), kHeadHeight, e.y + static_cast<float>(levels.dr)};
  if (const auto it = heads.find(GameManager::instance()->currentHead); it != heads.end())
    head->Translate({it->second.dx, 0, it->second.dz});
}

// Marks add up under field_hints until the field is generated again.
void ViewManager::DrawHint(Vec2 prevHint, Vec2 currentHint) {
  const LevelManager& levels = *LevelManager::instance();
  GameObject& mark = scene().Instantiate(
      *dotHintP,
      {currentHint.x + static_cast<float>(levels.dc), kDotHeight, currentHint.y + static_cast<float>(levels.dr)},
      field_hints);
  PointBack(mark, prevHint, currentHint, board::kHintBack);
}

void ViewManager::ViewFinger(Vec3 position) {
  if (finger) finger->position = position;
}

}  // namespace qm
