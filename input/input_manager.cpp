/*
 * Update edits path from touch 0 while a level is active and no menu is open. A cell already in
 * path can only shorten it, and a new one must pass IsCorrectCell unless path is empty, so Update
 * never adds a cell twice. Only a changed path leads to the redraw, the progress and the win
 * check, in that order.
 */
#include "input/input_manager.hpp"

#include <cmath>

#include "core/game_manager.hpp"
#include "levels/level_manager.hpp"
#include "ui/ui_manager.hpp"
#include "view/view_manager.hpp"

namespace qm {
namespace {

void SetShown(GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}

void MoveKeepingHeight(GameObject* object, float x, float z) {
  if (object) object->position = {x, object->position.y, z};
}

}  // namespace

void InputManager::Update() {
  const GameManager& game = *GameManager::instance();
  if (!game.gameIsActive || game.gameInMenu) return;
  const Input& input = scene().input();
  if (input.touchCount() == 0) return;
  const Touch& touch = input.GetTouch(0);

  ViewManager& view = *ViewManager::instance();
  const bool fingerView = view.viewFingerPanel || view.viewUnderFinger;
  if (fingerView) {
    if (touch.phase == TouchPhase::Began) {
      SetShown(view.fingerCamera, view.viewFingerPanel);
      SetShown(view.fingerPanel, view.viewFingerPanel);
      SetShown(view.underFinger, view.viewUnderFinger);
    } else if (touch.phase == TouchPhase::Ended) {
      SetShown(view.fingerCamera, false);
      SetShown(view.fingerPanel, false);
      SetShown(view.underFinger, false);
    }
  }
  // Ended must reach the block above first, or the finger views would stay on screen.
  if (touch.phase != TouchPhase::Began && touch.phase != TouchPhase::Moved) return;

  const Camera* camera = scene().mainCamera();
  if (!camera) return;
  const auto hit = scene().Raycast(camera->ScreenPointToRay(touch.position));
  if (!hit || hit->tag() != "Cell") return;
  const CellPosition* cell = hit->gameObject->GetComponent<CellPosition>();
  if (!cell) return;
  const Vec2 p = cell->position;

  bool changed = false;
  if (InPath(p)) {
    if (p == path.back()) {
      // the head itself: nothing to do
    } else if (touch.phase == TouchPhase::Began) {
      // A fresh touch cuts back to any earlier cell: with A, B, C, D, touching B leaves A, B.
      ShrinkPath(p);
      changed = true;
    } else if (path.size() >= 2 && p == path[path.size() - 2]) {
      // A drag undoes only one step at a time, so crossing older parts of the line changes
      // nothing.
      ShrinkPath(p);
      changed = true;
    }
  } else if (path.empty() || IsCorrectCell(p)) {
    path.push_back(p);
    changed = true;
  }

  if (changed) {
    view.ReDrawPaths();
    LevelProgress();
    if (GameManager::instance()->Win()) {
      UIManager::instance()->WinLevel();
      return;
    }
  }

  if (fingerView) {
    const Vec3 h = hit->point;
    MoveKeepingHeight(view.fingerCamera, h.x, h.z);
    MoveKeepingHeight(view.finger, h.x, h.z);
    MoveKeepingHeight(view.fingerPanel, h.x, h.z + 2.5f);
    MoveKeepingHeight(view.underFinger, h.x, h.z);
  }
}

bool InputManager::InPath(Vec2 p) const {
  for (const Vec2& q : path)
    if (q == p) return true;
  return false;
}

// Leaves p as the head; a p outside path would empty it, hence the InPath test before each call.
void InputManager::ShrinkPath(Vec2 p) {
  while (!path.empty() && !(path.back() == p)) path.pop_back();
}

// One axis must match and the other differ by exactly 1: from (2, 3), (2, 4) passes but (3, 4) and
// (2, 5) fail.
bool InputManager::IsCorrectCell(Vec2 p) const {
  if (path.empty()) return false;
  const Vec2 last = path.back();
  return (p.x == last.x && std::fabs(p.y - last.y) == 1.0f) ||
         (p.y == last.y && std::fabs(p.x - last.x) == 1.0f);
}

// Counts matching cells from the start up to the first difference: three of five gives 0.6,
// whatever follows.
void InputManager::LevelProgress() {
  const std::vector<Vec2>& solution = LevelManager::instance()->GetPath();
  size_t k = 0;
  while (k < path.size() && k < solution.size() && path[k] == solution[k]) ++k;
  UIManager::instance()->SetLevelProgressSlider(static_cast<float>(k) /
                                                static_cast<float>(solution.size()));
}

}  // namespace qm
