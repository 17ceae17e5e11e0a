// The cosmetic catalogue: identifiers, prices, head records and the material and
// picture bindings of every head, line colour and background.
#include "game/core/cosmetic_catalogue.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/core/game_manager.hpp"
#include "engine/console.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

// The identifiers key the save record and name the shop's buttons, so a typo in a table
// would silently orphan an item: the tables are checked when the game is compiled.
constexpr bool IsIdentifier(std::string_view id, std::string_view prefix) {
  // Exactly three characters must follow the prefix: "Head_007" passes (5 + 3 = 8), while
  // "Head_07" and "Head_0007" fail on length. The size test also keeps the start of the digit scan
  // below inside the identifier.
  if (id.size() != prefix.size() + 3 || id.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(id.begin() + static_cast<long>(prefix.size()), id.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Compares each pair once: j starts past i, so an item never meets itself. The key is whatever
// idOf returns, which lets the same check serve identifiers, materials and colours.
template <class Items, class IdOf>
constexpr bool AllDistinct(const Items& items, IdOf idOf) {
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t j = i + 1; j < items.size(); ++j)
      if (idOf(items[i]) == idOf(items[j])) return false;
  return true;
}

template <class Items, class IdOf>
constexpr bool Holds(const Items& items, IdOf idOf, std::string_view id) {
  return std::any_of(items.begin(), items.end(), [&](const auto& item) { return idOf(item) == id; });
}

constexpr auto kHeadId = [](const cosmetics::HeadItem& h) { return h.id; };
constexpr auto kLineColorId = [](const cosmetics::LineColorItem& l) { return l.id; };
constexpr auto kBackgroundId = [](const cosmetics::BackgroundItem& b) { return b.id; };

static_assert(std::all_of(cosmetics::kHeads.begin(), cosmetics::kHeads.end(),
                          [](const auto& h) { return IsIdentifier(h.id, "Head_"); }));
static_assert(std::all_of(cosmetics::kLineColors.begin(), cosmetics::kLineColors.end(),
                          [](const auto& l) { return IsIdentifier(l.id, "LineColor_"); }));
static_assert(std::all_of(cosmetics::kBackgrounds.begin(), cosmetics::kBackgrounds.end(),
                          [](const auto& b) { return IsIdentifier(b.id, "BG_"); }));
static_assert(AllDistinct(cosmetics::kHeads, kHeadId));
static_assert(AllDistinct(cosmetics::kLineColors, kLineColorId));
static_assert(AllDistinct(cosmetics::kBackgrounds, kBackgroundId));
// Each default must be a row of its table, or a new player would wear an identifier that no price
// or look is filed under.
static_assert(Holds(cosmetics::kHeads, kHeadId, cosmetics::kDefaultHead));
static_assert(Holds(cosmetics::kLineColors, kLineColorId, cosmetics::kDefaultLineColor));
static_assert(Holds(cosmetics::kBackgrounds, kBackgroundId, cosmetics::kDefaultBackground));
// Every look is worn by exactly one item, and is one the board's contract names: two
// heads in one drawing, or two line colours in one material or one colour, would leave
// the shop selling the same thing twice.
template <class Items, class LookOf>
constexpr bool EachLookOnce(const Items& items, LookOf lookOf, std::size_t looks) {
  // Counts the wearers of every look number below `looks`; none fails just as two do. An empty
  // optional matches no number, so backgrounds without a picture are passed over.
  for (std::size_t k = 0; k < looks; ++k) {
    std::size_t wearers = 0;
    for (const auto& item : items)
      if (const auto look = lookOf(item); look && static_cast<std::size_t>(*look) == k) ++wearers;
    if (wearers != 1) return false;
  }
  // The count above sees only numbers below `looks`, so a look past the end of the board's list
  // has to be caught separately.
  for (const auto& item : items)
    if (const auto look = lookOf(item); look && static_cast<std::size_t>(*look) >= looks) return false;
  return true;
}
// A head must have a look, so it is wrapped in an optional to give the checker the same shape as a
// background's picture.
static_assert(EachLookOnce(cosmetics::kHeads, [](const auto& h) { return std::optional(h.look); },
                           board::kHeadLooks.size()));
static_assert(EachLookOnce(cosmetics::kBackgrounds, [](const auto& b) { return b.picture; },
                           board::kBackgroundPictures.size()));
static_assert(AllDistinct(cosmetics::kHeads, [](const auto& h) { return h.colour; }));
static_assert(AllDistinct(cosmetics::kLineColors, [](const auto& l) { return l.material; }));
static_assert(AllDistinct(cosmetics::kLineColors, [](const auto& l) { return l.colour; }));
// The 32-bit field would also accept a value with a fourth byte; the limit holds the rows to
// 0xRRGGBB.
static_assert(std::all_of(cosmetics::kLineColors.begin(), cosmetics::kLineColors.end(),
                          [](const auto& l) { return l.colour <= 0xFFFFFF; }));
static_assert(std::all_of(cosmetics::kHeads.begin(), cosmetics::kHeads.end(),
                          [](const auto& h) { return h.colour <= 0xFFFFFF; }));

template <class Look>
bool BindByPosition(const std::vector<Look>& list, std::size_t position, bool (*usable)(const Look&),
                    const std::string& id, std::map<std::string, Look>& into) {
  // The bounds test comes first so that list[position] is read only when it exists: with 26
  // entries, position 26 is refused. A refusal leaves `into` untouched, so an earlier binding of
  // the identifier stays.
  if (position >= list.size() || !usable(list[position])) return false;
  // Binding an identifier again replaces its look, where a plain insert would keep the old one.
  // For materials only the pointer is stored, so the material must outlive its use through the
  // map.
  into.insert_or_assign(id, list[position]);
  return true;
}

// The parameter is spelled as `const Look&` for a Look of `const Material*`, as the function
// pointer taken by BindByPosition requires.
bool UsableMaterial(const Material* const& m) { return m != nullptr; }
bool UsablePicture(const std::string& p) { return !p.empty(); }

}  // namespace

namespace cosmetics {

bool BindLook(const std::vector<const Material*>& list, std::size_t position, const std::string& id,
              std::map<std::string, const Material*>& into) {
  return BindByPosition(list, position, UsableMaterial, id, into);
}

bool BindLook(const std::vector<std::string>& list, std::size_t position, const std::string& id,
              std::map<std::string, std::string>& into) {
  return BindByPosition(list, position, UsablePicture, id, into);
}

void WarnMissingLooks(const Component& owner, const char* list, std::size_t missing, std::size_t needed) {
  // A count of zero is silent, so a caller can pass its count without testing it first.
  if (missing == 0) return;
  owner.scene().console().Warning(std::string(list) + ": " + std::to_string(missing) + " of " +
                                  std::to_string(needed) + " looks missing");
}

}  // namespace cosmetics

void GameManager::SetCostHeads() {
  // Emptied first because emplace never overwrites: a price left from an earlier run would
  // otherwise survive.
  costHeads = {};
  for (const auto& h : cosmetics::kHeads) costHeads.emplace(h.id, h.price);
}

void GameManager::SetCostLineColors() {
  costLineColors = {};
  // The rows carry no price of their own; every line colour gets the same 100.
  for (const auto& l : cosmetics::kLineColors) costLineColors.emplace(l.id, cosmetics::kLineColorPrice);
}

void GameManager::SetCostBackgrounds() {
  costBackgrounds = {};
  // A background without a price gets no entry, so getCostBackground("BG_000") finds nothing and
  // answers 2147483647. BG_007 has a price but no picture and is still entered, at 500.
  for (const auto& b : cosmetics::kBackgrounds)
    if (b.price) costBackgrounds.emplace(b.id, *b.price);
}

}  // namespace qm
