/*
 * Paints a scene with SDL back to front, since there is no depth buffer. Each Draw lays out the
 * canvas, projects the board's outlines through the main camera into triangle fans, then fills
 * canvas boxes and copies text textures over them. Fonts are kept per pixel size and text textures
 * per size, wrap width and string; frame_ stamps each texture's last use so that stale ones can be
 * destroyed. Ready must succeed before Draw can show text, and this object must be destroyed while
 * the SDL renderer still exists.
 */
#include "platform/sdl/scene_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/sdl/canvas_layout.hpp"
#include "platform/ui.hpp"

namespace qm {
namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
SDL_Color ToSdl(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// Opaque shapes are written without blending: on the software renderer (the fallback of
// a machine with no GPU, and the screenshots) blending costs several times more per pixel.
void SetFill(SDL_Renderer* r, SDL_Color c) {
  SDL_SetRenderDrawBlendMode(r, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
}
// Integer arithmetic takes a quarter off each colour, so 200 becomes 150. Alpha is kept, so an
// opaque control still takes the path without blending.
SDL_Color Darker(SDL_Color c) {
  auto d = [](Uint8 v) { return static_cast<Uint8>(v * 3 / 4); };
  return {d(c.r), d(c.g), d(c.b), c.a};
}

// The outline of a board object on its horizontal plane, in the object's own units
// (x across, z along), before its scale and turn.
struct Outline {
  enum Kind { Box, RoundedBox, Disc } kind = Box;
  float width = 1, depth = 1;
};

// Sizes are full widths, halved later by OutlinePoints. A mesh name not listed here is drawn as a
// unit square instead of being dropped.
Outline OutlineOf(const std::string& mesh) {
  if (mesh == "cell") return {Outline::RoundedBox, 0.9f, 0.9f};
  if (mesh == "dot") return {Outline::Disc, 0.35f, 0.35f};
  if (mesh == "segment") return {Outline::Box, 1.0f, 0.3f};
  if (mesh == "hint") return {Outline::Box, 0.5f, 0.12f};
  if (mesh == "head") return {Outline::Disc, 0.5f, 0.5f};
  if (mesh == "finger") return {Outline::Disc, 0.3f, 0.3f};
  if (mesh == "underFinger") return {Outline::Disc, 0.6f, 0.6f};
  if (mesh == "fingerPanel") return {Outline::RoundedBox, 3.0f, 3.0f};
  return {Outline::Box, 1, 1};
}

// Points of a convex outline around its centre, counter-clockwise seen from above.
void OutlinePoints(const Outline& o, std::vector<Vec2>& out) {
  out.clear();
  const float hx = o.width / 2, hz = o.depth / 2;
  switch (o.kind) {
    case Outline::Box:
      out = {{-hx, -hz}, {hx, -hz}, {hx, hz}, {-hx, hz}};
      return;
    case Outline::Disc: {
      constexpr int kSteps = 32;
      for (int i = 0; i < kSteps; ++i) {
        // Steps of 11.25 degrees; i = 8 gives a quarter turn, the point (0, hz). The end point is
        // not repeated, because the triangle fan closes itself.
        const float a = 2 * kPi * static_cast<float>(i) / kSteps;
        out.push_back({hx * std::cos(a), hz * std::sin(a)});
      }
      return;
    }
    case Outline::RoundedBox: {
      // The radius follows the shorter half side: a cell of 0.9 by 0.9 has halves of 0.45 and
      // corners of radius 0.135.
      const float r = std::min(hx, hz) * 0.3f;
      constexpr int kCornerSteps = 5;
      // These are the centres of the corner arcs, listed in the order in which the angle below
      // grows. Reordering them would make the outline cross itself.
      const std::array<Vec2, 4> corners{{{hx - r, -hz + r}, {hx - r, hz - r}, {-hx + r, hz - r}, {-hx + r, -hz + r}}};
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= kCornerSteps; ++i) {
          // Corner c sweeps from (c - 1) to c quarter turns: corner 0 runs from -90 to 0 degrees,
          // starting at (hx - r, -hz). Both ends are included, so the four corners give 24 points
          // and the straight sides appear between them.
          const float a = kPi / 2 * (static_cast<float>(c) - 1 + static_cast<float>(i) / kCornerSteps);
          out.push_back({corners[static_cast<size_t>(c)].x + r * std::cos(a),
                         corners[static_cast<size_t>(c)].y + r * std::sin(a)});
        }
      return;
    }
  }
}

// Lives for one DrawBoard call and borrows the scene's object. The depth is measured along the
// camera's forward direction, not as straight-line distance from the eye.
struct BoardItem {
  const GameObject* object;
  float depth;
};

}  // namespace

std::optional<std::string> FindFontFile() {
  if (const char* forced = std::getenv("QM_FONT"); forced && *forced) {
    // A forced font that does not exist ends the search with nullopt; the system paths are not
    // tried in its place.
    if (std::filesystem::exists(forced)) return std::string(forced);
    return std::nullopt;
  }
  static constexpr const char* kCandidates[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/TTF/DejaVuSans.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans.ttf",
      "/usr/local/share/fonts/DejaVuSans.ttf",
  };
  std::error_code ec;
  for (const char* path : kCandidates)
    if (std::filesystem::exists(path, ec)) return std::string(path);
  return std::nullopt;
}

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, std::string fontFile)
    : renderer_(renderer), fontFile_(std::move(fontFile)) {}

