/*
 * Turns the first touch into edits of `path`, the squares of the player's line in order, whose
 * last element is the head. Update casts a ray through the finger and extends or shortens the path
 * by the cell it hits; Answer then plays the sound and effect of the outcome. An accepted change
 * redraws the line, updates the progress and checks for the win. Both methods share overSquare_
 * and lastSquare_, so that successive moves within one refused square are answered once.
 */
#include "game/input/input_manager.hpp"

#include <cmath>
#include <utility>

#include "game/core/game_manager.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/input/stranded_cells.hpp"
#include "game/view/view_manager.hpp"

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
      // Each object follows its own flag, so a press also hides the view whose option is off.
      SetShown(view.fingerCamera, view.viewFingerPanel);
      SetShown(view.fingerPanel, view.viewFingerPanel);
      SetShown(view.underFinger, view.viewUnderFinger);
    } else if (touch.phase == TouchPhase::Ended) {
      SetShown(view.fingerCamera, false);
      SetShown(view.fingerPanel, false);
      SetShown(view.underFinger, false);
    }
  }
  if (touch.phase == TouchPhase::Began) overSquare_ = false;
  // Any other phase ends here and forgets the square, so the next move counts as entering it anew.
  if (touch.phase != TouchPhase::Began && touch.phase != TouchPhase::Moved) {
    overSquare_ = false;
    return;
  }

  const Camera* camera = scene().mainCamera();
  if (!camera) return;
  const Ray ray = camera->ScreenPointToRay(touch.position);
  const auto hit = scene().Raycast(ray);
  const CellPosition* cell =
      hit && hit->tag() == "Cell" ? hit->gameObject->GetComponent<CellPosition>() : nullptr;
  if (!cell) {
    // Off the board (or over a square without a cell) while drawing: refused once, as the
    // finger leaves; the gaps between cells count as the square they lie in.
    const LevelManager& levels = *LevelManager::instance();
    // A ray almost parallel to the board would make the division below blow up. A press off the
    // board, or a move before any line exists, is not refused.
    if (std::fabs(ray.direction.y) > 1e-6f && touch.phase == TouchPhase::Moved && !path.empty()) {
      // Distance along the ray to the plane of the cell tops: from 10 above it with direction.y at
      // -0.5, t = -10 / -0.5 = 20.
      const float t = (board::kCellTop - ray.origin.y) / ray.direction.y;
      const Vec3 at = ray.origin + ray.direction * t;
      // Rounds to the nearest whole position, then shifts by the level's offset: x = 3.4 with dc =
      // 1 gives 3 - 1 = 2.
      const Vec2 square{std::round(at.x) - static_cast<float>(levels.dc),
                        std::round(at.z) - static_cast<float>(levels.dr)};
      const bool known = BoardSquares::Of(levels).Has(static_cast<int>(square.x), static_cast<int>(square.y));
      // A negative t would put the point behind the camera.
      if (t > 0 && !known && (!overSquare_ || !(square == lastSquare_))) {
        scene().PlayCue("refused");
        scene().StartEffect(Effect("headShake", 0.25));
        overSquare_ = true;
        lastSquare_ = square;
      }
    }
    return;
  }
  const Vec2 p = cell->position;
  if (touch.phase == TouchPhase::Began) {
    ++tries_;
    // The first touch has shown the rule was read: the teaching finger goes.
    scene().effects().Stop("tutorialFinger");
    scene().effects().Stop("tutorialRule");
  }

  bool changed = false;
  // Answer compares this with the new size to tell a step forward from a step back.
  const size_t before = path.size();
  // A press on the line cuts it back to that square, but a moving finger may only step back by
  // one. With A, B, C, D drawn, pressing B leaves A, B; moving from D to C leaves A, B, C, and
  // moving from D straight to B is refused.
  if (InPath(p)) {
    if (p == path.back()) {
      // the head itself: nothing to do
    } else if (touch.phase == TouchPhase::Began) {
      ShrinkPath(p);
      changed = true;
    } else if (path.size() >= 2 && p == path[path.size() - 2]) {
      ShrinkPath(p);
      changed = true;
    }
  } else if (path.empty() || IsCorrectCell(p)) {
    path.push_back(p);
    changed = true;
  }
  // Called for refusals too, and before the win check, so the winning step still gets its sound.
  Answer(p, changed, before);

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

void InputManager::Answer(Vec2 square, bool accepted, size_t before) {
  // Worked out before the two fields are overwritten just below.
  const bool entered = !overSquare_ || !(square == lastSquare_);
  overSquare_ = true;
  lastSquare_ = square;
  Scene& s = scene();
  const LevelManager& levels = *LevelManager::instance();
  const float share = levels.cellsForFilling > 0
                          ? static_cast<float>(path.size()) / static_cast<float>(levels.cellsForFilling)
                          : 0.0f;
  if (!accepted) {
    // The head itself, or the first press of a new line: nothing refused.
    if (!entered || path.empty() || square == path.back()) return;
    s.PlayCue("refused");
    s.StartEffect(Effect("headShake", 0.25));
    return;
  }
  if (path.size() > before) {
    s.PlayCue("step", share);
    Effect pop("cellPop", 0.2);
    pop.points = {SquareTop(levels, square)};
    s.StartEffect(std::move(pop));
  } else {
    s.PlayCue("backtrack", share);
  }
  // Checked after steps back as well: once no cell is stranded the flag clears, and a later
  // mistake pulses again.
  const std::vector<Vec2> stranded = StrandedCells(BoardSquares::Of(levels), path);
  if (stranded.empty()) {
    stranded_ = false;
  } else if (!stranded_) {
    // Once for a line that went wrong, so the player sees why it cannot be finished.
    stranded_ = true;
    Effect pulse("cutOffPulse", 0.6);
    for (const Vec2& c : stranded) pulse.points.push_back(SquareTop(levels, c));
    s.StartEffect(std::move(pulse));
  }
}

bool InputManager::InPath(Vec2 p) const {
  for (const Vec2& q : path)
    if (q == p) return true;
  return false;
}

// Keeps p as the new head. A square not on the path would empty it entirely, so Update calls this
// only after InPath.
void InputManager::ShrinkPath(Vec2 p) {
  while (!path.empty() && !(path.back() == p)) path.pop_back();
}

bool InputManager::IsCorrectCell(Vec2 p) const {
  if (path.empty()) return false;
  const Vec2 last = path.back();
  // Neighbours share one coordinate and differ by exactly 1 in the other: (2,3) and (2,4) qualify,
  // while a diagonal or the same square does not.
  return (p.x == last.x && std::fabs(p.y - last.y) == 1.0f) ||
         (p.y == last.y && std::fabs(p.x - last.x) == 1.0f);
}

void InputManager::LevelProgress() {
  const std::vector<Vec2>& solution = LevelManager::instance()->GetPath();
  // Progress is the length of the opening stretch that matches the solution, not of the line: 5
  // matching squares of 20 show 0.25 even if the line has 9. Win counts squares only, so another
  // full route also wins.
  size_t k = 0;
  while (k < path.size() && k < solution.size() && path[k] == solution[k]) ++k;
  UIManager::instance()->SetLevelProgressSlider(static_cast<float>(k) /
                                                static_cast<float>(solution.size()));
}

}  // namespace qm
