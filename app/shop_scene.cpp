/*
 * Builds the shop panel: title, close button, three tabs and, for heads, lines and backgrounds, a
 * hidden page with a strip of item tiles. BuildShop turns the cosmetics catalogue and the look
 * lists of the view and UI managers into Item records, and BuildStrip lays those out as sheets of
 * tiles with a row of dots. Presses go out to UIManager and ShopManager through each button's
 * onClick. Changes come back through the objects' own state: a single ShopLook, filled while the
 * strips are built, reads the marks and pagers and repaints captions, faces and dots to match.
 */
#include "app/shop_scene.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/art/game_art.hpp"
#include "game/core/cosmetic_catalogue.hpp"
#include "game/ui/shop_manager.hpp"
#include "game/ui/snap_scrolling.hpp"
#include "game/ui/ui_manager.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

constexpr int kColumns = 3;
constexpr int kRows = 3;
constexpr float kPageWidth = 960;
// Tiles stand 310 apart across and 360 down, so three columns span 2 * 310 + 280 = 900 of the 960
// page width, and three rows 2 * 360 + 330 = 1050 of the 1100 sheet height. A larger tile or
// another column needs those steps changed too.
constexpr Vec2 kItemSize{280, 330};
// Fills of the owned part: deep enough for its white caption.
constexpr Color kOwned{0.1f, 0.48f, 0.22f, 1}, kInUse{0.06f, 0.3f, 0.15f, 1};

// What a tile needs, whichever catalogue it comes from. The painter is only a view, so its text
// must live until BuildStrip copies it into the image.
struct Item {
  std::string id;
  std::optional<std::int32_t> price;  // none: not for sale
  Color preview;
  std::string picture;
  std::string_view painter;  // of the game's art; empty: the picture's own name says
};

using ItemAction = void (*)(GameObject& button);

// Keeps what the shop's items and pages say in step with their state while the shop is
// shown: the item in use says so on its owned part, and each strip's dots mark the page
// it rests on.
class ShopLook final : public Component {
 public:
  // Borrowed pointers into one tile; the scene objects must outlive their use in Update.
  struct ItemParts {
    const GameObject* mark;
    Text* caption;
    Image* face;
  };
  struct Dots {
    const SnapScrolling* pager;
    std::vector<Image*> dots;
  };
  std::vector<ItemParts> items;
  std::vector<Dots> strips;

  // Works from current state alone, so whoever changes the item in use only has to switch the
  // marks. A selectedPanID that matches no dot leaves the whole row dim.
  void Update() override {
    for (const ItemParts& item : items) {
      const bool inUse = item.mark->activeSelf();
      item.caption->text = inUse ? "In use" : "Use";
      item.face->color = inUse ? kInUse : kOwned;
    }
    for (const Dots& strip : strips)
      for (size_t i = 0; i < strip.dots.size(); ++i)
        strip.dots[i]->color = static_cast<int>(i) == strip.pager->selectedPanID ? Color{1, 1, 1, 1}
                                                                                  : Color{1, 1, 1, 0.3f};
  }
};

