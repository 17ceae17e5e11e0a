#pragma once
// The game-services client's own screens (achievements, leaderboard) as the window shows
// them: a card over the whole game, painted from the client's engine-neutral description,
// that takes every touch while it is up and closes from its Close control.
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/canvas_layout.hpp"

namespace qm {

class Scene;
class SceneRenderer;
struct Touch;
struct ServicesScreen;

// Which rows the card has room for, top to bottom: the first ones, except that on a
// leaderboard too long for the card the player's own row takes the last place.
std::vector<std::size_t> ServicesOverlayRows(const ServicesScreen& screen);
// Where the Close control sits, in canvas units.
Rect2 ServicesOverlayCloseRect();
// Call before the frame's touch is routed: true when a screen is up, which then takes the
// touch (a release over Close closes it).
bool RouteServicesOverlay(Scene& scene, const std::optional<Touch>& touch, int pixelWidth, int pixelHeight);
// Adds the shown screen, if any, on top of the frame's drawing.
void ListServicesOverlay(SceneRenderer& renderer, const Scene& scene, int pixelWidth, int pixelHeight);

}  // namespace qm
