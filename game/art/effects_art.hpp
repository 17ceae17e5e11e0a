#pragma once
// How this game's effects (engine/effects.hpp) look, by their names: the game's art
// (game_art.cpp) hands them to a backend through GameArt.
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/art.hpp"

namespace qm::looks {

// How far the head is off its place (world units, across the board) while it shakes.
float HeadShake(const Scene& scene);
void ShapeCanvas(const Scene& scene, std::vector<CanvasNode>& nodes,
                 std::unordered_map<const GameObject*, std::string>& texts);
void ListBoardEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen);
void ListTopEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen);

}  // namespace qm::looks
