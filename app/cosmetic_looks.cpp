#include "app/cosmetic_looks.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cosmetic_catalogue.hpp"
#include "ui/ui_manager.hpp"
#include "view/view_manager.hpp"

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

// Heads, in catalogue order: gem beads, then symbols, then animals. The colour is what
// the headless scene and a renderer without the models show; Head_007, the head every
// player starts with, keeps the blue of the scene's plain head.
constexpr std::array<Look, cosmetics::kHeadLooks> kHeadLooks{{
    {"HeadRuby", 0x9B111E},      {"HeadAmber", 0xFFA000},     {"HeadCitrine", 0xE8D44D},
    {"HeadEmerald", 0x1E8C4E},   {"HeadTurquoise", 0x30C5C0}, {"HeadAmethyst", 0x9966CC},
    {"HeadSapphire", 0x3373E6},  {"HeadPearl", 0xEAE6DA},     {"HeadStar", 0xD4A017},
    {"HeadHeart", 0xE8436F},     {"HeadMoon", 0xB8C4D6},      {"HeadSnowflake", 0xA6E3FF},
    {"HeadClover", 0x5DBB3F},    {"HeadFlame", 0xFF5A1F},     {"HeadCrown", 0x5B2C91},
    {"HeadDiamond", 0x00E5E5},   {"HeadBolt", 0xFFF200},      {"HeadFox", 0xC4501A},
    {"HeadOwl", 0x7A5230},       {"HeadFrog", 0x9ACD32},      {"HeadPenguin", 0x2F3A4A},
    {"HeadBee", 0xC98B2B},       {"HeadLadybird", 0xD01010},  {"HeadRabbit", 0xE8B4B8},
    {"HeadWhale", 0x46709C},     {"HeadOctopus", 0x8E3B6E},
}};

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

// Background pictures, in catalogue order of the backgrounds that have one; BG_000, the
// free one, is the plain night sky the screens were designed on.
constexpr std::array<std::string_view, cosmetics::kBackgroundPictures> kBackgroundPictures{
    "bg_night_sky", "bg_dawn", "bg_forest", "bg_ocean", "bg_desert", "bg_aurora", "bg_blossom",
};

}  // namespace

void AddCosmeticLooks(ViewManager& view, UIManager& ui, MaterialLibrary& materials) {
  view.listHeads.clear();
  for (const Look& look : kHeadLooks)
    view.listHeads.push_back(&materials.Get(std::string(look.name), FromRgb(look.rgb)));
  view.listLineColors.clear();
  for (const Look& look : kLineColorLooks)
    view.listLineColors.push_back(&materials.Get(std::string(look.name), FromRgb(look.rgb)));
  ui.listBackgrounds.assign(kBackgroundPictures.begin(), kBackgroundPictures.end());
}

}  // namespace qm
