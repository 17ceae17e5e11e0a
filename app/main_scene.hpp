#pragma once
// The main scene, built by code as a scene file would describe it: every manager
// object, the board's templates and parents, the camera, the panels, texts and controls,
// and which control calls which operation.
#include <deque>
#include <string>

#include "platform/scene.hpp"

namespace qm {

// The looks every scene load shares; they belong to the running app.
class MaterialLibrary {
 public:
  // The material of that name, made on first use with the given colour.
  const Material& Get(const std::string& name, Color color = {});

 private:
  std::deque<Material> materials_;  // stable addresses
};

inline constexpr const char* kMainSceneName = "MainScene";

// The camera looks down on the board at this angle and opening, chosen so that every
// level of the catalogue (columns 2 to 7, rows 1 to 8) fits a 9:16 portrait screen
// between the top and bottom controls.
inline constexpr float kCameraPitchDegrees = 61.5f;
inline constexpr float kCameraFovDegrees = 50.0f;

void BuildMainScene(Scene& scene, MaterialLibrary& materials);
// Registers the main scene's builder under kMainSceneName.
void RegisterMainScene(Scene& scene, MaterialLibrary& materials);

}  // namespace qm
