/*
 * Draws the ad client's full-screen ad or bottom banner with plain SDL rectangles, triangles and
 * SDL_ttf text, and turns presses on the close control into a close request. PaintAds picks what
 * to show from the scene's client and hands it to the painter, which keeps only its opened fonts
 * between frames; the picture itself is worked out afresh from the ad's elapsed time. Painting and
 * input both take the close control's place from AdCloseBoxFor, so they must be given the same
 * pixel size.
 */
#include "backends/sdl/ad_overlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qm {
namespace {

// The backdrop runs from top to bottom; line colours the path and the progress bar, and cell is
// mostly transparent so that the backdrop shows through the board.
struct Palette {
  SDL_Color top, bottom, line, cell;
};
// One look per house ad (AdOverlay::artwork).
constexpr std::array<Palette, 3> kPalettes = {{
    {{38, 24, 86, 255}, {120, 40, 140, 255}, {255, 196, 60, 255}, {255, 255, 255, 40}},
    {{10, 60, 90, 255}, {20, 130, 120, 255}, {120, 255, 190, 255}, {255, 255, 255, 40}},
    {{90, 30, 20, 255}, {190, 90, 30, 255}, {255, 240, 150, 255}, {255, 255, 255, 40}},
}};

// A path through a 5 x 5 board, as the picture of one level: the game in a glance.
constexpr std::array<std::array<int, 2>, 13> kArtPath = {
    {{0, 4}, {0, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {4, 2}}};

// A ring round a centre, filled clockwise from the top over `share` of its turn.
void Ring(SDL_Renderer* r, float cx, float cy, float radius, float thickness, float share, SDL_Color c) {
  constexpr int kSteps = 64;
  // The segments shrink with the share: a full turn has 64, a quarter 16. At least one is kept, so
  // the division by steps below is never by zero.
  const int steps = std::max(1, static_cast<int>(std::ceil(kSteps * std::clamp(share, 0.0f, 1.0f))));
  std::vector<SDL_Vertex> v;
  v.reserve(static_cast<size_t>(steps) * 6);
  const float inner = radius - thickness;
  auto at = [&](float turn, float rr) {
    // Starts a quarter turn before the x axis, which is the top. As y grows downwards on the
    // screen, a growing angle runs clockwise.
    const float a = -1.5707963f + turn * 6.2831853f;
    return SDL_Vertex{{cx + rr * std::cos(a), cy + rr * std::sin(a)}, c, {0, 0}};
  };
  for (int i = 0; i < steps; ++i) {
    const float t0 = share * static_cast<float>(i) / static_cast<float>(steps);
    const float t1 = share * static_cast<float>(i + 1) / static_cast<float>(steps);
    const SDL_Vertex a = at(t0, radius), b = at(t1, radius), d = at(t0, inner), e = at(t1, inner);
    // Each segment is a four-cornered piece between the outer and inner edge, made of two
    // triangles that share the edge from b to d.
    v.insert(v.end(), {a, b, d, d, b, e});
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void Fill(SDL_Renderer* r, SDL_FRect box, SDL_Color c) {
  // Opaque colours overwrite the pixels without blending; the others need blending for their alpha
  // to have an effect.
  SDL_SetRenderDrawBlendMode(r, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_RenderFillRectF(r, &box);
}

// The difference is taken as int, so it may be negative: from 200 to 100 at t = 0.25 gives 175.
Uint8 Mix(Uint8 a, Uint8 b, float t) { return static_cast<Uint8>(std::lround(a + (b - a) * t)); }

}  // namespace

// The fonts must be closed before TTF_Quit shuts the library down. Sizes that failed to open are
// in the map as null.
AdOverlayPainter::~AdOverlayPainter() {
  for (auto& [size, font] : fonts_)
    if (font) TTF_CloseFont(font);
  if (ttfStarted_) TTF_Quit();
}

// Starts SDL_ttf at the first text. A failed start is tried again at the next call, while a size
// that failed to open is remembered as null and not tried again.
TTF_Font* AdOverlayPainter::Font(int pixelSize) {
  if (!ttfStarted_) {
    if (TTF_Init() != 0) return nullptr;
    ttfStarted_ = true;
  }
  auto it = fonts_.find(pixelSize);
  if (it == fonts_.end()) {
    TTF_Font* font = TTF_OpenFont(fontFile_.c_str(), pixelSize);
    if (font) TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER);
    it = fonts_.emplace(pixelSize, font).first;
  }
  return it->second;
}

void AdOverlayPainter::Text(SDL_Renderer* renderer, const std::string& text, int size, SDL_Color color, SDL_FRect box,
                            bool wrap) {
  TTF_Font* font = Font(std::max(6, size));
  if (!font || text.empty()) return;
  // The wrap width is kept at 1 or more, because SDL_ttf takes 0 to mean breaking at newlines
  // only.
  SDL_Surface* surface = wrap ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), color,
                                                               static_cast<Uint32>(std::max(1.0f, box.w)))
                              : TTF_RenderUTF8_Blended(font, text.c_str(), color);
  if (!surface) return;
  if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface)) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Text wider than the box is squeezed to its width. The height is not limited, so tall text
    // runs over the box equally above and below.
    const float w = std::min(static_cast<float>(surface->w), box.w), h = static_cast<float>(surface->h);
    const SDL_FRect at{box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
    SDL_RenderCopyF(renderer, texture, nullptr, &at);
    SDL_DestroyTexture(texture);
  }
  SDL_FreeSurface(surface);
}

