// What the documentation promises a player, held against the running game: every head's
// material and colour, every line colour and background picture (docs/looks.md), and the
// desktop ads' load time, interstitial close delay and length (docs/ads.md). The tables
// are read from the documents themselves, never from the code's own tables or defaults,
// so a look swapped in the catalogue or a timing changed in the client fails here until
// the page says so too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ads.hpp"
#include "engine/settings.hpp"
#include "engine/ui.hpp"
#include "game/clients/local_ads.hpp"
#include "tests/support/running_game.hpp"

namespace qm {
namespace {

using Row = std::map<std::string, std::string>;

std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(" `");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" `") - first + 1);
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line.substr(1));  // past the opening bar
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trim(cell));
  if (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

// The first table under the heading `section` of the document, one row per line keyed by
// its column names (code marks around a cell dropped). Empty when there is none.
std::vector<Row> DocumentTable(const std::string& document, const std::string& section) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/" + document);
  std::vector<Row> rows;
  std::vector<std::string> columns;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      if (!rows.empty()) break;
      inSection = line == section;
      continue;
    }
    if (!inSection) continue;
    if (!line.starts_with("|")) {
      if (!rows.empty()) break;
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (columns.empty()) {
      columns = cells;
    } else if (!cells.empty() && cells[0].starts_with("---")) {
      continue;
    } else {
      Row row;
      for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) row[columns[i]] = cells[i];
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// "#RRGGBB" as the 0-255 channels the page gives.
std::vector<int> Channels(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') return {};
  const auto rgb = static_cast<std::uint32_t>(std::stoul(hex.substr(1), nullptr, 16));
  return {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
}
std::vector<int> Channels(const Color& c) {
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255))};
}

