// Labels are set small enough that no word is cut across lines, in the fallback face
// (wider than the display face) as much as in any other.
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include "backends/sdl/scene_renderer.hpp"

namespace qm {
namespace {

TEST(TextFit, EachWordFitsItsLineAtTheLargestSizeThatAllows) {
  ASSERT_EQ(TTF_Init(), 0);
  const char* kFallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  TTF_Font* font = TTF_OpenFont(kFallback, 26);
  ASSERT_NE(font, nullptr) << kFallback << ": " << TTF_GetError();
  struct Case {
    const char* text;
    int size, wrap;
    bool shrinks;
  };
  for (const Case& c : {Case{"Backgrounds", 26, 140, true}, Case{"Shop", 30, 50, true},
                        Case{"View 1: Off", 26, 100, false},  // wraps between its words
                        Case{"Play", 26, 400, false}}) {
    SCOPED_TRACE(c.text);
    const int size = FitTextSize(font, c.text, c.size, c.wrap);
    EXPECT_EQ(size < c.size, c.shrinks) << size;
    EXPECT_LE(WidestWord(font, c.text), c.wrap);
    if (c.shrinks) {
      ASSERT_EQ(FitTextSize(font, c.text, size + 1, 100000), size + 1);
      EXPECT_GT(WidestWord(font, c.text), c.wrap) << "one size larger fits too";
    }
  }
  // A word that fits at no size is set at the smallest.
  EXPECT_EQ(FitTextSize(font, "Backgrounds", 26, 3), 4);
  TTF_CloseFont(font);
  TTF_Quit();
}

}  // namespace
}  // namespace qm
