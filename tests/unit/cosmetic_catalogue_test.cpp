// The cosmetic catalogue inside the real main scene: prices, head records, the binding of
// identifiers to the scene's looks by list position, what a lookup of an unknown item
// does to the board and the background, and whether the looks themselves can be told
// apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/scenario_runner.hpp"
#include "game/core/cosmetic_catalogue.hpp"
#include "game/core/game_manager.hpp"
#include "game/input/input_manager.hpp"
#include "engine/scene.hpp"
#include "engine/ui.hpp"
#include "game/ui/ui_manager.hpp"
#include "tests/support/running_game.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

struct Cosmetics : testing_support::RunningGame {};

TEST_F(Cosmetics, PricesOfEveryKind) {
  const GameManager& g = game();
  EXPECT_EQ(g.costHeads.size(), 26u);
  EXPECT_EQ(g.costLineColors.size(), 15u);
  EXPECT_EQ(g.costBackgrounds.size(), 8u);
  struct Case {
    const char* id;
    std::int32_t head, lineColor, background;
  };
  const Case cases[] = {
      {"Head_001", 100, INT_MAX, INT_MAX},      {"Head_008", 100, INT_MAX, INT_MAX},
      {"Head_101", 300, INT_MAX, INT_MAX},      {"Head_104", 300, INT_MAX, INT_MAX},
      {"Head_209", 300, INT_MAX, INT_MAX},      {"LineColor_001", INT_MAX, 100, INT_MAX},
      {"LineColor_107", INT_MAX, 100, INT_MAX}, {"BG_001", INT_MAX, INT_MAX, 500},
      {"BG_008", INT_MAX, INT_MAX, 500},
      // Not sold: the free background, numbers between the groups, wrong case or width.
      {"BG_000", INT_MAX, INT_MAX, INT_MAX},    {"Head_009", INT_MAX, INT_MAX, INT_MAX},
      {"Head_110", INT_MAX, INT_MAX, INT_MAX},  {"Head_200", INT_MAX, INT_MAX, INT_MAX},
      {"Head_210", INT_MAX, INT_MAX, INT_MAX},  {"LineColor_009", INT_MAX, INT_MAX, INT_MAX},
      {"LineColor_108", INT_MAX, INT_MAX, INT_MAX}, {"BG_009", INT_MAX, INT_MAX, INT_MAX},
      {"head_001", INT_MAX, INT_MAX, INT_MAX},  {"Head_01", INT_MAX, INT_MAX, INT_MAX},
      {"Head_0010", INT_MAX, INT_MAX, INT_MAX}, {"", INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.getCostHead(c.id), c.head) << c.id;
    EXPECT_EQ(g.getCostLineColor(c.id), c.lineColor) << c.id;
    EXPECT_EQ(g.getCostBackground(c.id), c.background) << c.id;
  }
  for (const auto& l : cosmetics::kLineColors) EXPECT_EQ(g.getCostLineColor(std::string(l.id)), 100) << l.id;
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(g.getCostBackground("BG_00" + std::to_string(n)), 500) << n;
}

TEST_F(Cosmetics, PriceMapsAreBuiltAfreshEachTime) {
  GameManager& g = game();
  g.costHeads["Head_999"] = 1;
  g.costHeads["Head_001"] = 1;
  g.costLineColors["LineColor_999"] = 1;
  g.costBackgrounds["BG_000"] = 1;
  g.SetCostHeads();
  g.SetCostLineColors();
  g.SetCostBackgrounds();
  EXPECT_EQ(g.getCostHead("Head_999"), INT_MAX);
  EXPECT_EQ(g.getCostHead("Head_001"), 100);
  EXPECT_EQ(g.getCostLineColor("LineColor_999"), INT_MAX);
  EXPECT_EQ(g.getCostBackground("BG_000"), INT_MAX);
  EXPECT_EQ(g.costHeads.size(), 26u);
}