// One page strip: the content object moves, its children are the pages.
GameObject& BuildStrip(CanvasBuilder& canvas, GameObject& page, const std::string& name,
                       const std::vector<Item>& items, const char* buyOperation, ItemAction buy,
                       const char* getOperation, ItemAction get, ShopLook& look) {
  GameObject& strip = canvas.Rect(name, &page, {0.5f, 0.5f}, {0, 0}, {kPageWidth, 1100});
  SnapScrolling& pager = strip.AddComponent<SnapScrolling>();
  const int perPage = kColumns * kRows;
  // Rounds up: 9 items give (9 + 8) / 9 = 1 page, 10 give 2, and an empty list gives none.
  const int pageCount = (static_cast<int>(items.size()) + perPage - 1) / perPage;
  for (int p = 0; p < pageCount; ++p) {
    // Sheets lie side by side, one page width apart: 0, 960, 1920 and so on.
    GameObject& sheet = canvas.Rect(name + "Page" + std::to_string(p), &strip, {0.5f, 0.5f},
                                    {kPageWidth * static_cast<float>(p), 0}, {kPageWidth, 1100});
    pager.pages.push_back(&sheet);
    for (int k = 0; k < perPage; ++k) {
      const size_t index = static_cast<size_t>(p * perPage + k);
      if (index >= items.size()) break;
      const Item& item = items[index];
      // The integer division picks the row, and the -1 centres the grid. For k = 5, column 2 and
      // row 1 give {310, 0}: right end of the middle row.
      const Vec2 at{(static_cast<float>(k % kColumns) - 1) * 310, (static_cast<float>(k / kColumns) - 1) * 360};
      // The state dump reads a tile by child order: child 0 (the mark) means selected, child 3
      // (the owned part) means owned, and the object's name is the item id. Keep the order mark,
      // preview, price, owned when adding children.
      GameObject& button = canvas.Panel(item.id, &sheet, {0.5f, 0.5f}, at, kItemSize, {0.2f, 0.2f, 0.28f, 1});
      // The item in use lights its whole tile, within the grid like every other.
      GameObject& mark = canvas.Panel("Selected", &button, {0.5f, 0.5f}, {0, 0}, kItemSize, {0.93f, 0.74f, 0.16f, 1});
      mark.SetActive(false);
      GameObject& preview = canvas.Panel("Preview", &button, {0.5f, 0.4f}, {0, 0}, {200, 200}, item.preview);
      preview.GetComponent<Image>()->picture = item.picture;
      preview.GetComponent<Image>()->painter = std::string(item.painter);
      // The click handlers outlive this loop pass, so they hold a pointer to the tile instead of
      // the local reference.
      GameObject* self = &button;
      // The price and owned parts take a press anywhere on the tile; what they show is a
      // strip along its bottom. An item with no price is shown, never offered: its price
      // part says so and takes no press.
      const bool forSale = item.price.has_value();
      // Builds one press area with its face as first child and the caption as the face's first
      // child; the look entry below finds them by that order.
      auto part = [&](const char* name, const char* operation, ItemAction action, const std::string& caption,
                      Color face, Color text) {
        GameObject& whole = canvas.Rect(name, &button, {0.5f, 0.5f}, {0, 0}, kItemSize);
        Button& b = whole.AddComponent<Button>();
        b.operation = operation;
        // The action gets the whole tile, not the part that was pressed.
        b.onClick = [self, action] { action(*self); };
        b.item = item.id;
        GameObject& strip = canvas.Panel(std::string(name) + "Face", &whole, {0.5f, 1}, {0, -45}, {240, 80}, face);
        canvas.Label(std::string(name) + "Caption", &strip, {0.5f, 0.5f}, {0, 0}, {240, 80}, caption, 44, text)
            .display = true;
        return &whole;
      };
      GameObject& price = *part("Price", buyOperation, buy, forSale ? std::to_string(*item.price) : "Not sold",
                                forSale ? Color{0.95f, 0.6f, 0.15f, 1} : Color{0.35f, 0.35f, 0.42f, 1},
                                forSale ? Color{0.1f, 0.1f, 0.15f, 1} : Color{1, 1, 1, 1});
      price.GetComponent<Button>()->interactable = forSale;
      GameObject& owned = *part("Owned", getOperation, get, "Use", kOwned, {1, 1, 1, 1});
      // Both parts cover the same area, so a tile starts with just its price part showing.
      owned.SetActive(false);
      GameObject& ownedFace = *owned.GetChild(0);
      look.items.push_back({&mark, ownedFace.GetChild(0)->GetComponent<Text>(), ownedFace.GetComponent<Image>()});
    }
  }
  // Dots under the strip, one a page.
  GameObject& dots = canvas.Rect(name + "Dots", &page, {0.5f, 1}, {0, -25}, {kPageWidth, 30});
  ShopLook::Dots marks{&pager, {}};
  for (int p = 0; p < pageCount; ++p) {
    // Centres the row: three pages give -48, 0 and 48, two give -24 and 24. Dividing as float
    // keeps the half step for even counts.
    const float x = (static_cast<float>(p) - static_cast<float>(pageCount - 1) / 2) * 48;
    marks.dots.push_back(
        canvas.Panel(name + "Dot" + std::to_string(p), &dots, {0.5f, 0.5f}, {x, 0}, {24, 24}, {1, 1, 1, 0.3f})
            .GetComponent<Image>());
  }
  look.strips.push_back(std::move(marks));
  return strip;
}

Color ColorOf(const Material* m) { return m ? m->color : Color{}; }
// The limit itself and anything above it mean no price, which the tile shows as "Not sold".
std::optional<std::int32_t> PriceOf(std::int32_t price) {
  if (price >= cosmetics::kNotForSale) return std::nullopt;
  return price;
}

}  // namespace

