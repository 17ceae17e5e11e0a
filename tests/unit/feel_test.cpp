// The line's answers, the scene's effects and cues, and the mixer that plays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/effects.hpp"
#include "game/art/cues.hpp"
#include "game/art/tune.hpp"
#include "game/input/stranded_cells.hpp"

namespace qm {
namespace {

// A board from rows of text: '#' a cell, '.' none.
BoardSquares Board(const std::vector<std::string>& rows) {
  // Cells are stored column by column: cell (c, r) sits at c * rows + r, so in a 3x3 board column
  // 2, row 1 is index 7. The first row sets the width, so at least one row is needed and none may
  // be shorter than it.
  BoardSquares b;
  b.rows = static_cast<int>(rows.size());
  b.columns = static_cast<int>(rows[0].size());
  b.cell.assign(static_cast<size_t>(b.columns * b.rows), false);
  for (int r = 0; r < b.rows; ++r)
    for (int c = 0; c < b.columns; ++c) b.cell[static_cast<size_t>(c * b.rows + r)] = rows[r][c] == '#';
  return b;
}

// Pairs are (column, row), the reverse of how the text board is indexed.
std::vector<Vec2> Cells(std::initializer_list<std::pair<int, int>> cells) {
  std::vector<Vec2> out;
  for (const auto& [c, r] : cells) out.push_back({static_cast<float>(c), static_cast<float>(r)});
  return out;
}

TEST(StrandedCells, NamesWhatTheLineCanNoLongerCover) {
  const BoardSquares square = Board({"###", "###", "###"});
  const BoardSquares bar = Board({"####"});
  struct Case {
    const char* what;
    // A reference, so the boards must outlive the table of cases.
    const BoardSquares& board;
    std::vector<Vec2> path, stranded;
  };
  // A dead end is a free cell with one way in, and a line can finish in only one. On the bar
  // started at (1,0), going left loses (3,0) and going right loses (0,0), so both are named. With
  // (3,0) alone left beside the head, the line simply ends there and nothing is stranded.
  const Case cases[] = {
      {"no line yet", square, {}, {}},
      {"a line that can still be finished", square, Cells({{0, 0}, {1, 0}, {2, 0}, {2, 1}}), {}},
      {"a corner walled off by the line", square, Cells({{1, 0}, {1, 1}, {0, 1}, {0, 2}}), Cells({{0, 0}})},
      {"a part the head cannot reach", square, Cells({{0, 1}, {1, 1}, {2, 1}, {2, 0}}),
       Cells({{0, 2}, {1, 2}, {2, 2}})},
      {"two dead ends", square, Cells({{1, 0}, {1, 1}, {1, 2}}), Cells({{0, 0}, {2, 0}})},
      {"a head between two free corners", square, Cells({{1, 1}, {1, 0}}), {}},
      {"the last free cell beside the head", bar, Cells({{0, 0}, {1, 0}, {2, 0}}), {}},
      {"started in the middle of a bar", bar, Cells({{1, 0}}), Cells({{0, 0}, {3, 0}})},
  };
  for (const Case& c : cases) {
    std::vector<Vec2> got = StrandedCells(c.board, c.path);
    // Both lists are sorted by column, then row, so the order StrandedCells returns them in does
    // not matter.
    auto before = [](Vec2 a, Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    std::vector<Vec2> want = c.stranded;
    std::sort(got.begin(), got.end(), before);
    std::sort(want.begin(), want.end(), before);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(Effects, RunForTheirTimeUnlessHeldAndCuesSoundInTheirOrder) {
  Effects effects;
  std::vector<std::string> heard;
  effects.onCue = [&](const SoundCue& cue) { heard.push_back(cue.name); };
  effects.Start(0, Effect("pop", 0.2));
  // Waits until 0.5 and runs until 1.0, so the checks at 0.2, 0.25 and 2 fall before, before and
  // after its run.
  Effect roll("roll", 0.5);
  roll.delay = 0.5;
  roll.hold = true;
  effects.Start(0, roll);
  EXPECT_FLOAT_EQ(effects.Find("roll")->Progress(0.2), 0);
  effects.Advance(0.25);
  EXPECT_EQ(effects.Find("pop"), nullptr);
  // Only the roll is left, and waiting out its delay already counts as busy.
  EXPECT_TRUE(effects.busy(0.25));
  effects.Advance(2);
  // Held at its end: still shown, but nothing moves any more.
  ASSERT_NE(effects.Find("roll"), nullptr);
  EXPECT_FLOAT_EQ(effects.Find("roll")->Progress(2), 1);
  EXPECT_FALSE(effects.busy(2));
  // Starting one of the same name replaces it.
  effects.Start(2, Effect("roll", 1));
  EXPECT_EQ(std::count_if(effects.running().begin(), effects.running().end(),
                          [](const Effect& e) { return e.name == "roll"; }),
            1);

  // Nothing sounds while the switch is off, and switching off drops what was to come.
  EXPECT_FALSE(effects.Cue(0, "step"));
  effects.SetSoundOn(true);
  // The last argument delays the cue, so these are asked for in the reverse of the order they fall
  // due: 1.0, 0.5, 0.
  effects.Cue(0, "coin", 0, 1.0);
  effects.Cue(0, "win", 0, 0.5);
  effects.Cue(0, "step");
  effects.Advance(1.0);
  EXPECT_EQ(heard, (std::vector<std::string>{"step", "win", "coin"}));
  // The cues reported through onCue are also queued here, and taking them empties the queue.
  EXPECT_EQ(effects.TakeDue().size(), 3u);
  EXPECT_TRUE(effects.TakeDue().empty());
  // Due at 2.0; were it only muted while the switch is off, the advance to 5 would sound it.
  effects.Cue(1, "coin", 0, 1.0);
  effects.SetSoundOn(false);
  effects.SetSoundOn(true);
  effects.Advance(5);
  EXPECT_EQ(heard.size(), 3u);
}

// The strongest frequency's rough measure: zero crossings a second.
double Crossings(const std::vector<float>& stereo, int rate) {
  // Reads the left channel of interleaved stereo. A cycle crosses zero twice, hence the halving:
  // 100 crossings in 0.05 s give 1000.
  int n = 0;
  for (size_t i = 2; i < stereo.size(); i += 2) n += (stereo[i - 2] < 0) != (stereo[i] < 0);
  return n / 2.0 / (static_cast<double>(stereo.size()) / 2 / rate);
}

TEST(CueMixer, EveryCueSoundsAndNoneClipsEvenAllAtOnceOverTheTune) {
  constexpr int kRate = 48000;
  for (const std::string_view name : Effects::kCueNames) {
    CueMixer mixer(kRate);
    ASSERT_TRUE(mixer.Start(name)) << name;
    // Half a second of stereo: 24000 frames, two floats each. It starts silent, so the peak is the
    // cue's alone.
    std::vector<float> out(2 * kRate / 2, 0.0f);
    mixer.Mix(out.data(), kRate / 2);
    float peak = 0;
    for (const float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f) << name;
    EXPECT_LT(peak, 0.5f) << name;  // a cue stays under the tune's own level
  }
  EXPECT_FALSE(CueMixer(kRate).Start("no such cue"));

  // Every cue, several times over, on the tune at full level.
  Tune tune(kRate);
  CueMixer mixer(kRate);
  for (int k = 0; k < 4; ++k)
    for (const std::string_view name : Effects::kCueNames) mixer.Start(name, 1);
  std::vector<float> out(2 * 4096);
  float peak = 0;
  // About two seconds in all (24 * 4096 frames at 48000). The tune is rendered first in each
  // block, and the cues are then mixed over it.
  for (int block = 0; block < 24; ++block) {
    tune.Render(out.data(), 4096);
    mixer.Mix(out.data(), 4096);
    for (const float v : out) peak = std::max(peak, std::fabs(v));
  }
  EXPECT_LE(peak, 1.0f);
  // Keeps the ceiling above from being met by near silence.
  EXPECT_GT(peak, 0.5f);

  // The step's tick climbs with the share of the board covered.
  auto tick = [&](float share) {
    CueMixer m(kRate);
    m.Start("step", share);
    std::vector<float> s(2 * kRate / 20, 0.0f);
    m.Mix(s.data(), kRate / 20);
    return Crossings(s, kRate);
  };
  // A ratio, so the base pitch may change as long as a covered board ticks over 1.6 times as high
  // as an empty one.
  EXPECT_GT(tick(1), tick(0) * 1.6);
}

}  // namespace
}  // namespace qm