TEST_F(Cosmetics, HeadRecords) {
  const auto& heads = view().heads;
  EXPECT_EQ(heads.size(), 20u);
  for (const char* id : {"Head_104", "Head_105", "Head_106", "Head_107", "Head_108", "Head_109"})
    EXPECT_FALSE(heads.contains(id)) << id;
  struct Case {
    const char* id;
    Head record;
  };
  const Case cases[] = {
      {"Head_001", {0.7f, 0.7f, 0, 0}},          {"Head_007", {0.7f, 0.7f, 0, 0}},
      {"Head_101", {1.1f, 1.1f, -0.023f, 0.005f}}, {"Head_102", {1, 1, 0, -0.04f}},
      {"Head_103", {1, 1, 0, 0}},                {"Head_201", {0.69f, 0.82f, 0, -0.064f}},
      {"Head_205", {0.97f, 0.93f, 0, 0.11f}},    {"Head_208", {0.72f, 1.05f, 0, 0.16f}},
      {"Head_209", {0.97f, 0.81f, 0, 0.06f}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(heads.contains(c.id)) << c.id;
    const Head& h = heads.at(c.id);
    EXPECT_EQ((std::array{h.scaleX, h.scaleY, h.dx, h.dz}),
              (std::array{c.record.scaleX, c.record.scaleY, c.record.dx, c.record.dz}))
        << c.id;
  }
}

TEST_F(Cosmetics, IdentifiersWearTheLookAtTheirListPosition) {
  const ViewManager& v = view();
  ASSERT_GE(v.listHeads.size(), 26u);
  ASSERT_GE(v.listLineColors.size(), 15u);
  ASSERT_GE(ui().listBackgrounds.size(), 7u);
  EXPECT_EQ(v.headsMaterials.size(), 26u);
  for (size_t k = 0; k < cosmetics::kHeads.size(); ++k)
    EXPECT_EQ(v.headsMaterials.at(std::string(cosmetics::kHeads[k].id)), v.listHeads[k]) << k;
  // Positions run on across the groups with no gap.
  EXPECT_EQ(v.headsMaterials.at("Head_104"), v.listHeads[11]);
  EXPECT_EQ(v.headsMaterials.at("Head_105"), v.listHeads[12]);
  EXPECT_EQ(v.headsMaterials.at("Head_201"), v.listHeads[17]);
  EXPECT_EQ(v.lineColorsMaterials.size(), 15u);
  EXPECT_EQ(v.lineColorsMaterials.at("LineColor_008"), v.listLineColors[7]);
  EXPECT_EQ(v.lineColorsMaterials.at("LineColor_101"), v.listLineColors[8]);
  EXPECT_EQ(v.lineColorsMaterials.at("LineColor_107"), v.listLineColors[14]);
  const auto& backgrounds = ui().backgrounds;
  EXPECT_EQ(backgrounds.size(), 7u);
  for (int n = 0; n <= 6; ++n)
    EXPECT_EQ(backgrounds.at("BG_00" + std::to_string(n)), ui().listBackgrounds[static_cast<size_t>(n)]) << n;
  EXPECT_FALSE(backgrounds.contains("BG_007"));
  EXPECT_FALSE(backgrounds.contains("BG_008"));
}

TEST_F(Cosmetics, HeadWithoutARecordChangesOnlyItsMaterial) {
  ViewManager& v = view();
  InputManager::instance()->path = {{5, 5}};
  game().currentHead = "Head_208";
  v.setHead();
  v.setHeadPosition();
  EXPECT_EQ(v.head->localScale, (Vec3{0.72f, 1.05f, 1}));
  EXPECT_EQ(v.head->position, (Vec3{0, 0.42f, 0.16f}));
  EXPECT_EQ(v.head->material, v.listHeads[24]);

  game().currentHead = "Head_104";
  v.setHead();
  v.setHeadPosition();
  EXPECT_EQ(v.head->localScale, (Vec3{0.72f, 1.05f, 1}));  // what the previous head left
  EXPECT_EQ(v.head->position, (Vec3{0, 0.42f, 0}));       // the cell centre
  EXPECT_EQ(v.head->material, v.listHeads[11]);

  // An identifier the catalogue does not know leaves the head as it is.
  game().currentHead = "Head_999";
  v.setHead();
  EXPECT_EQ(v.head->localScale, (Vec3{0.72f, 1.05f, 1}));
  EXPECT_EQ(v.head->material, v.listHeads[11]);
}

TEST_F(Cosmetics, BackgroundWithoutAPictureKeepsTheShownOne) {
  Image& image = *ui().BackgroundCanvasImage;
  struct Case {
    const char* current;
    std::string shown;
  };
  const Case cases[] = {
      {"BG_003", ui().listBackgrounds[3]}, {"BG_007", ui().listBackgrounds[3]}, {"", ui().listBackgrounds[3]},
      {"BG_000", ui().listBackgrounds[0]}, {"BG_008", ui().listBackgrounds[0]}, {"bg_000", ui().listBackgrounds[0]},
      {"BG_006", ui().listBackgrounds[6]},
  };
  for (const Case& c : cases) {
    game().currentBackground = c.current;
    ui().setBackground();
    EXPECT_EQ(image.picture, c.shown) << c.current;
  }
}

TEST_F(Cosmetics, ShortOrHoleyListsOfLooksBindWhatTheyHold) {
  ViewManager& v = view();
  const std::vector<const Material*> full = v.listHeads;
  v.headsMaterials.clear();
  v.listHeads.assign(full.begin(), full.begin() + 12);
  v.listHeads[3] = nullptr;
  v.setDictHeads();
  EXPECT_EQ(Take(), "console-warning: listHeads: 15 of 26 looks missing\n");
  EXPECT_EQ(v.headsMaterials.size(), 11u);
  EXPECT_EQ(v.headsMaterials.at("Head_104"), full[11]);
  EXPECT_FALSE(v.headsMaterials.contains("Head_004"));
  EXPECT_FALSE(v.headsMaterials.contains("Head_105"));
  // A head without a look keeps the one it wears.
  const Material* worn = v.head->material;
  game().currentHead = "Head_105";
  v.setHead();
  EXPECT_EQ(v.head->material, worn);

  v.lineColorsMaterials.clear();
  v.listLineColors.clear();
  v.setDictLineColors();
  EXPECT_EQ(Take(), "console-warning: listLineColors: 15 of 15 looks missing\n");
  EXPECT_TRUE(v.lineColorsMaterials.empty());

  UIManager& u = ui();
  u.backgrounds.clear();
  u.listBackgrounds = {"a", "", "c"};
  u.setDictBackgrounds();
  EXPECT_EQ(Take(), "console-warning: listBackgrounds: 5 of 7 looks missing\n");
  EXPECT_EQ(u.backgrounds, (std::map<std::string, std::string>{{"BG_000", "a"}, {"BG_002", "c"}}));

  // Complete lists bind silently; entries beyond the catalogue are not used.
  v.listHeads = full;
  v.listHeads.push_back(full[0]);
  v.setDictHeads();
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(v.headsMaterials.size(), 26u);
}

// Colour science for the looks below: OKLab distances (about 0.02 is just noticeable)
// of sRGB colours as seen with normal vision and with the three dichromacies, simulated
// with the matrices of Machado, Oliveira and Fernandes (2009) at full severity.
using Rgb = std::array<double, 3>;
using Matrix = std::array<Rgb, 3>;
constexpr Matrix kNormal{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr Matrix kProtanopia{
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix kDeuteranopia{
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kTritanopia{
    {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};
struct Vision {
  const char* name;
  Matrix m;
};
constexpr Vision kVisions[] = {
    {"normal", kNormal}, {"protanopia", kProtanopia}, {"deuteranopia", kDeuteranopia}, {"tritanopia", kTritanopia}};

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

Rgb OkLab(Color c, const Matrix& vision) {
  const Rgb in{Linear(c.r), Linear(c.g), Linear(c.b)};
  Rgb rgb{};
  for (int i = 0; i < 3; ++i)
    rgb[i] = std::clamp(vision[i][0] * in[0] + vision[i][1] * in[1] + vision[i][2] * in[2], 0.0, 1.0);
  const double l = std::cbrt(0.4122214708 * rgb[0] + 0.5363325363 * rgb[1] + 0.0514459929 * rgb[2]);
  const double m = std::cbrt(0.2119034982 * rgb[0] + 0.6806995451 * rgb[1] + 0.1073969566 * rgb[2]);
  const double s = std::cbrt(0.0883024619 * rgb[0] + 0.2817188376 * rgb[1] + 0.6299787005 * rgb[2]);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double Difference(Color a, Color b, const Matrix& vision) {
  const Rgb x = OkLab(a, vision), y = OkLab(b, vision);
  return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
}

TEST(ColourDifference, MatchesKnownValues) {
  // Black to white is the whole lightness range; a dichromat loses the red-green axis.
  EXPECT_NEAR(Difference({0, 0, 0, 1}, {1, 1, 1, 1}, kNormal), 1.0, 1e-3);
  EXPECT_GT(Difference({0.8f, 0.2f, 0.2f, 1}, {0.45f, 0.45f, 0.1f, 1}, kNormal), 0.15);
  EXPECT_LT(Difference({0.8f, 0.2f, 0.2f, 1}, {0.45f, 0.45f, 0.1f, 1}, kDeuteranopia), 0.08);
}

TEST_F(Cosmetics, LooksAreDistinctAndLineColoursReadForEveryVision) {
  const ViewManager& v = view();
  ASSERT_EQ(v.listHeads.size(), 26u);
  ASSERT_EQ(v.listLineColors.size(), 15u);
  ASSERT_EQ(ui().listBackgrounds.size(), 7u);
  // The looks are the scene's own: none of them is a template's material under another
  // role (the material library hands out an existing material for a name in use).
  std::set<const Material*> templates{v.cellP->material, v.dotP->material, v.dotLineP->material,
                                      v.dotHintP->material};
  std::set<std::string> names;
  for (const auto* list : {&v.listHeads, &v.listLineColors})
    for (const Material* m : *list) {
      ASSERT_NE(m, nullptr);
      EXPECT_FALSE(templates.contains(m)) << m->name;
      EXPECT_TRUE(names.insert(m->name).second) << m->name;
    }
  EXPECT_EQ(std::set<std::string>(ui().listBackgrounds.begin(), ui().listBackgrounds.end()).size(), 7u);
  for (const std::string& picture : ui().listBackgrounds) EXPECT_FALSE(picture.empty());

  for (size_t i = 0; i < v.listHeads.size(); ++i)
    for (size_t j = i + 1; j < v.listHeads.size(); ++j)
      EXPECT_GE(Difference(v.listHeads[i]->color, v.listHeads[j]->color, kNormal), 0.05)
          << v.listHeads[i]->name << " " << v.listHeads[j]->name;

  // The line must stand out on the cells it is drawn over and from the hint marks, and
  // each colour from every other, for players with any of the common deficiencies too.
  const Color cell = v.cellP->material->color, hint = v.dotHintP->material->color;
  for (const Vision& vision : kVisions)
    for (size_t i = 0; i < v.listLineColors.size(); ++i) {
      const Material& a = *v.listLineColors[i];
      EXPECT_GE(Difference(a.color, cell, vision.m), 0.15) << vision.name << " " << a.name << " on a cell";
      EXPECT_GE(Difference(a.color, hint, vision.m), 0.07) << vision.name << " " << a.name << " and a hint";
      for (size_t j = i + 1; j < v.listLineColors.size(); ++j) {
        const Material& b = *v.listLineColors[j];
        EXPECT_GE(Difference(a.color, b.color, vision.m), 0.07) << vision.name << " " << a.name << " " << b.name;
      }
    }
}

TEST_F(Cosmetics, DefaultItemsAreSoldOrFreeAndHaveTheirLooks) {
  // A new player wears the defaults; they must be complete items of the catalogue.
  const std::string head(cosmetics::kDefaultHead), line(cosmetics::kDefaultLineColor),
      background(cosmetics::kDefaultBackground);
  EXPECT_TRUE(view().heads.contains(head));
  EXPECT_TRUE(view().headsMaterials.contains(head));
  EXPECT_TRUE(view().lineColorsMaterials.contains(line));
  EXPECT_TRUE(ui().backgrounds.contains(background));
}

}  // namespace
}  // namespace qm
