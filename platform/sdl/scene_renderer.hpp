#pragma once
// Draws whatever the scene holds with an SDL renderer: the canvas background, the board's
// objects as flat shapes seen through the main camera, then the canvas on top. The game
// never draws; this is the only place that turns objects into pixels.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene.hpp"

namespace qm {

struct CanvasNode;

// The font file the canvas's texts use, or nullopt when none is installed.
// QM_FONT overrides the search.
std::optional<std::string> FindFontFile();

class SceneRenderer {
 public:
  // The renderer stays owned by the caller and must outlive this object.
  SceneRenderer(SDL_Renderer* renderer, std::string fontFile);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Opens the font once; false with the reason when it cannot be used.
  bool Ready(std::string* error);
  // Draws one frame over the whole output of pixelWidth x pixelHeight (the camera must
  // already be fitted to that size). `pressed` is drawn as a control held down.
  void Draw(const Scene& scene, int pixelWidth, int pixelHeight, const GameObject* pressed = nullptr);

 private:
  struct CachedText {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    std::uint64_t usedAt = 0;
  };
  void DrawBoard(const Scene& scene);
  void DrawCanvasNode(const CanvasNode& node, float scale, float offsetX, float offsetY, const GameObject* pressed);
  void DrawText(const std::string& text, int pixelSize, SDL_Color color, const SDL_FRect& box);
  TTF_Font* FontOfSize(int pixelSize);
  void EvictTexts();

  SDL_Renderer* renderer_;
  std::string fontFile_;
  bool ttfStarted_ = false;
  std::map<int, TTF_Font*> fonts_;
  std::map<std::string, CachedText> texts_;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
  std::uint64_t frame_ = 0;
};

}  // namespace qm