template <class Map>
std::set<std::string> Keys(const Map& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

// Each item is put on as the shop does, and the board or the canvas must then show the
// look its row names.
struct DocumentedLooks : testing_support::RunningGame {};

TEST_F(DocumentedLooks, EveryHeadWearsTheMaterialAndColourOfItsRow) {
  const std::vector<Row> rows = DocumentTable("docs/looks.md", "## The heads");
  ASSERT_EQ(rows.size(), 26u) << "the heads' table of docs/looks.md";
  std::set<std::string> documented;
  for (const Row& row : rows) {
    const std::string& id = row.at("item");
    documented.insert(id);
    game().currentHead = id;
    view().setHead();
    const Material& worn = *view().head->material;
    EXPECT_EQ(worn.name, row.at("material")) << id;
    EXPECT_EQ(Channels(worn.color), Channels(row.at("colour"))) << id << " wears " << worn.name;
  }
  EXPECT_EQ(documented, Keys(view().headsMaterials)) << "every head the game sells is on the page";
  EXPECT_EQ(documented, Keys(game().costHeads));
}

TEST_F(DocumentedLooks, EveryLineColourAndBackgroundIsTheOneOfItsRow) {
  const std::vector<Row> lines = DocumentTable("docs/looks.md", "## The line colours");
  ASSERT_EQ(lines.size(), 15u) << "the line colours' table of docs/looks.md";
  ASSERT_GT(view().startDots->childCount(), 0);
  std::set<std::string> documented;
  for (const Row& row : lines) {
    const std::string& id = row.at("item");
    documented.insert(id);
    game().currentLineColor = id;
    view().ReDrawTail();
    EXPECT_EQ(Channels(view().startDots->GetChild(0)->material->color), Channels(row.at("colour")))
        << id << " (" << row.at("name") << ")";
  }
  EXPECT_EQ(documented, Keys(view().lineColorsMaterials));

  const std::vector<Row> backgrounds = DocumentTable("docs/looks.md", "## The background pictures");
  ASSERT_EQ(backgrounds.size(), 7u) << "the backgrounds' table of docs/looks.md";
  documented.clear();
  for (const Row& row : backgrounds) {
    documented.insert(row.at("item"));
    game().currentBackground = row.at("item");
    ui().setBackground();
    EXPECT_EQ(ui().BackgroundCanvasImage->picture, row.at("picture")) << row.at("item");
  }
  EXPECT_EQ(documented, Keys(ui().backgrounds)) << "only the backgrounds with a picture";
}

// The desktop client as the game makes it, from settings that leave every timing alone.
struct DocumentedAdTimings : ::testing::Test {
  struct Heard : AdsListener {
    std::vector<std::string> finished;
    void OnAdsReady(std::string_view) override {}
    void OnAdsDidError(std::string_view) override {}
    void OnAdsDidStart(std::string_view) override {}
    void OnAdsDidFinish(std::string_view p, AdResult r) override {
      finished.push_back(std::string(p) + " " + std::string(AdResultName(r)));
    }
  };

  Settings settings;
  LocalAds ads{LocalAdsConfig::FromSettings(settings, nullptr)};
  Heard heard;
  double load = 0, length = 0, closeAfter = 0;

  void SetUp() override {
    std::map<std::string, std::string> defaults;
    for (const Row& row : DocumentTable("docs/ads.md", "## Settings")) defaults[row.at("key")] = row.at("default");
    for (const auto& [key, seconds] :
         {std::pair{"ads.loadSeconds", &load}, {"ads.videoSeconds", &length}, {"ads.skipAfterSeconds", &closeAfter}}) {
      ASSERT_TRUE(defaults.contains(key)) << key << " in the settings table of docs/ads.md";
      *seconds = std::stod(defaults.at(key));
    }
    ads.AddListener(&heard);
    ads.Initialize("quillmarch-desktop", true);
  }
  // A moment short of a promised time, and the frames the client runs in: both binary
  // fractions, so the frames add up to the promised time exactly.
  static constexpr double kMoment = 1.0 / 16;
  void Run(double seconds) {
    for (; seconds > kMoment; seconds -= kMoment) ads.Update(kMoment);
    ads.Update(seconds);
  }
  std::vector<std::string> Finished() { return std::exchange(heard.finished, {}); }
};

TEST_F(DocumentedAdTimings, AnInterstitialClosesAfterItsDelayAndFinishesAtItsLength) {
  ASSERT_EQ(std::pair(length, closeAfter), std::pair(15.0, 5.0)) << "docs/ads.md's defaults";
  Run(load - kMoment);
  EXPECT_FALSE(ads.IsReady("video")) << "loads for " << load << " s";
  Run(kMoment);
  ASSERT_TRUE(ads.IsReady("video"));

  ads.Show("video");
  Run(closeAfter - kMoment);
  ads.PressClose();
  ASSERT_NE(ads.overlay(), nullptr) << "the close control works only after " << closeAfter << " s";
  EXPECT_EQ(ads.overlay()->secondsLeft(), static_cast<int>(length - closeAfter) + 1);
  Run(kMoment);
  ads.PressClose();
  EXPECT_EQ(ads.overlay(), nullptr);
  ads.Update(0);
  EXPECT_EQ(Finished(), std::vector<std::string>{"video skipped"});

  Run(load);
  ads.Show("video");
  Run(length - kMoment);
  ads.PressClose();
  ads.Update(0);
  EXPECT_EQ(Finished(), std::vector<std::string>{"video skipped"}) << "closed before its end";
  Run(load);
  ads.Show("video");
  Run(length);
  EXPECT_EQ(ads.overlay()->secondsLeft(), 0);
  ads.PressClose();
  ads.Update(0);
  EXPECT_EQ(Finished(), std::vector<std::string>{"video finished"}) << "watched for " << length << " s";
}

TEST_F(DocumentedAdTimings, ARewardedVideoClosesAtOnceAndPaysOnlyAtItsLength) {
  Run(load);
  ads.Show("rewardedVideo");
  Run(kMoment);
  ads.PressClose();
  ads.Update(0);
  EXPECT_EQ(Finished(), std::vector<std::string>{"rewardedVideo skipped"});
  Run(load);
  ads.Show("rewardedVideo");
  Run(length);
  ads.PressClose();
  ads.Update(0);
  EXPECT_EQ(Finished(), std::vector<std::string>{"rewardedVideo finished"});
}

}  // namespace
}  // namespace qm