void AdOverlayPainter::Paint(SDL_Renderer* r, const AdOverlay& ad, int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // At 1080 x 1920 the unit is 1. At 1920 x 1080 the height decides: 607.5 / 1080 = 0.5625, so the
  // layout still fits a portrait column.
  const float unit = std::min(w, h * 9.0f / 16.0f) / 1080.0f;  // a 1080-wide portrait screen's pixel
  // Any artwork number lands on a palette: 4 gives the second one, and so does -1.
  const Palette& pal = kPalettes[static_cast<size_t>(std::abs(ad.artwork)) % kPalettes.size()];
  // A clip rectangle left from earlier drawing would cut the ad off.
  SDL_RenderSetClipRect(r, nullptr);
  // Backdrop: a vertical gradient in bands.
  constexpr int kBands = 48;
  for (int i = 0; i < kBands; ++i) {
    // Dividing by one less than the band count makes the first band exactly the top colour and the
    // last exactly the bottom one.
    const float t = static_cast<float>(i) / (kBands - 1);
    // The extra pixel of height overlaps the next band, so rounding leaves no gap between them.
    Fill(r, {0, h * static_cast<float>(i) / kBands, w, h / kBands + 1},
         {Mix(pal.top.r, pal.bottom.r, t), Mix(pal.top.g, pal.bottom.g, t), Mix(pal.top.b, pal.bottom.b, t), 255});
  }
  // The picture: a board with one line through it.
  const float cell = 120 * unit, gap = 10 * unit;
  const float boardW = 5 * cell + 4 * gap;
  const float bx = (w - boardW) / 2, by = h * 0.16f;
  for (int c = 0; c < 5; ++c)
    for (int row = 0; row < 5; ++row)
      Fill(r, {bx + c * (cell + gap), by + row * (cell + gap), cell, cell}, pal.cell);
  // The line grows with the ad, so the picture moves while it plays.
  const float share = ad.length > 0 ? static_cast<float>(std::min(1.0, ad.elapsed / ad.length)) : 1.0f;
  // Counts path points, not segments: halfway through, lround(0.5 * 12) + 1 = 7 points make 6
  // segments. The minimum of 2 shows one segment from the start.
  const size_t shown = std::max<size_t>(2, static_cast<size_t>(std::lround(share * (kArtPath.size() - 1))) + 1);
  const float thick = cell * 0.34f;
  auto centre = [&](const std::array<int, 2>& p) {
    return SDL_FPoint{bx + p[0] * (cell + gap) + cell / 2, by + p[1] * (cell + gap) + cell / 2};
  };
  for (size_t i = 0; i + 1 < shown && i + 1 < kArtPath.size(); ++i) {
    const SDL_FPoint a = centre(kArtPath[i]), b = centre(kArtPath[i + 1]);
    // The box reaches half a thickness past both centres, so segments that meet at a corner fill
    // it completely.
    Fill(r, {std::min(a.x, b.x) - thick / 2, std::min(a.y, b.y) - thick / 2, std::fabs(a.x - b.x) + thick,
             std::fabs(a.y - b.y) + thick},
         pal.line);
  }
  const SDL_FPoint head = centre(kArtPath[std::min(shown, kArtPath.size()) - 1]);
  Fill(r, {head.x - thick, head.y - thick, thick * 2, thick * 2}, {255, 255, 255, 255});

  const SDL_Color white{255, 255, 255, 255};
  Text(r, ad.headline, static_cast<int>(78 * unit), white, {w * 0.06f, h * 0.52f, w * 0.88f, 200 * unit}, true);
  Text(r, ad.body, static_cast<int>(46 * unit), {235, 235, 245, 255}, {w * 0.1f, h * 0.52f + 200 * unit, w * 0.8f, 200 * unit},
       true);
  // What it pays, or that it is over.
  std::string note;
  // An unrewarded ad that is still running leaves the note empty, and no pill is drawn.
  if (ad.ended())
    note = ad.rewarded ? "Reward earned: close to collect it" : "Thanks for watching";
  else if (ad.rewarded)
    note = "Watch to the end for your reward";
  if (!note.empty()) {
    const SDL_FRect pill{w * 0.12f, h * 0.78f, w * 0.76f, 110 * unit};
    Fill(r, pill, {0, 0, 0, 110});
    Text(r, note, static_cast<int>(44 * unit), ad.ended() ? SDL_Color{255, 220, 90, 255} : white, pill, false);
  }

  // The "Ad" badge, top left, so nobody takes it for the game.
  const SDL_FRect badge{30 * unit, 30 * unit, (ad.testMode ? 230 : 110) * unit, 80 * unit};
  Fill(r, badge, {255, 204, 0, 255});
  Text(r, ad.testMode ? "Ad · test" : "Ad", static_cast<int>(48 * unit), {30, 30, 30, 255}, badge, false);

  // Countdown and close control, top right.
  const AdCloseBox close = AdCloseBoxFor(width, height);
  const SDL_FRect box{close.x, close.y, close.size, close.size};
  Fill(r, box, ad.closable() ? SDL_Color{0, 0, 0, 190} : SDL_Color{0, 0, 0, 110});
  if (ad.closable()) {
    Text(r, "\u2715", static_cast<int>(close.size * 0.6f), white, box, false);
    // A rewarded video says how long until it pays; an interstitial just closes.
    if (!ad.ended() && ad.rewarded)
      Text(r, std::to_string(ad.secondsLeft()) + " s", static_cast<int>(40 * unit), white,
           {box.x - 170 * unit, box.y, 160 * unit, box.h}, false);
  } else if (!ad.rewarded && ad.skippableAfter > 0) {
    // An interstitial: a ring fills until the ad may be closed, then the cross shows.
    const float cx = box.x + box.w / 2, cy = box.y + box.h / 2, radius = close.size * 0.34f;
    // The faint full ring is the track; the bright one over it shows the share waited, so 2 of 5
    // seconds fill 0.4 of the turn.
    Ring(r, cx, cy, radius, close.size * 0.07f, 1, {255, 255, 255, 70});
    Ring(r, cx, cy, radius, close.size * 0.07f, static_cast<float>(ad.elapsed / ad.skippableAfter),
         {255, 255, 255, 235});
  } else {
    // Reached by a rewarded ad that may not be closed yet, or by one without a skip time, which
    // would leave the ring nothing to divide by.
    Text(r, std::to_string(ad.secondsLeft()), static_cast<int>(close.size * 0.45f), {220, 220, 220, 255}, box, false);
  }
  // How far the ad has run, along the bottom.
  Fill(r, {0, h - 16 * unit, w, 16 * unit}, {0, 0, 0, 120});
  Fill(r, {0, h - 16 * unit, w * share, 16 * unit}, pal.line);
}