// Textures go first because they belong to the renderer, and fonts must be closed before TTF_Quit.
// The library is shut down only if Ready started it here.
SceneRenderer::~SceneRenderer() {
  for (auto& [key, t] : texts_) SDL_DestroyTexture(t.texture);
  for (auto& [size, f] : fonts_) TTF_CloseFont(f);
  if (ttfStarted_) TTF_Quit();
}

// May be called again after a failure: a started library is not started twice, and only the font
// is retried. Size 32 serves as a probe of the file and stays in the cache.
bool SceneRenderer::Ready(std::string* error) {
  if (!ttfStarted_) {
    if (TTF_Init() != 0) {
      if (error) *error = std::string("cannot start the font library: ") + TTF_GetError();
      return false;
    }
    ttfStarted_ = true;
  }
  if (!FontOfSize(32)) {
    if (error) *error = "cannot open the font " + fontFile_ + ": " + TTF_GetError();
    return false;
  }
  return true;
}

// Returns a font owned by fonts_, so callers must not close it. Sizes are held to 4 to 512, and a
// failed open is not remembered, so the next request tries again.
TTF_Font* SceneRenderer::FontOfSize(int pixelSize) {
  pixelSize = std::clamp(pixelSize, 4, 512);
  if (const auto it = fonts_.find(pixelSize); it != fonts_.end()) return it->second;
  TTF_Font* font = TTF_OpenFont(fontFile_.c_str(), pixelSize);
  if (!font) return nullptr;
  TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER);
  fonts_[pixelSize] = font;
  return font;
}

void SceneRenderer::Draw(const Scene& scene, int pixelWidth, int pixelHeight, const GameObject* pressed) {
  ++frame_;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);

  const CanvasMapping mapping = CanvasMapping::ForWindow(pixelWidth, pixelHeight);
  const std::vector<CanvasNode> nodes = LayoutCanvas(scene);

  // The background fills the whole window, bars included, so a window of another shape
  // than the phone's still looks like one picture.
  for (const CanvasNode& node : nodes)
    if (node.image && node.object->name == kBackgroundImageName) {
      SetFill(renderer_, ToSdl(node.image->color));
      SDL_RenderFillRect(renderer_, nullptr);
    }

  DrawBoard(scene);

  for (const CanvasNode& node : nodes)
    if (node.object->name != kBackgroundImageName)
      DrawCanvasNode(node, mapping.scale, mapping.offset.x, mapping.offset.y, pressed);
  EvictTexts();
}

