#pragma once
// This game's art as a backend asks for it (engine/art.hpp): the board's meshes painted
// by looks.hpp, the shop's samples, the backgrounds and icons, the effects, the tune and
// the cues. The app hands Art() to the desktop backend; the backend names none of it.
#include <string_view>

#include "engine/art.hpp"

namespace qm::looks {

// The painters an Image may name (engine/ui.hpp), set where the scene is built: a head
// by its material's name, and the shop's sample of a line colour.
inline constexpr std::string_view kHeadPainter = "head";
inline constexpr std::string_view kLineSamplePainter = "lineSample";
// The AudioSource clip of the game's tune.
inline constexpr std::string_view kTuneClip = "tune";

// The one instance; it holds no state.
const GameArt& Art();

}  // namespace qm::looks