void AdOverlayPainter::PaintBanner(SDL_Renderer* r, const std::string& placement, int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Six percent of the height, but at least 40 pixels: 1920 gives 115.2, while 600 would give 36
  // and is raised to 40.
  const float bh = std::max(40.0f, h * 0.06f);
  const SDL_FRect strip{0, h - bh, w, bh};
  SDL_RenderSetClipRect(r, nullptr);
  Fill(r, strip, {38, 24, 86, 255});
  Text(r, "Ad  ·  1101 levels, one line each", static_cast<int>(bh * 0.4f), {255, 220, 90, 255}, strip, false);
  (void)placement;
}

void AdOverlayInput::Route(AdsClient& client, const std::optional<Touch>& touch, int width, int height) {
  // A frame without a touch leaves downOnClose_ as it is; only a touch's own phases change it.
  if (!touch) return;
  const AdCloseBox close = AdCloseBoxFor(width, height);
  const bool over = close.Contains(touch->position.x, touch->position.y);
  switch (touch->phase) {
    case TouchPhase::Began:
      downOnClose_ = over;
      break;
    case TouchPhase::Ended:
      // Both ends of the press must be on the control: sliding onto it from elsewhere, or off it
      // before lifting, closes nothing.
      if (downOnClose_ && over) client.PressClose();
      downOnClose_ = false;
      break;
    case TouchPhase::Canceled:
      downOnClose_ = false;
      break;
    default:
      break;
  }
}

const AdOverlay* ShownAd(const Scene& scene) { return scene.ads() ? scene.ads()->overlay() : nullptr; }

// A playing ad hides the banner, so at most one of them is painted. The callers use the result to
// have the scene drawn afresh, since the pixels no longer match its last frame.
bool PaintAds(const Scene& scene, SDL_Renderer* renderer, AdOverlayPainter& painter, int width, int height) {
  if (const AdOverlay* ad = ShownAd(scene)) {
    painter.Paint(renderer, *ad, width, height);
    return true;
  }
  if (const auto banner = scene.ads() ? scene.ads()->banner() : std::nullopt) {
    painter.PaintBanner(renderer, *banner, width, height);
    return true;
  }
  return false;
}

}  // namespace qm
