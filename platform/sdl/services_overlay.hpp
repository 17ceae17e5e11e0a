#pragma once
// The game-services client's own screens (achievements, leaderboard) as the window shows
// them: a card over the whole game, painted from the client's engine-neutral description,
// that takes every touch while it is up and closes from its Close control.
#include <optional>

#include "platform/sdl/canvas_layout.hpp"

namespace qm {

class Scene;
class SceneRenderer;
struct Touch;

// Where the Close control sits, in canvas units.
Rect2 ServicesOverlayCloseRect();
// Call before the frame's touch is routed: true when a screen is up, which then takes the
// touch (a release over Close closes it).
bool RouteServicesOverlay(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight);
// Adds the shown screen, if any, on top of the frame's drawing.
void ListServicesOverlay(SceneRenderer& renderer, const Scene& scene, int pixelWidth, int pixelHeight);

}  // namespace qm
