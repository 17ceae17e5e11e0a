#pragma once
// The all-levels overview scene: the level manager, the AllLevels sheet with a number
// under every slot, a camera looking straight down on it that the player pans (drag,
// wheel) and zooms (Ctrl+wheel, the + and - controls), and the canvas behind it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene.hpp"
#include "game/view/all_levels.hpp"

namespace qm {

class MaterialLibrary;

inline constexpr const char* kAllLevelsSceneName = "AllLevels";

// How the next load of the scene is set; read at every load, so the caller may change it
// between loads.
struct OverviewSettings {
  std::int32_t levels = AllLevels::kMaxLevels;
  // A picture of the whole sheet wants neither controls nor a view of part of it.
  bool forPicture = false;
};

// Slots sit 12 apart across (11 cells and a gap) and 13 apart downwards (room for the
// numbers). Slot rows run towards the camera's bottom edge, so level 1 is at the top
// left and the sheet reads like a page, while each level keeps the orientation it has
// in play (its first row nearest the player).
inline constexpr float kSheetSlotDx = 12;
inline constexpr float kSheetSlotDz = -13;
inline constexpr float kSheetLabelHeight = 1.6f;

void BuildAllLevelsScene(Scene& scene, MaterialLibrary& materials, const OverviewSettings& settings);
void RegisterAllLevelsScene(Scene& scene, MaterialLibrary& materials, const OverviewSettings& settings);

// The rectangle of world x and z that the sheet covers, numbers and a margin included.
struct SheetBounds {
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
};
SheetBounds BoundsOf(const AllLevels& sheet);

// Places the main camera straight above the sheet. It starts framed on the whole sheet
// (forPicture) or on its full width at the top, follows the screen's size until the
// player moves it, and keeps the view on the sheet.
class SheetCamera final : public Component {
 public:
  const AllLevels* sheet = nullptr;
  GameObject* labels = nullptr;  // parent of the slots' numbers
  Camera* camera = nullptr;
  bool wholeSheet = false;
  // The zoom controls, bottom right. In a landscape window they move out to the window's
  // right edge and the sheet is framed left of them, so that they cover no level number.
  std::vector<GameObject*> controls;

  void Start() override { Frame(); }
  void Update() override;
  // Frames the sheet for the camera's current screen size.
  void Frame();
  // For a picture of the whole sheet drawn a band of rows at a time: sets the camera to
  // the rows top to top + rows - 1 of the width x height picture Frame would show.
  void FrameBand(int width, int height, int top, int rows);
  // Zooms about the middle of the screen: factor above 1 shows more of the sheet closer.
  void Zoom(float factor);
  float pixelsPerUnit() const { return 1 / unitsPerPixel_; }

 private:
  void Place(bool keepCentre = false);
  // Screen pixels the controls take at the right edge of a landscape window (0 otherwise).
  float PlaceControls();
  std::vector<Vec2> controlsAt_;  // their positions as built
  void ShowOnlyInView(float minX, float maxX, float minZ, float maxZ);
  float unitsPerPixel_ = 0.1f;
  float centreX_ = 0, centreZ_ = 0;
  bool moved_ = false;  // by the player: the view no longer follows the screen's size
  bool allOut_ = false;  // zoomed out as far as it goes
  int framedWidth_ = 0, framedHeight_ = 0;
  bool dragging_ = false;
  Vec2 dragFrom_{};
  float dragCentreX_ = 0, dragCentreZ_ = 0;
  float shownMinX_ = 1, shownMaxX_ = 0, shownMinZ_ = 0, shownMaxZ_ = 0;
};

// One line of compact JSON describing the overview (the scenario runner's `dump` while
// the scene is shown); with keys, only those, in that order (nullopt and the key in
// *unknown for one the overview does not have).
std::optional<std::string> DumpAllLevels(Scene& scene, const std::vector<std::string>& keys, std::string* unknown);

}  // namespace qm