void SceneRenderer::DrawBoard(const Scene& scene) {
  // Without a usable camera the board is skipped, while Draw still paints the canvas.
  const Camera* camera = scene.mainCamera();
  if (!camera || camera->gameObject().destroyed()) return;
  const Vec3 eye = camera->gameObject().position;
  const Vec3 forward = camera->Forward();

  std::vector<BoardItem> items;
  scene.ForEachObject([&](const GameObject& o) {
    if (o.mesh.empty() || !o.activeInHierarchy()) return;
    items.push_back({&o, Dot(o.position - eye, forward)});
  });
  // Lower planes first; on one plane the farther object first, so nearer ones cover it.
  std::stable_sort(items.begin(), items.end(), [](const BoardItem& a, const BoardItem& b) {
    // Heights are compared exactly, so objects meant to share a plane need the same y. Full ties
    // keep the order in which the scene listed them, which stops equal objects from swapping
    // between frames.
    if (a.object->position.y != b.object->position.y) return a.object->position.y < b.object->position.y;
    return a.depth > b.depth;
  });

  std::vector<Vec2> outline;
  for (const BoardItem& item : items) {
    const GameObject& o = *item.object;
    const SDL_Color color = ToSdl(o.material ? o.material->color : Color{1, 1, 1, 1});
    if (color.a == 0) continue;
    OutlinePoints(OutlineOf(o.mesh), outline);
    // The head is a picture standing for the player's pen: its scale is given as
    // width and height of that picture, which lies flat on the board.
    const float sx = o.localScale.x, sz = o.mesh == "head" ? o.localScale.y : o.localScale.z;
    const float turn = Radians(o.rotationY), c = std::cos(turn), s = std::sin(turn);

    vertices_.clear();
    indices_.clear();
    bool visible = true;
    const auto centre = camera->WorldToScreenPoint(o.position);
    if (!centre) continue;
    // The projected centre is vertex 0, the hub that every triangle of the fan shares; outline
    // point i becomes vertex i + 1.
    vertices_.push_back({{centre->x, centre->y}, color, {0, 0}});
    for (const Vec2 p : outline) {
      // Scale is applied before the turn, so width and depth stretch along the object's own axes.
      // With a turn of 90 degrees, u = 1 and v = 0 land one unit towards -z.
      const float u = p.x * sx, v = p.y * sz;
      // A positive turn about the vertical axis goes from +x towards -z, seen from above.
      const Vec3 world{o.position.x + u * c + v * s, o.position.y, o.position.z - u * s + v * c};
      const auto screen = camera->WorldToScreenPoint(world);
      // Nothing is clipped: one outline point that cannot be projected drops the whole shape for
      // this frame.
      if (!screen) {
        visible = false;
        break;
      }
      vertices_.push_back({{screen->x, screen->y}, color, {0, 0}});
    }
    if (!visible) continue;
    const int n = static_cast<int>(outline.size());
    // For a box, n = 4, this gives (0,1,2), (0,2,3), (0,3,4) and (0,4,1); the modulo closes the
    // last triangle.
    for (int i = 0; i < n; ++i) {
      indices_.push_back(0);
      indices_.push_back(1 + i);
      indices_.push_back(1 + (i + 1) % n);
    }
    // The fan takes its colours from the vertices; what matters here is the blend mode, which
    // SDL_RenderGeometry reads from the renderer.
    SetFill(renderer_, color);
    SDL_RenderGeometry(renderer_, nullptr, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                       static_cast<int>(indices_.size()));
  }
}

