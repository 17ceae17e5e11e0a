#pragma once
// The advertising client's overlay as the desktop shows it: painted over the whole game
// while an ad plays, and the only thing presses reach then. It reads what to show from
// the client (engine/ads.hpp), so the window and the screenshot tool paint the same.
#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <optional>
#include <string>

#include "engine/ads.hpp"
#include "engine/scene.hpp"

namespace qm {

class AdOverlayPainter {
 public:
  explicit AdOverlayPainter(std::string fontFile) : fontFile_(std::move(fontFile)) {}
  ~AdOverlayPainter();
  AdOverlayPainter(const AdOverlayPainter&) = delete;
  AdOverlayPainter& operator=(const AdOverlayPainter&) = delete;

  // Paints the ad over everything at pixelWidth x pixelHeight.
  void Paint(SDL_Renderer* renderer, const AdOverlay& ad, int pixelWidth, int pixelHeight);
  // A banner along the bottom edge, over the game.
  void PaintBanner(SDL_Renderer* renderer, const std::string& placement, int pixelWidth, int pixelHeight);

 private:
  TTF_Font* Font(int pixelSize);
  void Text(SDL_Renderer* renderer, const std::string& text, int size, SDL_Color color, SDL_FRect box, bool wrap);

  std::string fontFile_;
  bool ttfStarted_ = false;
  std::map<int, TTF_Font*> fonts_;
};

// Presses while an ad is on screen: a touch that begins and ends on the close control
// closes it; nothing reaches the game underneath.
class AdOverlayInput {
 public:
  void Route(AdsClient& client, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight);

 private:
  bool downOnClose_ = false;
};

// The ad the scene's client is playing, or null.
const AdOverlay* ShownAd(const Scene& scene);
// Paints the client's ad or banner, if any, over what was drawn; true when it painted.
bool PaintAds(const Scene& scene, SDL_Renderer* renderer, AdOverlayPainter& painter, int pixelWidth, int pixelHeight);

}  // namespace qm
