#include "app/cosmetic_looks.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/core/cosmetic_catalogue.hpp"
#include "game/art/board_looks.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

struct Look {
  std::string_view name;
  std::uint32_t rgb;
};

constexpr Color FromRgb(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, 1};
}

// Head colours, in catalogue order (gem beads, then symbols, then animals), paired with
// the contract's head looks. The colour is what the headless scene and a renderer without
// a drawing for the look show; Head_007, the head every player starts with, keeps the
// blue of the scene's plain head.
constexpr std::array<std::uint32_t, cosmetics::kHeadLooks> kHeadColours{
    0x9B111E, 0xFFA000, 0xE8D44D, 0x1E8C4E, 0x30C5C0, 0x9966CC, 0x3373E6, 0xEAE6DA, 0xD4A017,
    0xE8436F, 0xB8C4D6, 0xA6E3FF, 0x5DBB3F, 0xFF5A1F, 0x5B2C91, 0x00E5E5, 0xFFF200, 0xC4501A,
    0x7A5230, 0x9ACD32, 0x2F3A4A, 0xC98B2B, 0xD01010, 0xE8B4B8, 0x46709C, 0x8E3B6E,
};
static_assert(board::kHeadLooks.size() == kHeadColours.size());
static_assert(board::kBackgroundPictures.size() == cosmetics::kBackgroundPictures);

// Line colours, in catalogue order. Fifteen hues cannot all differ in hue alone for a
// player with a colour-vision deficiency, so the set was chosen by lightness as much as
// by hue: every pair stays apart, and every colour stands out on the pale cells and from
// the hint marks, under normal vision and simulated protanopia, deuteranopia and
// tritanopia (the unit tests hold it to that). LineColor_007, the starting colour, is
// the cobalt closest to the scene's plain line.
constexpr std::array<Look, cosmetics::kLineColorLooks> kLineColorLooks{{
    {"LineVermilion", 0xF54600}, {"LineOrange", 0xF39730},  {"LineJade", 0x0C967B},
    {"LineSkyBlue", 0x82B8FF},   {"LineViolet", 0x6F2788},  {"LineRaspberry", 0xB61C6B},
    {"LineCobalt", 0x0466C2},    {"LineMidnight", 0x141A38}, {"LineWine", 0x93084A},
    {"LineRoyalBlue", 0x0C42B3}, {"LineBronze", 0x6D5904},  {"LineOrchid", 0xC07DAF},
    {"LineMoss", 0x788B42},      {"LineLavender", 0x9F90E2}, {"LinePine", 0x004C34},
}};

}  // namespace

void AddCosmeticLooks(ViewManager& view, UIManager& ui, MaterialLibrary& materials) {
  view.listHeads.clear();
  for (size_t i = 0; i < kHeadColours.size(); ++i)
    view.listHeads.push_back(&materials.Get(std::string(board::kHeadLooks[i]), FromRgb(kHeadColours[i])));
  view.listLineColors.clear();
  for (const Look& look : kLineColorLooks)
    view.listLineColors.push_back(&materials.Get(std::string(look.name), FromRgb(look.rgb)));
  // BG_000, the free one, wears the plain night sky the screens were designed on.
  ui.listBackgrounds.assign(board::kBackgroundPictures.begin(), board::kBackgroundPictures.end());
}

}  // namespace qm