// Maps canvas units to pixels: with scale 0.5 and offset 10, x = 100 lands at 60. The image is
// painted before the text, so a label stays readable on its own box.
void SceneRenderer::DrawCanvasNode(const CanvasNode& node, float scale, float offsetX, float offsetY,
                                   const GameObject* pressed) {
  SDL_FRect box{offsetX + node.rect.x * scale, offsetY + node.rect.y * scale, node.rect.w * scale,
                node.rect.h * scale};
  if (node.image) {
    SDL_Color c = ToSdl(node.image->color);
    if (node.object == pressed) c = Darker(c);
    SDL_FRect fill = box;
    // A slider's fill keeps its left edge and shrinks in width: from 0 to 10, a value of 2.5 fills
    // 50 of 200 pixels. An empty or reversed range fills nothing and avoids a division by zero.
    if (node.fillOf) {
      const Slider& s = *node.fillOf;
      const float span = s.maxValue - s.minValue;
      const float f = span > 0 ? std::clamp((s.value() - s.minValue) / span, 0.0f, 1.0f) : 0.0f;
      fill.w = box.w * f;
    }
    if (c.a > 0 && fill.w > 0 && fill.h > 0) {
      SetFill(renderer_, c);
      SDL_RenderFillRectF(renderer_, &fill);
    }
  }
  if (node.text && !node.text->text.empty() && node.text->color.a > 0) {
    const int size = static_cast<int>(std::lround(static_cast<float>(node.text->fontSize) * scale));
    DrawText(node.text->text, size, ToSdl(node.text->color), box);
  }
}

void SceneRenderer::DrawText(const std::string& text, int pixelSize, SDL_Color color, const SDL_FRect& box) {
  if (pixelSize < 4) return;  // too small to read at this window size
  // At least 1, because SDL_ttf takes a wrap length of 0 to mean breaking at newlines only.
  const int wrap = std::max(1, static_cast<int>(box.w));
  // The text comes last, so spaces in it cannot be confused with the two numbers. Colour is left
  // out of the key, as tinting does not need a new texture.
  std::string key = std::to_string(pixelSize) + ' ' + std::to_string(wrap) + ' ' + text;
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    TTF_Font* font = FontOfSize(pixelSize);
    if (!font) return;
    // Rendered white once and tinted at drawing time, so a colour change costs nothing.
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), {255, 255, 255, 255}, static_cast<Uint32>(wrap));
    if (!surface) return;
    CachedText cached;
    cached.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    cached.w = surface->w;
    cached.h = surface->h;
    // The surface is released before the texture is checked, so a failed creation leaks nothing
    // and caches nothing.
    SDL_FreeSurface(surface);
    if (!cached.texture) return;
    SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    it = texts_.emplace(std::move(key), cached).first;
  }
  CachedText& t = it->second;
  t.usedAt = frame_;
  // Set on every draw, because nodes with the same text and size share one texture and may differ
  // in colour.
  SDL_SetTextureColorMod(t.texture, color.r, color.g, color.b);
  SDL_SetTextureAlphaMod(t.texture, color.a);
  // Centres the texture at its own size, without stretching: 120 pixels in a box of 200 start 40
  // in. Larger text hangs over equally on both sides.
  const SDL_FRect dst{box.x + (box.w - static_cast<float>(t.w)) / 2, box.y + (box.h - static_cast<float>(t.h)) / 2,
                      static_cast<float>(t.w), static_cast<float>(t.h)};
  SDL_RenderCopyF(renderer_, t.texture, nullptr, &dst);
}

void SceneRenderer::EvictTexts() {
  // Texts that change every frame (a countdown, the coins while they count up) would
  // otherwise pile up; anything unseen for a few seconds is rendered again when needed.
  constexpr std::uint64_t kKeepFrames = 300;
  // Sweeps once in 60 frames. A text last drawn at frame 100 survives the sweep at 360 (age 260)
  // and goes at 420 (age 320).
  if (frame_ % 60 != 0) return;
  for (auto it = texts_.begin(); it != texts_.end();) {
    if (frame_ - it->second.usedAt > kKeepFrames) {
      SDL_DestroyTexture(it->second.texture);
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qm
