#pragma once
// The main scene, built by code as a scene file would describe it: every manager
// object, the board's templates and parents, the camera, the panels, texts and controls,
// and which control calls which operation.
#include <deque>
#include <string>

#include "engine/scene.hpp"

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

// The camera looks down on the board at this angle and opening, chosen so that the
// widest boards of the catalogue (columns 2 to 7, rows 1 to 8) span about nine tenths of
// a 9:16 portrait screen's width at their near row, between the top and bottom controls.
inline constexpr float kCameraPitchDegrees = 61.5f;
inline constexpr float kCameraFovDegrees = 53.5f;

void BuildMainScene(Scene& scene, MaterialLibrary& materials);
// Registers the main scene's builder under kMainSceneName.
void RegisterMainScene(Scene& scene, MaterialLibrary& materials);

}  // namespace qm
