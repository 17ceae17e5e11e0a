#pragma once
// The cosmetic items of the game in their catalogue order: every head, line colour and
// background with its price and, for heads, its scale and offset. The order is also the
// order of the scene's lists of looks: item k of a kind wears entry k of its list (a
// background says which entry it wears, since two of them have no picture yet).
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
};

inline constexpr std::array<HeadItem, 26> kHeads{{
    {"Head_001", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_002", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_003", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_004", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_005", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_006", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_007", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_008", 100, Head{0.7f, 0.7f, 0, 0}},
    {"Head_101", 300, Head{1.1f, 1.1f, -0.023f, 0.005f}},
    {"Head_102", 300, Head{1, 1, 0, -0.04f}},
    {"Head_103", 300, Head{1, 1, 0, 0}},
    {"Head_104", 300, std::nullopt},
    {"Head_105", 300, std::nullopt},
    {"Head_106", 300, std::nullopt},
    {"Head_107", 300, std::nullopt},
    {"Head_108", 300, std::nullopt},
    {"Head_109", 300, std::nullopt},
    {"Head_201", 300, Head{0.69f, 0.82f, 0, -0.064f}},
    {"Head_202", 300, Head{0.92f, 0.78f, 0, 0.03f}},
    {"Head_203", 300, Head{0.85f, 0.88f, 0, 0.013f}},
    {"Head_204", 300, Head{1.13f, 0.92f, 0, 0.016f}},
    {"Head_205", 300, Head{0.97f, 0.93f, 0, 0.11f}},
    {"Head_206", 300, Head{0.72f, 0.72f, 0, 0}},
    {"Head_207", 300, Head{0.72f, 0.72f, 0, 0}},
    {"Head_208", 300, Head{0.72f, 1.05f, 0, 0.16f}},
    {"Head_209", 300, Head{0.97f, 0.81f, 0, 0.06f}},
}};

inline constexpr std::int32_t kLineColorPrice = 100;

inline constexpr std::array<std::string_view, 15> kLineColors{
    "LineColor_001", "LineColor_002", "LineColor_003", "LineColor_004", "LineColor_005",
    "LineColor_006", "LineColor_007", "LineColor_008", "LineColor_101", "LineColor_102",
    "LineColor_103", "LineColor_104", "LineColor_105", "LineColor_106", "LineColor_107",
};

struct BackgroundItem {
  std::string_view id;
  std::optional<std::int32_t> price;   // none: not sold (the free starting background)
  std::optional<std::size_t> picture;  // entry of the scene's background pictures
};

inline constexpr std::array<BackgroundItem, 9> kBackgrounds{{
    {"BG_000", std::nullopt, 0},
    {"BG_001", 500, 1},
    {"BG_002", 500, 2},
    {"BG_003", 500, 3},
    {"BG_004", 500, 4},
    {"BG_005", 500, 5},
    {"BG_006", 500, 6},
    {"BG_007", 500, std::nullopt},
    {"BG_008", 500, std::nullopt},
}};

// How many looks the scene's lists must hold.
inline constexpr std::size_t kHeadLooks = kHeads.size();
inline constexpr std::size_t kLineColorLooks = kLineColors.size();
inline constexpr std::size_t kBackgroundPictures = 7;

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
