#pragma once
// The cosmetic items of the game in their catalogue order, one row per item: every head
// with its price, scale and offset, look and colour; every line colour with its material
// and colour; every background with its price and picture. The scene's lists of looks
// are made from these rows in this order, so item k of a kind wears entry k of its list
// (backgrounds count only those with a picture, since two have none yet).
//
// The managers' maps are filled from these tables once at start-up; the shop and the
// tests read the tables when they need every item of a kind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/view/board_looks.hpp"
#include "game/view/view_manager.hpp"

namespace qm::cosmetics {

// What a price lookup yields for an item that is not sold: more than any wallet holds,
// so the coin check refuses it like any purchase the player cannot afford.
inline constexpr std::int32_t kNotForSale = std::numeric_limits<std::int32_t>::max();

struct HeadItem {
  std::string_view id;
  std::int32_t price;
  // Scale and offset on the board; heads without one keep the scale the previous head
  // left and sit on the cell centre.
  std::optional<Head> record;
  board::HeadLook look;
  // 0xRRGGBB: the paint of the look's drawing, and all a renderer without the drawing
  // (or the headless scene) shows.
  std::uint32_t colour;
};

// Gem beads, then symbols, then animals. Head_007, the head every player starts with,
// keeps the blue of the scene's plain head.
using Look = board::HeadLook;
inline constexpr std::array<HeadItem, 26> kHeads{{
    {"Head_001", 100, Head{0.7f, 0.7f, 0, 0}, Look::Ruby, 0x9B111E},
    {"Head_002", 100, Head{0.7f, 0.7f, 0, 0}, Look::Amber, 0xFFA000},
    {"Head_003", 100, Head{0.7f, 0.7f, 0, 0}, Look::Citrine, 0xE8D44D},
    {"Head_004", 100, Head{0.7f, 0.7f, 0, 0}, Look::Emerald, 0x1E8C4E},
    {"Head_005", 100, Head{0.7f, 0.7f, 0, 0}, Look::Turquoise, 0x30C5C0},
    {"Head_006", 100, Head{0.7f, 0.7f, 0, 0}, Look::Amethyst, 0x9966CC},
    {"Head_007", 100, Head{0.7f, 0.7f, 0, 0}, Look::Sapphire, 0x3373E6},
    {"Head_008", 100, Head{0.7f, 0.7f, 0, 0}, Look::Pearl, 0xEAE6DA},
    {"Head_101", 300, Head{1.1f, 1.1f, -0.023f, 0.005f}, Look::Star, 0xD4A017},
    {"Head_102", 300, Head{1, 1, 0, -0.04f}, Look::Heart, 0xE8436F},
    {"Head_103", 300, Head{1, 1, 0, 0}, Look::Moon, 0xB8C4D6},
    {"Head_104", 300, std::nullopt, Look::Snowflake, 0xA6E3FF},
    {"Head_105", 300, std::nullopt, Look::Clover, 0x5DBB3F},
    {"Head_106", 300, std::nullopt, Look::Flame, 0xFF5A1F},
    {"Head_107", 300, std::nullopt, Look::Crown, 0x5B2C91},
    {"Head_108", 300, std::nullopt, Look::Diamond, 0x00E5E5},
    {"Head_109", 300, std::nullopt, Look::Bolt, 0xFFF200},
    {"Head_201", 300, Head{0.69f, 0.82f, 0, -0.064f}, Look::Fox, 0xC4501A},
    {"Head_202", 300, Head{0.92f, 0.78f, 0, 0.03f}, Look::Owl, 0x7A5230},
    {"Head_203", 300, Head{0.85f, 0.88f, 0, 0.013f}, Look::Frog, 0x9ACD32},
    {"Head_204", 300, Head{1.13f, 0.92f, 0, 0.016f}, Look::Penguin, 0x2F3A4A},
    {"Head_205", 300, Head{0.97f, 0.93f, 0, 0.11f}, Look::Bee, 0xC98B2B},
    {"Head_206", 300, Head{0.72f, 0.72f, 0, 0}, Look::Ladybird, 0xD01010},
    {"Head_207", 300, Head{0.72f, 0.72f, 0, 0}, Look::Rabbit, 0xE8B4B8},
    {"Head_208", 300, Head{0.72f, 1.05f, 0, 0.16f}, Look::Whale, 0x46709C},
    {"Head_209", 300, Head{0.97f, 0.81f, 0, 0.06f}, Look::Octopus, 0x8E3B6E},
}};

inline constexpr std::int32_t kLineColorPrice = 100;

struct LineColorItem {
  std::string_view id;
  std::string_view material;  // the name of its material in the scene
  std::uint32_t colour;       // 0xRRGGBB
};

// Fifteen hues cannot all differ in hue alone for a player with a colour-vision
// deficiency, so the set was chosen by lightness as much as by hue: every pair stays
// apart, and every colour stands out on the pale cells and from the hint marks, under
// normal vision and simulated protanopia, deuteranopia and tritanopia (the unit tests
// hold it to that). LineColor_007, the starting colour, is the cobalt closest to the
// scene's plain line.
inline constexpr std::array<LineColorItem, 15> kLineColors{{
    {"LineColor_001", "LineVermilion", 0xF54600}, {"LineColor_002", "LineOrange", 0xF39730},
    {"LineColor_003", "LineJade", 0x0C967B},      {"LineColor_004", "LineSkyBlue", 0x82B8FF},
    {"LineColor_005", "LineViolet", 0x6F2788},    {"LineColor_006", "LineRaspberry", 0xB61C6B},
    {"LineColor_007", "LineCobalt", 0x0466C2},    {"LineColor_008", "LineMidnight", 0x141A38},
    {"LineColor_101", "LineWine", 0x93084A},      {"LineColor_102", "LineRoyalBlue", 0x0C42B3},
    {"LineColor_103", "LineBronze", 0x6D5904},    {"LineColor_104", "LineOrchid", 0xC07DAF},
    {"LineColor_105", "LineMoss", 0x788B42},      {"LineColor_106", "LineLavender", 0x9F90E2},
    {"LineColor_107", "LinePine", 0x004C34},
}};

struct BackgroundItem {
  std::string_view id;
  std::optional<std::int32_t> price;                 // none: not sold (the free starting background)
  std::optional<board::BackgroundPicture> picture;  // none: not offered yet
};

// The backgrounds with a picture wear the scene's list of pictures in this order.
using Picture = board::BackgroundPicture;
inline constexpr std::array<BackgroundItem, 9> kBackgrounds{{
    {"BG_000", std::nullopt, Picture::NightSky},
    {"BG_001", 500, Picture::Dawn},
    {"BG_002", 500, Picture::Forest},
    {"BG_003", 500, Picture::Ocean},
    {"BG_004", 500, Picture::Desert},
    {"BG_005", 500, Picture::Aurora},
    {"BG_006", 500, Picture::Blossom},
    {"BG_007", 500, std::nullopt},
    {"BG_008", 500, std::nullopt},
}};

// How many looks the scene's lists must hold.
inline constexpr std::size_t kHeadLooks = kHeads.size();
inline constexpr std::size_t kLineColorLooks = kLineColors.size();
inline constexpr std::size_t kBackgroundPictures = [] {
  std::size_t pictured = 0;
  for (const BackgroundItem& b : kBackgrounds) pictured += b.picture.has_value();
  return pictured;
}();

// The entry of the scene's background pictures that background `index` wears: the count
// of pictured backgrounds before it. None for one without a picture.
constexpr std::optional<std::size_t> PictureEntry(std::size_t index) {
  if (index >= kBackgrounds.size() || !kBackgrounds[index].picture) return std::nullopt;
  std::size_t entry = 0;
  for (std::size_t i = 0; i < index; ++i) entry += kBackgrounds[i].picture.has_value();
  return entry;
}

// What a player owns and wears before buying anything.
inline constexpr std::string_view kDefaultHead = "Head_007";
inline constexpr std::string_view kDefaultLineColor = "LineColor_007";
inline constexpr std::string_view kDefaultBackground = "BG_000";

// Binds the item `id` to entry `position` of a scene's list of looks (a material, or a
// picture's name); false, binding nothing, when the list has no usable entry there.
bool BindLook(const std::vector<const Material*>& list, std::size_t position, const std::string& id,
              std::map<std::string, const Material*>& into);
bool BindLook(const std::vector<std::string>& list, std::size_t position, const std::string& id,
              std::map<std::string, std::string>& into);

// A scene whose list of looks is too short (or has holes) is a mistake of the scene, not
// of the player: the items without a look keep whatever look they had, and the developer
// console says so once ("listHeads: 2 of 26 looks missing").
void WarnMissingLooks(const Component& owner, const char* list, std::size_t missing, std::size_t needed);

}  // namespace qm::cosmetics
