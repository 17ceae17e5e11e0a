#pragma once
// ViewManager turns the current field into objects of the 3D scene (a cell object per
// cell, the start dot), frames the camera on it, and draws over it the player's line,
// the single head object and the hint marks. Every redraw rebuilds its objects from the
// scene's templates; only the head is moved and restyled in place.
#include <map>
#include <string>
#include <vector>

#include "game/view/board_looks.hpp"
#include "game/core/singleton.hpp"
#include "engine/math.hpp"

namespace qm {

class LevelManager;

// The grid position (not the world position) of a cell object of the board.
class CellPosition final : public CloneableComponent<CellPosition> {
 public:
  Vec2 position;
};

// Scale and offset of one line head.
struct Head {
  float scaleX = 1, scaleY = 1, dx = 0, dz = 0;
};

class ViewManager final : public Singleton<ViewManager> {
 public:
  GameObject* cellP = nullptr;
  GameObject* dotP = nullptr;
  GameObject* dotLineP = nullptr;
  GameObject* field_cells = nullptr;
  GameObject* field_dots = nullptr;
  GameObject* startDots = nullptr;
  GameObject* field_hints = nullptr;
  GameObject* dotHintP = nullptr;
  GameObject* fingerCamera = nullptr;
  GameObject* fingerPanel = nullptr;
  GameObject* finger = nullptr;
  GameObject* underFinger = nullptr;
  bool viewFingerPanel = false;
  bool viewUnderFinger = false;
  GameObject* head = nullptr;
  std::vector<const Material*> listHeads;
  std::vector<const Material*> listLineColors;

  std::map<std::string, Head> heads;
  std::map<std::string, const Material*> headsMaterials;
  std::map<std::string, const Material*> lineColorsMaterials;

  // Where the board's objects stand; the cells where the board's contract says, so that
  // their drawn tops lie under the dots and the line.
  static constexpr float kCellHeight = board::kCellHeight;
  static constexpr float kDotHeight = 0.35f;
  static constexpr float kHeadHeight = 0.42f;

  // Switches the marker under the finger off and binds the head and line-colour looks.
  void Init();
  // Rebuilds the cell objects and the start dot of the current field and clears the hint
  // marks, which belong to the board they were shown on.
  void GeneratedViewField();
  // Puts the camera over the board, half a cell aside for an even column span.
  void CameraMoveCentre();
  // Rebuilds the line's segments from the player's path in the current line colour, then
  // moves the head to its end.
  void ReDrawPaths();
  // Recolours the start dots after a change of line colour.
  void ReDrawTail();
  // The current head's look and scale on the single head object; not its position.
  void setHead();
  // The head onto the path's last cell, with the current head's own offset.
  void setHeadPosition();
  // One hint mark on the way from prevHint to currentHint (grid positions).
  void DrawHint(Vec2 prevHint, Vec2 currentHint);
  // Moves the finger marker. No caller: the touch moves the finger view itself; a given
  // operation kept for the scene to wire.
  void ViewFinger(Vec3 position);
  // Fill the catalogue maps from the scene's ordered material lists.
  void setHeads();
  void setDictHeads();
  void setDictLineColors();

 private:
  const Material* LineColorMaterial() const;
};
static_assert(board::kCellTop < ViewManager::kDotHeight, "the dots and the line lie on the cells' tops");

// The world point over the centre of a square's top, where the line's effects play.
Vec3 SquareTop(const LevelManager& levels, Vec2 square);

}  // namespace qm
