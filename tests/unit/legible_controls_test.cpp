// Every caption a player can press stands out of what it is painted on: the contrast of
// each text of every shown, uncovered control against the fill painted under it (sampled
// from the real renderer's picture) is at least 4.5:1, or 3:1 for large bold text.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenario_runner.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/scene.hpp"
#include "backends/sdl/desktop.hpp"
#include "engine/ui.hpp"
#include "game/art/game_art.hpp"

namespace qm {
namespace {

// Relative luminance of an sRGB colour with channels from 0 to 1: each channel is made linear,
// then weighted. The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored, so
// a translucent colour has to be blended before it comes here.
double Luminance(Color c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
// The lighter colour goes on top whatever the argument order, so the result runs from 1 for equal
// colours to 1.05 / 0.05 = 21 for white against black.
double Contrast(Color a, Color b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Contrast, FollowsTheUsualFormula) {
  EXPECT_NEAR(Contrast({1, 1, 1, 1}, {0, 0, 0, 1}), 21, 1e-9);
  // The yellow's luminance is about 0.512, so the ratio is 1.05 / 0.562, or 1.87.
  EXPECT_NEAR(Contrast({1, 1, 1, 1}, {0.95f, 0.7f, 0.2f, 1}), 1.87, 0.01) << "white on the old Shop yellow";
}

TEST(Contrast, EveryCaptionOfEveryScreenStandsOutOfItsFill) {
  std::string why;
  // A tiny trial renderer decides whether this machine can draw at all. Once it has succeeded, a
  // failure to create the full-size one below fails the test instead of skipping it.
  if (!OffscreenRenderer::Create(looks::Art(), 8, 8, &why)) GTEST_SKIP() << "no offscreen renderer: " << why;
  const char* start = "prefs data {\"currentLevel\":12,\"coins\":1000}\nstart\nframes 2\n";
  const std::vector<std::pair<const char*, const char*>> screens{
      {"start menu", ""},
      {"reset question", "tap OpenResetConfirm\n"},
      {"developer switches on", "tap TapV1\n"},
      {"playing", "tap TapPlay\n"},
      {"shop, heads", "tap TapPlay\ntap OpenCloseShopTapButton\n"},
      {"shop, lines", "tap TapPlay\ntap OpenCloseShopTapButton\ntap TapLinesButton\n"},
      {"shop, backgrounds", "tap TapPlay\ntap OpenCloseShopTapButton\ntap TapBackgroundsButton\n"},
      {"win panel", "tap TapPlay\nsolve\n"},
      {"debug log", "tap OnOffDebugPanel\n"},
  };
  for (const auto& [screen, script] : screens) {
    SCOPED_TRACE(screen);
    std::ostringstream transcript;
    ScenarioRunner runner(transcript);
    std::istringstream lines(std::string(start) + script + "frames 2\ndump controls\n");
    std::ostringstream errors;
    ASSERT_EQ(runner.Run(lines, errors), 0) << errors.str();
    const std::string text = transcript.str();
    // The last state in the transcript is the one dumped at the end of the script; 6 is the length
    // of "state ". Nothing but white space may follow it, or the parse throws.
    const nlohmann::json controls = nlohmann::json::parse(text.substr(text.rfind("state ") + 6))["controls"];
    Scene& scene = runner.scene();
    auto target = OffscreenRenderer::Create(looks::Art(), static_cast<int>(kCanvasWidth),
                                            static_cast<int>(kCanvasHeight), &why);
    ASSERT_TRUE(target) << why;
    target->Draw(scene);
    const Picture picture = target->Read();  // canvas units are pixels at this size
    const std::vector<CanvasNode> nodes = LayoutCanvas(scene);
    // Matches by address, and gives null for an object the layout holds no node for.
    auto rectOf = [&](const GameObject& o) -> const CanvasNode* {
      for (const CanvasNode& n : nodes)
        if (n.object == &o) return &n;
      return nullptr;
    };
    int captions = 0;
    for (const Button* button : scene.FindAll<Button>()) {
      const std::string key = button->operation + (button->item.empty() ? "" : " " + button->item);
      // The contains check comes first because reading a missing key of a const json object is
      // undefined.
      if (!controls.contains(key) || !controls[key]["covered"].is_null()) continue;
      // Every shown text inside the control, against the nearest painted fill it lies on.
      std::vector<const GameObject*> stack{&button->gameObject()};
      while (!stack.empty()) {
        const GameObject* o = stack.back();
        stack.pop_back();
        // An inactive child is not pushed, so its whole subtree is left out.
        for (const GameObject* child : o->children())
          if (child->activeInHierarchy()) stack.push_back(child);
        const Text* t = o->GetComponent<Text>();
        if (!t || t->text.empty() || !rectOf(*o)) continue;
        // The search starts at the text's own object and climbs no further than the button's.
        // Images that are nearly transparent or carry a picture are passed over.
        const GameObject* fill = o;
        while (fill && !(fill->GetComponent<Image>() && fill->GetComponent<Image>()->color.a > 0.01f &&
                         fill->GetComponent<Image>()->picture.empty()))
          fill = fill == &button->gameObject() ? nullptr : fill->parent();
        ASSERT_NE(fill, nullptr) << key << ": \"" << t->text << "\" lies on no fill of its control";
        const Rect2 r = rectOf(*fill)->Visible();
        const Color under = picture.At(static_cast<int>(r.x + 8), static_cast<int>(r.y + r.h / 2));
        // Blends the text over the sampled fill, because Contrast ignores alpha: white at alpha
        // 0.5 on black counts as mid grey, 0.5.
        const Color ink{t->color.r * t->color.a + under.r * (1 - t->color.a),
                        t->color.g * t->color.a + under.g * (1 - t->color.a),
                        t->color.b * t->color.a + under.b * (1 - t->color.a), 1};
        const double least = t->display && t->fontSize >= 72 ? 3.0 : 4.5;
        EXPECT_GE(Contrast(ink, under), least) << key << ": \"" << t->text << "\" on its fill";
        ++captions;
      }
    }
    // Without this, a screen whose controls were all skipped would pass unchecked.
    EXPECT_GT(captions, 0);
  }
}

}  // namespace
}  // namespace qm
