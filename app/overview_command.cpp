#include "app/overview_command.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "app/all_levels_scene.hpp"
#include "app/main_scene.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/prefs.hpp"
#include "platform/sdl/desktop.hpp"

namespace qm {
namespace {

// Building each level's field logs its extent; over a thousand levels that is only noise
// for someone looking at the sheet, while warnings and errors still matter.
class QuietConsole final : public Console {
 public:
  void Log(std::string_view) override {}
  void Warning(std::string_view text) override { inner_.Warning(text); }
  void Error(std::string_view text) override { inner_.Error(text); }

 private:
  StderrConsole inner_;
};

constexpr float kPicturePixelsPerUnit = 12;  // a cell 12 pixels wide: every level readable
constexpr int kLargestPicture = 16384;

}  // namespace

int RunOverview(const OverviewCommand& command, std::ostream& out, std::ostream& errors) {
  if (command.levels < 2 || command.levels > AllLevels::kMaxLevels) {
    errors << "quillmarch overview: --levels wants 2 to " << AllLevels::kMaxLevels << " (the sheet shows levels 1 to "
           << "LEVELS - 1, and the catalogue ends at level " << AllLevels::kMaxLevels - 1 << "), got "
           << command.levels << '\n';
    return 2;
  }
  if (command.out.empty() && !DesktopWindow::DisplayMayExist()) {
    std::string why;
    DesktopWindow::Open({}, &why);  // for its message
    errors << "quillmarch overview: " << why << "\n(or write the sheet to a picture with --out FILE.png)\n";
    return 1;
  }

  QuietConsole console;
  MemoryPreferenceStore prefs;
  SystemLocalClock clock;
  MaterialLibrary materials;
  OverviewSettings settings;
  settings.levels = command.levels;
  settings.forPicture = !command.out.empty();
  SceneServices services;
  services.console = &console;
  services.prefs = &prefs;
  services.clock = &clock;
  Scene scene(std::move(services));
  RegisterAllLevelsScene(scene, materials, settings);
  scene.LoadSceneNow(kAllLevelsSceneName);
  scene.RunStarts();
  scene.FinishFrame();
  Camera* camera = scene.mainCamera();
  SheetCamera* view = camera ? camera->gameObject().GetComponent<SheetCamera>() : nullptr;
  if (!view) {
    errors << "quillmarch overview: the overview scene has no camera\n";
    return 1;
  }

  std::string why;
  if (command.out.empty()) {
    WindowOptions options;
    if (command.width > 0) options = {command.width, command.height};
    auto window = DesktopWindow::Open(options, &why, &scene);
    if (!window) {
      errors << "quillmarch overview: " << why << '\n';
      return 1;
    }
    return window->Run(scene);
  }

  int width = command.width, height = command.height;
  if (width <= 0) {
    // Sized to the sheet, smaller only where the whole of it would not fit one picture.
    const SheetBounds b = BoundsOf(*view->sheet);
    const float w = b.maxX - b.minX, h = b.maxZ - b.minZ;
    const float scale = std::min({kPicturePixelsPerUnit, static_cast<float>(kLargestPicture) / w,
                                  static_cast<float>(kLargestPicture) / h});
    width = std::clamp(static_cast<int>(std::ceil(w * scale)), 1, kLargestPicture);
    height = std::clamp(static_cast<int>(std::ceil(h * scale)), 1, kLargestPicture);
  }
  auto target = OffscreenRenderer::Create(width, height, &why);
  if (!target) {
    errors << "quillmarch overview: " << why << '\n';
    return 1;
  }
  camera->pixelWidth = width;
  camera->pixelHeight = height;
  view->Frame();
  target->Draw(scene);
  if (!SavePng(target->Read(), command.out, &why)) {
    errors << "quillmarch overview: " << why << '\n';
    return 1;
  }
  out << "wrote " << command.out << ": levels 1 to " << command.levels - 1 << ", " << width << " x " << height
      << " pixels\n";
  return 0;
}

}  // namespace qm