// The look lists of ui and view are read once, here, so they must be filled before this call;
// later changes to them do not reach the tiles.
void BuildShop(CanvasBuilder& canvas, GameObject& panelShop, ShopManager& shop, const UIManager& ui,
               const ViewManager& view) {
  canvas.Label("ShopTitle", &panelShop, {0.5f, 0}, {0, 70}, {600, 100}, "Shop", 72);
  canvas.Control("ButtonCloseShop", &panelShop, {1, 0}, {-80, 80}, {132, 132}, "closeShop",
                 [] { UIManager::instance()->closeShop(); }, "X", {0.6f, 0.25f, 0.25f, 1});
  // The member function is called on the ShopManager instance found at press time, not on the shop
  // passed in here.
  auto tab = [&](const char* name, float x, const char* operation, void (ShopManager::*fn)(), const char* caption) {
    return &canvas.Control(name, &panelShop, {0.5f, 0}, {x, 218}, {300, 132}, operation,
                           [fn] { (ShopManager::instance()->*fn)(); }, caption, ShopManager::kIdleTab);
  };
  shop.HeadsButton = tab("HeadsButton", -320, "TapHeadsButton", &ShopManager::TapHeadsButton, "Heads");
  shop.LinesButton = tab("LinesButton", 0, "TapLinesButton", &ShopManager::TapLinesButton, "Lines");
  shop.BackgroundsButton =
      tab("BackgroundsButton", 320, "TapBackgroundsButton", &ShopManager::TapBackgroundsButton, "Backgrounds");
  for (GameObject* t : {shop.HeadsButton, shop.LinesButton, shop.BackgroundsButton})
    if (GameObject* caption = t->GetChild(0)) caption->GetComponent<Text>()->color = {0.1f, 0.1f, 0.15f, 1};

  // Pages start hidden, and nothing in this function shows one.
  auto page = [&](const char* name) {
    GameObject& p = canvas.Rect(name, &panelShop, {0.5f, 0.5f}, {0, 80}, {kPageWidth, 1200});
    p.SetActive(false);
    return &p;
  };
  shop.HeadsPanel = page("HeadsPanel");
  shop.LinesPanel = page("LinesPanel");
  shop.BackgroundsPanel = page("BackgroundsPanel");

  std::vector<Item> heads;
  for (size_t i = 0; i < cosmetics::kHeads.size(); ++i) {
    const auto& h = cosmetics::kHeads[i];
    // Materials pair with catalogue entries by index. Where the list is shorter, the head is still
    // listed, with the default colour and no picture name.
    const Material* look = i < view.listHeads.size() ? view.listHeads[i] : nullptr;
    heads.push_back({std::string(h.id), PriceOf(h.price), ColorOf(look), look ? look->name : "", looks::kHeadPainter});
  }
  std::vector<Item> lines;
  for (size_t i = 0; i < cosmetics::kLineColors.size(); ++i) {
    const Material* look = i < view.listLineColors.size() ? view.listLineColors[i] : nullptr;
    lines.push_back({std::string(cosmetics::kLineColors[i].id), PriceOf(cosmetics::kLineColorPrice),
                     ColorOf(look), look ? look->name : "", looks::kLineSamplePainter});
  }
  // A background without a picture is not offered: nobody should pay for a change they
  // cannot see.
  std::vector<Item> backgrounds;
  for (size_t i = 0; i < cosmetics::kBackgrounds.size(); ++i) {
    const auto& b = cosmetics::kBackgrounds[i];
    // Skipped entries close up, so a tile's place in the strip may differ from its catalogue
    // index; the id is what identifies it.
    const auto entry = cosmetics::PictureEntry(i);
    if (!entry || *entry >= ui.listBackgrounds.size()) continue;
    backgrounds.push_back({std::string(b.id), b.price ? PriceOf(*b.price) : std::nullopt, {1, 1, 1, 1},
                           ui.listBackgrounds[*entry], {}});
  }

  // Added before the strips because each BuildStrip call appends its tiles and dots to this one
  // component.
  ShopLook& look = panelShop.AddComponent<ShopLook>();
  BuildStrip(canvas, *shop.HeadsPanel, "HeadsStrip", heads, "buyHead",
             [](GameObject& b) { UIManager::instance()->buyHead(b); }, "getHead",
             [](GameObject& b) { UIManager::instance()->getHead(b); }, look);
  BuildStrip(canvas, *shop.LinesPanel, "LinesStrip", lines, "buyLineColor",
             [](GameObject& b) { UIManager::instance()->buyLineColor(b); }, "getLineColor",
             [](GameObject& b) { UIManager::instance()->getLineColor(b); }, look);
  // Buying a background goes to ShopManager, unlike the other five item actions, which go to
  // UIManager.
  BuildStrip(canvas, *shop.BackgroundsPanel, "BackgroundsStrip", backgrounds, "buyBackground",
             [](GameObject& b) { ShopManager::instance()->buyBackground(b); }, "getBackground",
             [](GameObject& b) { UIManager::instance()->getBackground(b); }, look);
}

}  // namespace qm
