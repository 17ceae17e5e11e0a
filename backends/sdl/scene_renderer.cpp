#include "backends/sdl/scene_renderer.hpp"
#include "backends/sdl/services_overlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/canvas_layout.hpp"
#include "engine/paint.hpp"
#include "engine/ui.hpp"

namespace qm {
namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
SDL_Color ToSdl(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }
Color FromSdl(SDL_Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
SDL_Color Darker(SDL_Color c) {
  auto d = [](Uint8 v) { return static_cast<Uint8>(v * 3 / 4); };
  return {d(c.r), d(c.g), d(c.b), c.a};
}
std::string Hex(SDL_Color c) {
  char text[12];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return text;
}
// For a picture painted opaque and made translucent as it is copied: one texture for
// every strength, where a text or icon fading in would otherwise leave a texture the
// size of itself for each frame of the fade (kept for seconds: megabytes at a phone's size).
std::string OpaqueHex(SDL_Color c) { return Hex({c.r, c.g, c.b, 255}); }

// 64-bit FNV-1a over the fields that decide a command's pixels.
struct Hasher {
  std::uint64_t h = 1469598103934665603ULL;
  template <class T>
  void Add(const T& v) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ULL;
  }
};

SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect r{};
  if (!SDL_IntersectRect(&a, &b, &r)) return {0, 0, 0, 0};
  return r;
}
long long Area(const SDL_Rect& r) { return static_cast<long long>(r.w) * r.h; }
SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect r{};
  SDL_UnionRect(&a, &b, &r);
  return r;
}
SDL_Rect Outer(float x0, float y0, float x1, float y1) {
  const int l = static_cast<int>(std::floor(x0)) - 1, t = static_cast<int>(std::floor(y0)) - 1;
  const int r = static_cast<int>(std::ceil(x1)) + 1, b = static_cast<int>(std::ceil(y1)) + 1;
  return {l, t, r - l, b - t};
}
// Snaps a box to whole pixels, so neighbouring pieces of one shape neither overlap nor
// leave a seam.
SDL_Rect Snap(const SDL_FRect& f) {
  const int l = static_cast<int>(std::lround(f.x)), t = static_cast<int>(std::lround(f.y));
  const int r = static_cast<int>(std::lround(f.x + f.w)), b = static_cast<int>(std::lround(f.y + f.h));
  return {l, t, std::max(r - l, 0), std::max(b - t, 0)};
}
SDL_FRect ToF(const SDL_Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)};
}

// The main camera's projection, with its axes worked out once a frame rather than at
// every point; the same arithmetic as Camera::WorldToScreenPoint.
struct Projector {
  Vec3 eye, forward, right, up;
  float near, width, height, fov, sx, sy;
  explicit Projector(const Camera& c)
      : eye(c.gameObject().position),
        forward(c.Forward()),
        right(c.Right()),
        up(c.Up()),
        near(c.nearClip),
        width(static_cast<float>(c.pixelWidth)),
        height(static_cast<float>(c.pixelHeight)),
        fov(c.verticalFovDegrees) {
    FitTo(c.pixelWidth, c.pixelHeight);
  }
  void FitTo(int pixelWidth, int pixelHeight) {
    width = static_cast<float>(pixelWidth);
    height = static_cast<float>(pixelHeight);
    const float tanHalf = std::tan(Radians(fov) / 2);
    sx = tanHalf * (width / height);
    sy = tanHalf;
  }
  std::optional<Vec2> operator()(Vec3 world) const {
    const Vec3 v = world - eye;
    const float depth = Dot(v, forward);
    if (depth <= near) return std::nullopt;
    const float nx = Dot(v, right) / (depth * sx), ny = Dot(v, up) / (depth * sy);
    return Vec2{(nx + 1) / 2 * width, (1 - ny) / 2 * height};
  }
  // The point of the plane through `point` across `normal` seen at a screen pixel.
  std::optional<Vec3> OnPlane(Vec2 screen, Vec3 point, Vec3 normal) const {
    const float nx = 2 * screen.x / width - 1, ny = 1 - 2 * screen.y / height;
    const Vec3 dir = forward + right * (nx * sx) + up * (ny * sy);
    const float along = Dot(dir, normal);
    if (std::fabs(along) < 1e-6f) return std::nullopt;
    const float t = Dot(point - eye, normal) / along;
    if (t <= 0) return std::nullopt;
    return eye + dir * t;
  }
};

struct BoardItem {
  const GameObject* object;
  int rank;
  float depth;
  float aside;  // how far to the side of the camera
};

}  // namespace

std::optional<std::string> FindFontFile() {
  if (const char* forced = std::getenv("QM_FONT"); forced && *forced) {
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

std::string FindDisplayFontFile(const std::string& body) {
  if (const char* forced = std::getenv("QM_DISPLAY_FONT"); forced && *forced && std::filesystem::exists(forced))
    return forced;
  static constexpr const char* kCandidates[] = {
      "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf",
      "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
  };
  std::error_code ec;
  for (const char* path : kCandidates)
    if (std::filesystem::exists(path, ec)) return path;
  return body;
}

namespace {
std::string BackgroundKey(const std::string& picture, int w, int h) {
  return "bg " + picture + ' ' + std::to_string(w) + 'x' + std::to_string(h);
}

// In the window's own byte order (blue, green, red, alpha in memory), so copying a
// picture into the window is a plain copy of pixels, not a reordering of each.
std::vector<std::uint8_t> WindowOrder(paint::Image&& image) {
  std::vector<std::uint8_t> bytes = image.TakeRgba8();
  for (size_t i = 0; i < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
  return bytes;
}
PaintedAhead::Pixels ForTexture(paint::Image&& image) {
  PaintedAhead::Pixels p{image.width(), image.height(), {}};
  p.bytes = WindowOrder(std::move(image));
  return p;
}

constexpr int kSmallestText = 4;

// Of the textures a frame does not use, how many bytes are kept for the frames after.
constexpr long long kUnseenBytes = 1 << 20;

// A large rectangle all of whose pixels are opaque, grown row by row from the middle one
// while that adds to its area (the pictures it is asked of are convex shapes: a cell's
// top or side as the camera sees it). w == 0 when there is none worth copying apart.
SDL_Rect SolidPart(const PaintedAhead::Pixels& p) {
  const int w = p.width, h = p.height, cx = w / 2;
  auto opaque = [&](int x, int y) {
    return p.bytes[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + 3] == 255;
  };
  // Each row's opaque run through the middle column.
  std::vector<int> from(static_cast<size_t>(h)), to(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    int l = cx, r = cx;
    if (opaque(cx, y)) {
      while (l > 0 && opaque(l - 1, y)) --l;
      while (r < w && opaque(r, y)) ++r;
    }
    from[static_cast<size_t>(y)] = l, to[static_cast<size_t>(y)] = r;
  }
  int top = h / 2, bottom = top + 1, left = from[static_cast<size_t>(top)], right = to[static_cast<size_t>(top)];
  if (right <= left) return {0, 0, 0, 0};
  auto area = [](int t, int b, int l, int r) { return static_cast<long long>(b - t) * std::max(r - l, 0); };
  for (;;) {
    long long best = area(top, bottom, left, right);
    int grow = 0;
    if (top > 0) {
      const auto k = static_cast<size_t>(top - 1);
      if (const long long a = area(top - 1, bottom, std::max(left, from[k]), std::min(right, to[k])); a > best)
        best = a, grow = -1;
    }
    if (bottom < h) {
      const auto k = static_cast<size_t>(bottom);
      if (const long long a = area(top, bottom + 1, std::max(left, from[k]), std::min(right, to[k])); a > best)
        best = a, grow = 1;
    }
    if (grow == 0) break;
    const auto k = static_cast<size_t>(grow < 0 ? top - 1 : bottom);
    left = std::max(left, from[k]), right = std::min(right, to[k]);
    (grow < 0 ? top : bottom) += grow;
  }
  const SDL_Rect solid{left, top, right - left, bottom - top};
  // Four more commands to list and compare each frame: only for a good part of a picture.
  if (Area(solid) < 1024 || Area(solid) * 3 < static_cast<long long>(w) * h) return {0, 0, 0, 0};
  return solid;
}

// What a canvas text is rendered as, and the name its texture is kept under.
struct TextRequest {
  std::string text;
  int size = 0, wrap = 1;
  SDL_Color color{};
  bool display = false;
  std::string Key() const {
    return std::string(display ? "title " : "text ") + std::to_string(size) + ' ' + std::to_string(wrap) + ' ' +
           OpaqueHex(color) + ' ' + text;
  }
};

std::optional<TextRequest> TextOf(const CanvasNode& node, float scale) {
  if (!node.text || node.text->text.empty() || node.text->color.a == 0) return std::nullopt;
  TextRequest r;
  r.text = node.text->text;
  r.size = static_cast<int>(std::lround(static_cast<float>(node.text->fontSize) * scale));
  r.wrap = std::max(1, static_cast<int>(node.rect.w * scale));
  r.color = ToSdl(node.text->color);
  r.display = node.text->display;
  if (r.size < kSmallestText) return std::nullopt;  // too small to read at this size
  return r;
}

// The font library's wrapping cuts a word too wide for a line in two ("Sho" over "p");
// such a label is set at the largest size at which each of its words fits a line. setSize
// sets the font to a size and says whether it could.
template <class SetSize>
bool FitWords(TTF_Font* font, const TextRequest& r, SetSize setSize) {
  if (!setSize(r.size)) return false;
  const int widest = WidestWord(font, r.text);
  if (widest <= r.wrap) return true;
  // Glyphs do not scale exactly with the size: from the estimate, up while the next size
  // still fits, else down until one does.
  auto fits = [&](int size) { return setSize(size) && WidestWord(font, r.text) <= r.wrap; };
  int size = std::max(kSmallestText, std::min(r.size * r.wrap / widest, r.size - 1));
  if (fits(size)) {
    while (size + 1 < r.size && fits(size + 1)) ++size;
  } else {
    do --size;
    while (size > kSmallestText && !fits(size));
  }
  return setSize(std::max(size, kSmallestText));
}

}  // namespace

int WidestWord(TTF_Font* font, const std::string& text) {
  int widest = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find_first_of(" \n", at), text.size());
    int w = 0, h = 0;
    if (end > at && TTF_SizeUTF8(font, text.substr(at, end - at).c_str(), &w, &h) == 0) widest = std::max(widest, w);
    at = end + 1;
  }
  return widest;
}

int FitTextSize(TTF_Font* font, const std::string& text, int size, int wrap) {
  int now = 0;
  TextRequest r;
  r.text = text, r.size = size, r.wrap = wrap;
  FitWords(font, r, [&](int want) { return TTF_SetFontSize(font, want) == 0 && (now = want, true); });
  return now;
}

namespace {

SDL_Surface* RenderText(TTF_Font* font, const TextRequest& r) {
  // In its colour: a copy that need not tint each pixel is the software renderer's fast way.
  return TTF_RenderUTF8_Blended_Wrapped(font, r.text.c_str(), {r.color.r, r.color.g, r.color.b, 255},
                                        static_cast<Uint32>(r.wrap));
}

}  // namespace

PaintedAhead::~PaintedAhead() { Release(); }

PaintedAhead& PaintedAhead::operator=(PaintedAhead&& other) {
  if (this == &other) return *this;
  Release();
  key = std::move(other.key);
  image = std::move(other.image);
  texts = std::move(other.texts);
  pictures = std::move(other.pictures);
  return *this;
}

void PaintedAhead::Release() {
  if (image.valid()) image.wait();
  if (!texts.valid()) return;
  Texts t = texts.get();
  for (auto& [k, surface] : t.rendered) SDL_FreeSurface(surface);
  if (t.font) TTF_CloseFont(t.font);
  if (t.display) TTF_CloseFont(t.display);
  if (t.started) TTF_Quit();
}

PaintedAhead PaintAhead(const GameArt& art, const Scene& scene, int pixelWidth, int pixelHeight,
                        const std::string& fontFile, std::launch how) {
  PaintedAhead ahead;
  if (pixelWidth < 1 || pixelHeight < 1) return ahead;
  const std::vector<CanvasNode> nodes = LayoutCanvas(scene);
  const float scale = CanvasMapping::ForWindow(pixelWidth, pixelHeight).scale;
  std::vector<TextRequest> texts;
  for (const CanvasNode& node : nodes) {
    if (node.image && node.image->backdrop) {
      const std::string picture = node.image->picture;
      if (!art.IsBackdrop(picture)) continue;
      ahead.key = BackgroundKey(picture, pixelWidth, pixelHeight);
      ahead.image = std::async(how, [&art, picture, pixelWidth, pixelHeight] {
        return art.KeepBackdrop(picture, pixelWidth, pixelHeight);
      });
    }
    if (auto r = TextOf(node, scale)) texts.push_back(std::move(*r));
  }
  // The font library is used by this thread alone until the renderer takes it over.
  ahead.texts = std::async(how, [fontFile, texts] {
    PaintedAhead::Texts done;
    if (TTF_Init() != 0) return done;
    done.started = true;
    done.font = TTF_OpenFont(fontFile.c_str(), 32);
    if (!done.font) return done;
    TTF_SetFontWrappedAlign(done.font, TTF_WRAPPED_ALIGN_CENTER);
    done.size = 32;
    for (const TextRequest& r : texts) {
      if (r.display && !done.display) {
        done.display = TTF_OpenFont(FindDisplayFontFile(fontFile).c_str(), r.size);
        if (!done.display) continue;
        TTF_SetFontWrappedAlign(done.display, TTF_WRAPPED_ALIGN_CENTER);
        done.displaySize = r.size;
      }
      TTF_Font* font = r.display ? done.display : done.font;
      int& size = r.display ? done.displaySize : done.size;
      if (done.rendered.count(r.Key())) continue;
      const bool fitted = FitWords(font, r, [&](int want) {
        if (size != want && TTF_SetFontSize(font, want) == 0) size = want;
        return size == want;
      });
      if (!fitted) continue;
      if (SDL_Surface* surface = RenderText(font, r)) done.rendered[r.Key()] = surface;
    }
    return done;
  });
  return ahead;
}

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, const GameArt& art, std::string fontFile)
    : renderer_(renderer), art_(art), fontFile_(std::move(fontFile)), displayFile_(FindDisplayFontFile(fontFile_)) {
  SDL_RendererInfo info{};
  // A renderer with no SDL renderer (painting ahead) asks SDL nothing: an error SDL would
  // record is kept per thread, and that thread is not SDL's to clean up after.
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) keepsOutput_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
#ifdef __EMSCRIPTEN__
  // The page's WebGL canvas keeps its pixels from one frame to the next (web/page_gl.js):
  // a frame paints only what changed, straight onto it, instead of a whole copy of a
  // picture kept aside.
  keepsOutput_ = true;
#endif
}

SceneRenderer::~SceneRenderer() {
  for (auto& [key, surface] : rendered_) SDL_FreeSurface(surface);
  for (auto& [key, t] : textures_)
    if (t.texture) SDL_DestroyTexture(t.texture);
  if (backdropBand_) SDL_DestroyTexture(backdropBand_);
  if (loupe_) SDL_DestroyTexture(loupe_);
  if (output_) SDL_DestroyTexture(output_);
  if (font_) TTF_CloseFont(font_);
  if (displayFont_) TTF_CloseFont(displayFont_);
  if (ttfStarted_) TTF_Quit();
}

bool SceneRenderer::Ready(std::string* error) {
  if (ahead_.texts.valid()) {
    PaintedAhead::Texts t = ahead_.texts.get();
    // The thread started the font library (its start is ours to end) and opened the font.
    ttfStarted_ = t.started;
    font_ = t.font;
    fontSize_ = t.size;
    displayFont_ = t.display;
    displaySize_ = t.displaySize;
    rendered_ = std::move(t.rendered);
  }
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

void SceneRenderer::AdoptTexts(PaintedAhead::Texts texts) {
  for (auto& [key, surface] : texts.rendered)
    if (!rendered_.emplace(key, surface).second) SDL_FreeSurface(surface);
  if (texts.font) TTF_CloseFont(texts.font);
  if (texts.display) TTF_CloseFont(texts.display);
  if (texts.started) TTF_Quit();
}

TTF_Font* SceneRenderer::FontOfSize(int pixelSize, bool display) {
  pixelSize = std::clamp(pixelSize, 4, 512);
  TTF_Font*& font = display ? displayFont_ : font_;
  int& size = display ? displaySize_ : fontSize_;
  // One font of each face, set to each size as it is needed: opening the file again for
  // every size would read and parse it each time.
  if (!font) {
    font = TTF_OpenFont((display ? displayFile_ : fontFile_).c_str(), pixelSize);
    if (!font) return display ? FontOfSize(pixelSize, false) : nullptr;
    TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER);
    size = pixelSize;
  }
  if (size != pixelSize) {
    if (TTF_SetFontSize(font, pixelSize) != 0) return nullptr;
    size = pixelSize;
  }
  return font;
}

// ------------------------------------------------------------------------ textures

const SceneRenderer::Texture* SceneRenderer::Picture(const std::string& key, int w, int h,
                                                     const std::function<void(paint::Image&)>& paint) {
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.usedAt = frame_;
    return &it->second;
  }
  if (const Texture* t = TextureAhead(key, w, h)) return t;
  if (!Affordable()) return nullptr;
  paint::Image image(w, h);
  paint(image);
  return MakeTexture(key, std::move(image));
}

const SceneRenderer::Texture* SceneRenderer::MakeTexture(const std::string& key, paint::Image&& image) {
  if (keep_) {
    if (image.width() < 1 || image.height() < 1) return nullptr;
    // A texture in name only: the commands that use it are never painted.
    Texture t{nullptr, nextId_++, image.width(), image.height(), frame_};
    (*keep_)[key] = ForTexture(std::move(image));
    return &textures_.emplace(key, t).first->second;
  }
  return MakeTexture(key, ForTexture(std::move(image)));
}

const SceneRenderer::Texture* SceneRenderer::TextureAhead(const std::string& key, int w, int h) {
  const auto it = ahead_.pictures.find(key);
  if (it == ahead_.pictures.end()) return nullptr;
  const PaintedAhead::Pixels pixels = std::move(it->second);
  ahead_.pictures.erase(it);
  return pixels.width == w && pixels.height == h ? MakeTexture(key, pixels) : nullptr;
}

std::unordered_map<std::string, PaintedAhead::Pixels> SceneRenderer::PaintPicturesAhead(const GameArt& art,
                                                                                        const Scene& scene,
                                                                                        int pixelWidth,
                                                                                        int pixelHeight) {
  std::unordered_map<std::string, PaintedAhead::Pixels> pictures;
  if (pixelWidth < 1 || pixelHeight < 1) return pictures;
  SceneRenderer lister(nullptr, art, {});
  lister.keep_ = &pictures;
  lister.Draw(scene, pixelWidth, pixelHeight);
  return pictures;
}

const SceneRenderer::Texture* SceneRenderer::MakeTexture(const std::string& key, const PaintedAhead::Pixels& pixels,
                                                         bool findSolid) {
  const int w = pixels.width, h = pixels.height;
  if (w < 1 || h < 1) return nullptr;
  if (keep_) {
    // A texture in name only: the commands that use it are never painted.
    Texture t{nullptr, nextId_++, w, h, frame_};
    (*keep_)[key] = pixels;
    return &textures_.emplace(key, t).first->second;
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!texture) return nullptr;
  SDL_UpdateTexture(texture, nullptr, pixels.bytes.data(), w * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  Texture t{texture, nextId_++, w, h, frame_};
  if (findSolid) t.solid = SolidPart(pixels);
  byId_[t.id] = texture;
  return &textures_.emplace(key, t).first->second;
}

const SceneRenderer::Texture* SceneRenderer::TextTexture(const std::string& text, int pixelSize, int wrap,
                                                         SDL_Color color, bool display) {
  if (keep_) return nullptr;  // texts are PaintAhead's
  const TextRequest request{text, pixelSize, wrap, color, display};
  const std::string key = request.Key();
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.usedAt = frame_;
    return &it->second;
  }
  SDL_Surface* surface = nullptr;
  if (const auto it = rendered_.find(key); it != rendered_.end()) {
    surface = it->second;
    rendered_.erase(it);
  } else {
    if (!Affordable()) return nullptr;
    TTF_Font* font = FontOfSize(pixelSize, display);
    if (!font) return nullptr;
    if (!FitWords(font, request, [&](int size) { return FontOfSize(size, display) == font; })) return nullptr;
    surface = RenderText(font, request);
  }
  if (!surface) return nullptr;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
  const int w = surface->w, h = surface->h;
  SDL_FreeSurface(surface);
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  Texture t{texture, nextId_++, w, h, frame_};
  byId_[t.id] = texture;
  return &textures_.emplace(key, t).first->second;
}

void SceneRenderer::Evict() {
  // Pictures and texts that change often (a countdown, the coins counting up, a window
  // being resized, a picture growing and shrinking) would otherwise pile up; anything
  // unseen for a few seconds is made again when it is next needed, and of what the last
  // frame did not show no more than kUnseenBytes is kept, the longest unseen going first:
  // the screen left behind (the start menu's title and shadow, some megabytes at a
  // phone's size) does not stay beside the one shown.
  constexpr std::uint64_t kKeepFrames = 300;
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (frame_ - it->second.usedAt > kKeepFrames) {
      it = Forget(it);
    } else {
      ++it;
    }
  }
  DropUnseen(kUnseenBytes, false);
}

void SceneRenderer::DropUnseen(long long keep, bool boardOnly) {
  long long unseen = 0;
  std::vector<std::pair<std::uint64_t, const std::string*>> old;
  for (const auto& [key, t] : textures_)
    if (t.usedAt != frame_ && (t.board || !boardOnly)) {
      unseen += 4LL * t.w * t.h;
      old.emplace_back(t.usedAt, &key);
    }
  if (unseen <= keep) return;
  std::sort(old.begin(), old.end());
  for (const auto& [usedAt, key] : old) {
    if (unseen <= keep) break;
    const auto it = textures_.find(*key);
    unseen -= 4LL * it->second.w * it->second.h;
    Forget(it);
  }
}

SceneRenderer::TextureMap::iterator SceneRenderer::Forget(TextureMap::iterator it) {
  byId_.erase(it->second.id);
  SDL_DestroyTexture(it->second.texture);
  return textures_.erase(it);
}

const SceneRenderer::Texture* SceneRenderer::BoardTextureAhead(const std::string& key, int w, int h) {
  const Texture* made = TextureAhead(key, w, h);
  if (made) textures_.find(key)->second.board = true;
  return made;
}

void SceneRenderer::DropOldBoard(long long missingBytes) {
  DropUnseen(missingBytes > kUnseenBytes ? 0 : kUnseenBytes, true);
}

void SceneRenderer::DropAtNewSize() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->first == stretchedKey_) {
      ++it;
      continue;
    }
    it = Forget(it);
  }
}

// ---------------------------------------------------------------------- the list

void SceneRenderer::Push(DrawList& list, Command c) {
  SDL_Rect b = Outer(c.dst.x, c.dst.y, c.dst.x + c.dst.w, c.dst.y + c.dst.h);
  b = Intersect(b, {0, 0, list.width, list.height});
  if (c.clipped) b = Intersect(b, c.clip);
  if (b.w <= 0 || b.h <= 0) return;
  c.bounds = b;
  Hasher h;
  h.Add(c.kind);
  h.Add(c.blend);
  h.Add(c.color);
  h.Add(c.texture);
  h.Add(c.src);
  h.Add(c.dst);
  h.Add(c.clipped);
  if (c.clipped) h.Add(c.clip);
  c.hash = h.h;
  list.commands.push_back(c);
}

void SceneRenderer::ListBoard(const Scene& scene, DrawList& cells, DrawList& rest) {
  const Camera* camera = scene.mainCamera();
  if (!camera || camera->gameObject().destroyed()) return;
  const Vec3 eye = camera->gameObject().position;
  const Vec3 forward = camera->Forward();
  Projector projector(*camera);
  // Painting ahead, before the window fits the camera to its size.
  if (keep_) projector.FitTo(cells.width, cells.height);

  std::vector<BoardItem> items;
  scene.ForEachObject([&](const GameObject& o) {
    if (o.mesh.empty() || !o.activeInHierarchy()) return;
    items.push_back({&o, art_.BoardRank(o.mesh), Dot(o.position - eye, forward), std::fabs(o.position.x - eye.x)});
  });
  // Lower planes first; on one plane by rank, then the farther object first, so nearer
  // ones cover it; of two cells in one row, the one farther to the side first, so the
  // nearer one covers the side of it that faces the camera.
  std::stable_sort(items.begin(), items.end(), [](const BoardItem& a, const BoardItem& b) {
    if (a.object->position.y != b.object->position.y) return a.object->position.y < b.object->position.y;
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.aside > b.aside;
  });

  // Every picture of the board is painted as the camera sees it, at its size on the
  // screen, and then copied as it is: the software renderer's fast way, with edges as
  // smooth as the screen's pixels allow and the perspective exact. A picture is painted
  // again only when it moves or changes; those that are new this frame (a new level's
  // cells, a new piece of line) are painted side by side on a few threads.
  struct Placed {
    DrawList* list;
    std::string key;
    SDL_Rect box;
    SDL_Color tint;
    std::function<void(paint::Image&)> paint;
    const Texture* texture = nullptr;  // once known
  };
  std::vector<Placed> placed;
  // A picture on a plane of the world: its x along `right`, its y (downwards in the
  // picture) along `down`, half extents hw and hh in world units.
  auto place = [&](DrawList* list, const std::string& kind, Vec3 centre, Vec3 right, Vec3 down, float hw, float hh,
                   PlanePainting paint, Uint8 alpha) {
    // Where the picture's corners are seen, and the whole pixels that hold it.
    const Vec3 r = right * hw, d = down * hh;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    std::array<Vec2, 4> corners{};
    for (int k = 0; k < 4; ++k) {
      const auto q = projector(centre + r * (k == 1 || k == 2 ? 1.0f : -1.0f) + d * (k >= 2 ? 1.0f : -1.0f));
      if (!q) return;
      corners[static_cast<size_t>(k)] = *q;
      x0 = std::min(x0, q->x), y0 = std::min(y0, q->y), x1 = std::max(x1, q->x), y1 = std::max(y1, q->y);
    }
    const SDL_Rect box = Outer(x0, y0, x1, y1);
    if (box.w > 2048 || box.h > 2048) return;
    // Named by what it shows and where its corners fall within its pixels, to a quarter
    // of a pixel: the same picture at the same place is the same texture.
    std::string key = kind + ' ' + std::to_string(box.w) + 'x' + std::to_string(box.h);
    for (const Vec2 q : corners)
      key += ' ' + std::to_string(std::lround((q.x - static_cast<float>(box.x)) * 4)) + ',' +
             std::to_string(std::lround((q.y - static_cast<float>(box.y)) * 4));
    // Painted already: no painting to prepare (most of the board, most frames).
    if (const auto it = textures_.find(key); it != textures_.end()) {
      it->second.usedAt = frame_;
      placed.push_back({list, std::move(key), box, {255, 255, 255, alpha}, {}, &it->second});
      return;
    }
    const Vec3 normal = Cross(right, down);
    const paint::View view = [projector, box, centre, normal, right, down, hw, hh](Vec2 pixel) {
      const auto w = projector.OnPlane({static_cast<float>(box.x) + pixel.x, static_cast<float>(box.y) + pixel.y},
                                       centre, normal);
      if (!w) return Vec2{-1, -1};
      const Vec3 off = *w - centre;
      return Vec2{(Dot(off, right) / hw + 1) / 2, (Dot(off, down) / hh + 1) / 2};
    };
    placed.push_back(
        {list, std::move(key), box, {255, 255, 255, alpha}, [paint, view](paint::Image& im) { paint(im, view); }});
  };

  // The art says what each object shows: pictures on planes of the world, those that
  // change only between levels under all the others, and the finger view's magnifier.
  struct Sink final : BoardSink {
    std::function<void(BoardPicture)> picture;
    std::function<void(Vec3, Vec3)> loupe;
    void Picture(BoardPicture p) override { picture(std::move(p)); }
    void Loupe(Vec3 at, Vec3 under) override { loupe(at, under); }
  } sink;
  Uint8 alpha = 255;
  sink.picture = [&](BoardPicture p) {
    place(p.still ? &cells : &rest, p.kind, p.centre, p.right, p.down, p.halfWidth, p.halfHeight, std::move(p.paint),
          alpha);
  };
  sink.loupe = [&](Vec3 atWorld, Vec3 underWorld) {
    // A magnifier showing twice as large what lies around a point of the board.
    const auto at = projector(atWorld);
    const auto under = projector(underWorld);
    if (!at || !under) return;
    const float w = projector.width, h = projector.height;
    const float side = std::round(std::min(w, h) * 0.34f);
    Command c;
    c.kind = Command::Kind::Loupe;
    c.dst = {std::round(std::clamp(at->x - side / 2, 0.0f, std::max(0.0f, w - side))),
             std::round(std::clamp(at->y - side / 2, 0.0f, std::max(0.0f, h - side))), side, side};
    const int half = static_cast<int>(side / 4);
    c.src = {static_cast<int>(std::lround(under->x)) - half, static_cast<int>(std::lround(under->y)) - half, 2 * half,
             2 * half};
    // What it shows changes with whatever lies under it: it is painted anew every
    // frame it is shown.
    c.texture = static_cast<std::uint32_t>(frame_);
    Push(rest, c);
  };
  for (const BoardItem& item : items) {
    const GameObject& o = *item.object;
    alpha = ToSdl(o.material ? o.material->color : Color{1, 1, 1, 1}).a;
    if (alpha == 0) continue;
    art_.ListBoardObject(scene, o, eye, sink);
  }

  std::vector<const Placed*> missing;
  long long missingBytes = 0;
  for (const Placed& p : placed)
    if (!p.texture && !textures_.count(p.key) && !BoardTextureAhead(p.key, p.box.w, p.box.h) &&
        std::none_of(missing.begin(), missing.end(), [&](const Placed* m) { return m->key == p.key; })) {
      missing.push_back(&p);
      missingBytes += 4LL * p.box.w * p.box.h;
    }
  // The pictures of the board shown before and no longer (the start menu's grey cells
  // when a level's white ones come) go before the new ones are made, not after.
  if (!missing.empty()) DropOldBoard(missingBytes);
  auto made = [&](const Placed& m, paint::Image&& image) {
    MakeTexture(m.key, ForTexture(std::move(image)), m.list == &cells);
    if (const auto it = textures_.find(m.key); it != textures_.end()) it->second.board = true;
  };
  if (preparing_) {
    // One at a time, for as long as the budget lasts; the rest in the next call.
    for (const Placed* m : missing) {
      if (!Affordable()) break;
      paint::Image image(m->box.w, m->box.h);
      m->paint(image);
      made(*m, std::move(image));
    }
  } else {
    // A few at a time, each let go of once its texture is made: a new level's board
    // painted all at once would hold every picture twice (megabytes), and the C library
    // keeps the heap they leave behind.
    constexpr size_t kAtOnce = 8;
    for (size_t first = 0; first < missing.size(); first += kAtOnce) {
      const size_t n = std::min(kAtOnce, missing.size() - first);
      std::vector<paint::Image> painted(n);
      paint::Each(n, [&](size_t i) {
        const Placed& m = *missing[first + i];
        painted[i] = paint::Image(m.box.w, m.box.h);
        m.paint(painted[i]);
      });
      for (size_t i = 0; i < n; ++i) made(*missing[first + i], std::move(painted[i]));
    }
  }

  for (const Placed& p : placed) {
    const Texture* t = p.texture;
    if (!t) {
      const auto made = textures_.find(p.key);
      if (made == textures_.end()) continue;
      t = &made->second;
    }
    Command c;
    c.texture = t->id;
    c.kind = Command::Kind::Copy;
    c.dst = ToF(p.box);
    c.color = p.tint;
    const SDL_Rect& solid = t->solid;
    if (solid.w == 0 || p.tint.a != 255) {
      Push(*p.list, c);
      continue;
    }
    // The opaque middle copied, the edges round it blended: the same pixels.
    auto piece = [&](int x, int y, int w, int h, SDL_BlendMode blend) {
      if (w <= 0 || h <= 0) return;
      c.src = {x, y, w, h};
      c.dst = ToF({p.box.x + x, p.box.y + y, w, h});
      c.blend = blend;
      Push(*p.list, c);
    };
    const int w = t->w, h = t->h;
    piece(0, 0, w, solid.y, SDL_BLENDMODE_BLEND);
    piece(0, solid.y, solid.x, solid.h, SDL_BLENDMODE_BLEND);
    piece(solid.x, solid.y, solid.w, solid.h, SDL_BLENDMODE_NONE);
    piece(solid.x + solid.w, solid.y, w - solid.x - solid.w, solid.h, SDL_BLENDMODE_BLEND);
    piece(0, solid.y + solid.h, w, h - solid.y - solid.h, SDL_BLENDMODE_BLEND);
  }
}

void SceneRenderer::ListBackground(const CanvasNode* node, int width, int height) {
  stretched_ = false;
  Command c;
  c.dst = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  c.blend = SDL_BLENDMODE_NONE;
  const std::string picture = node && node->image ? node->image->picture : "";
  if (node && art_.IsBackdrop(picture)) {
    // While a window is being resized the last painting is shown stretched; the picture
    // is painted again at the new size once the size holds still.
    if (backgroundKey_ == picture && (backgroundW_ != width || backgroundH_ != height) && sizeSteadyFrames_ < 10) {
      const int w = backgroundW_, h = backgroundH_;
      const std::string key = BackgroundKey(picture, w, h);
      if (const Texture* t = StretchedBackdrop(key, picture, w, h)) {
        stretched_ = true;
        stretchedKey_ = key;
        c.kind = Command::Kind::Copy;
        c.texture = t->id;
        Push(current_, c);
        return;
      }
    }
    DropStretched();
    backgroundKey_ = picture, backgroundW_ = width, backgroundH_ = height;
    backdropPicture_ = picture;
    c.kind = Command::Kind::Background;
    Push(current_, c);
    if (!current_.commands.empty()) current_.commands.back().hash ^= std::hash<std::string>{}(picture);
    return;
  }
  DropStretched();
  c.kind = Command::Kind::Fill;
  c.color = ToSdl(node && node->image ? node->image->color : Color{0, 0, 0, 1});
  c.color.a = 255;
  Push(current_, c);
}

const SceneRenderer::Texture* SceneRenderer::StretchedBackdrop(const std::string& key, const std::string& picture,
                                                               int w, int h) {
  if (const auto it = textures_.find(key); it != textures_.end()) {
    it->second.usedAt = frame_;
    return &it->second;
  }
  if (backdropKey_ != key || !backdrop_)
    return Picture(key, w, h, [this, &picture](paint::Image& im) { art_.PaintBackdrop(im, picture); });
  // From the backdrop kept at that size, a band of rows at a time: no whole picture beside
  // the texture, and nothing painted again.
  SDL_Texture* texture = SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!texture) return nullptr;
  constexpr int kBand = 64;
  std::vector<std::uint8_t> rows(static_cast<size_t>(w) * kBand * 4);
  for (int top = 0; top < h; top += kBand) {
    const SDL_Rect band{0, top, w, std::min(kBand, h - top)};
    backdrop_->Copy(0, top, w, band.h, rows.data(), w * 4, true);
    SDL_UpdateTexture(texture, &band, rows.data(), w * 4);
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  Texture t{texture, nextId_++, w, h, frame_};
  byId_[t.id] = texture;
  return &textures_.emplace(key, t).first->second;
}

void SceneRenderer::DropStretched() {
  if (stretchedKey_.empty()) return;
  if (const auto it = textures_.find(stretchedKey_); it != textures_.end()) Forget(it);
  stretchedKey_.clear();
}

void SceneRenderer::ListPanel(SDL_Color color, const SDL_FRect& box, float corner, const SDL_Rect* clip) {
  const SDL_Rect r = Snap(box);
  if (r.w <= 0 || r.h <= 0 || color.a == 0) return;
  Command c;
  c.blend = color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
  c.color = color;
  if (clip) c.clipped = true, c.clip = *clip;
  const int k = std::min(static_cast<int>(std::lround(corner)), std::min(r.w, r.h) / 2);
  auto fill = [&](int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    c.kind = Command::Kind::Fill;
    c.texture = 0;
    c.dst = ToF({x, y, w, h});
    Push(current_, c);
  };
  if (k < 2) {
    fill(r.x, r.y, r.w, r.h);
    return;
  }
  // Three bands and four quarter discs, which meet without overlapping, so a translucent
  // panel has no seams.
  fill(r.x + k, r.y, r.w - 2 * k, k);
  fill(r.x, r.y + k, r.w, r.h - 2 * k);
  fill(r.x + k, r.y + r.h - k, r.w - 2 * k, k);
  const Color tone = FromSdl({color.r, color.g, color.b, 255});
  const Texture* disc = Picture("disc " + std::to_string(k) + ' ' + OpaqueHex(color), 2 * k, 2 * k, [tone](paint::Image& im) {
    paint::Painter p(im, {-1, -1}, {1, 1});
    p.Fill(paint::Circle({0, 0}, 1), tone);
  });
  if (!disc) return;
  c.kind = Command::Kind::Copy;
  c.texture = disc->id;
  c.blend = SDL_BLENDMODE_BLEND;
  c.color = {255, 255, 255, color.a};
  const std::array<std::array<int, 4>, 4> quarters{
      {{0, 0, r.x, r.y}, {k, 0, r.x + r.w - k, r.y}, {0, k, r.x, r.y + r.h - k}, {k, k, r.x + r.w - k, r.y + r.h - k}}};
  for (const auto& q : quarters) {
    c.src = {q[0], q[1], k, k};
    c.dst = ToF({q[2], q[3], k, k});
    Push(current_, c);
  }
}

// The smallest side, in canvas units, of a panel that is a card (and has a shadow).
constexpr float kShadowedCard = 200;

void SceneRenderer::ListShadow(const SDL_FRect& box, float corner, float scale, const SDL_Rect* clip) {
  const float blur = 10 * scale, drop = 6 * scale;
  const SDL_Rect r = Snap({box.x - blur, box.y - blur + drop, box.w + 2 * blur, box.h + 2 * blur});
  if (r.w < 4 || r.h < 4 || blur < 1) return;
  const float fw = static_cast<float>(r.w), fh = static_cast<float>(r.h);
  const Texture* t = Picture("shadow " + std::to_string(r.w) + 'x' + std::to_string(r.h), r.w, r.h,
                             [fw, fh, blur, corner](paint::Image& im) {
                               paint::Painter p(im, {0, 0}, {fw, fh});
                               p.Soft(paint::Box({fw / 2, fh / 2}, fw / 2 - blur, fh / 2 - blur, corner),
                                      {0, 0, 0, 0.45f}, blur);
                             });
  if (!t) return;
  // The shape over it is opaque: only the band that shows around it is blended, which
  // is a fraction of the shadow's area for anything larger than a button.
  const SDL_Rect b = Snap(box);
  const int k = static_cast<int>(std::ceil(corner));
  SDL_Rect inner{b.x + k, b.y + k, b.w - 2 * k, b.h - 2 * k};
  SDL_IntersectRect(&inner, &r, &inner);
  Command c;
  c.kind = Command::Kind::Copy;
  c.texture = t->id;
  c.blend = SDL_BLENDMODE_BLEND;
  if (clip) c.clipped = true, c.clip = *clip;
  auto piece = [&](int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    c.src = {x - r.x, y - r.y, w, h};
    c.dst = ToF({x, y, w, h});
    Push(current_, c);
  };
  if (inner.w <= 0 || inner.h <= 0) {
    piece(r.x, r.y, r.w, r.h);
    return;
  }
  piece(r.x, r.y, r.w, inner.y - r.y);
  piece(r.x, inner.y + inner.h, r.w, r.y + r.h - inner.y - inner.h);
  piece(r.x, inner.y, inner.x - r.x, inner.h);
  piece(inner.x + inner.w, inner.y, r.x + r.w - inner.x - inner.w, inner.h);
}

void SceneRenderer::ListPicture(std::string_view painter, const std::string& picture, SDL_Color color,
                                const SDL_FRect& box, const SDL_Rect* clip) {
  const SDL_Rect r = Snap(box);
  if (r.w < 2 || r.h < 2) return;
  std::optional<CanvasPicture> drawn = art_.Canvas(painter, picture, FromSdl(color));
  if (!drawn) {
    ListPanel(color, box, 0, clip);
    return;
  }
  const bool opaque = drawn->opaque;
  const std::string& key = drawn->key;
  const auto& paint = drawn->paint;
  const Texture* t = Picture(key + ' ' + std::to_string(r.w) + 'x' + std::to_string(r.h), r.w, r.h, paint);
  if (!t) return;
  Command c;
  c.kind = Command::Kind::Copy;
  c.texture = t->id;
  c.dst = ToF(r);
  c.blend = opaque && color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
  c.color = {255, 255, 255, color.a};
  if (clip) c.clipped = true, c.clip = *clip;
  Push(current_, c);
}

void SceneRenderer::ListText(const std::string& text, int pixelSize, SDL_Color color, const SDL_FRect& box,
                             const SDL_Rect* clip, bool display) {
  const Texture* t = TextTexture(text, pixelSize, std::max(1, static_cast<int>(box.w)), color, display);
  if (!t) return;
  Command c;
  c.kind = Command::Kind::Copy;
  c.texture = t->id;
  c.color = {255, 255, 255, color.a};
  // Whole pixels, so a text is not resampled.
  c.dst = {std::round(box.x + (box.w - static_cast<float>(t->w)) / 2),
           std::round(box.y + (box.h - static_cast<float>(t->h)) / 2), static_cast<float>(t->w),
           static_cast<float>(t->h)};
  if (clip) c.clipped = true, c.clip = *clip;
  Push(current_, c);
}

void SceneRenderer::ListCanvasNode(const CanvasNode& node, float scale, float offsetX, float offsetY,
                                   const GameObject* pressed) {
  const SDL_FRect box{offsetX + node.rect.x * scale, offsetY + node.rect.y * scale, node.rect.w * scale,
                      node.rect.h * scale};
  SDL_Rect clipRect{};
  const SDL_Rect* clip = nullptr;
  if (node.clipped) {
    clipRect =
        Snap({offsetX + node.clip.x * scale, offsetY + node.clip.y * scale, node.clip.w * scale, node.clip.h * scale});
    clip = &clipRect;
  }
  if (node.image) {
    SDL_Color c = ToSdl(node.image->color);
    // A control with no fill of its own (a shop item's part, the size of its tile) shows
    // the press on the fills it is made of.
    const bool held = node.object == pressed ||
                      (pressed && node.object->parent() == pressed && !pressed->GetComponent<Image>());
    if (held) c = Darker(c);
    SDL_FRect fill = box;
    if (node.fillOf) {
      const Slider& s = *node.fillOf;
      const float span = s.maxValue - s.minValue;
      const float f = span > 0 ? std::clamp((s.value() - s.minValue) / span, 0.0f, 1.0f) : 0.0f;
      fill.w = box.w * f;
    }
    if (c.a > 0 && fill.w > 0 && fill.h > 0) {
      if (!node.image->picture.empty()) {
        ListPicture(node.image->painter, node.image->picture, c, fill, clip);
      } else {
        // Screen-wide panels (backdrops) stay square; everything smaller has rounded
        // corners, and an opaque card (not a control's face, which would cost a blend
        // around every button at every full repaint) lies on a soft shadow.
        const bool screenWide = node.rect.w >= kCanvasWidth;
        const bool card = std::min(node.rect.w, node.rect.h) >= kShadowedCard;
        if (!screenWide && card && c.a == 255 && !node.fillOf) ListShadow(fill, 16 * scale, scale, clip);
        // A backdrop across the canvas (the start menu's, the shop's under the top bar)
        // dims the bars beside a canvas of another shape too, as the background fills
        // them: out to the window's sides, and past each canvas edge it reaches.
        if (screenWide && node.rect.x <= 0 && !node.fillOf && !clip) {
          const float bottom = node.rect.y + node.rect.h >= kCanvasHeight ? static_cast<float>(lastH_) : fill.y + fill.h;
          if (node.rect.y <= 0) fill.y = 0;
          fill = {0, fill.y, static_cast<float>(lastW_), bottom - fill.y};
        }
        ListPanel(c, fill, screenWide ? 0 : 16 * scale, clip);
      }
    }
  }
  if (auto text = TextOf(node, scale)) {
    if (const auto it = rolled_.find(node.object); it != rolled_.end()) text->text = it->second;
    ListText(text->text, text->size, text->color, box, clip, text->display);
  }
}

// ------------------------------------------------------------------------ effects

class SceneRenderer::Pen final : public EffectPen {
 public:
  explicit Pen(SceneRenderer& r) : r_(r) {}
  void Sprite(const std::string& key, const Painting& paint, Color tint, Rect2 box, bool additive) override {
    r_.ListSprite(key, paint, ToSdl(tint), F(box), additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
  }
  void Picture(std::string_view picture, Color tint, Rect2 box) override {
    r_.ListPicture({}, std::string(picture), ToSdl(tint), F(box), nullptr);
  }
  void Text(const std::string& text, int pixelSize, Color color, Rect2 box, bool display) override {
    r_.ListText(text, pixelSize, ToSdl(color), F(box), nullptr, display);
  }
  void Panel(Color color, Rect2 box, float corner) override { r_.ListPanel(ToSdl(color), F(box), corner, nullptr); }
  void Shadow(Rect2 box, float corner, float scale) override { r_.ListShadow(F(box), corner, scale, nullptr); }

 private:
  static SDL_FRect F(Rect2 r) { return {r.x, r.y, r.w, r.h}; }
  SceneRenderer& r_;
};

void SceneRenderer::ListSprite(const std::string& key, const std::function<void(paint::Image&)>& paint,
                               SDL_Color color, const SDL_FRect& box, SDL_BlendMode blend) {
  const int w = static_cast<int>(std::lround(box.w)), h = static_cast<int>(std::lround(box.h));
  if (w < 1 || h < 1 || w > 2048 || h > 2048 || color.a == 0) return;
  const Texture* t = Picture(key, w, h, paint);
  if (!t) return;
  Command c;
  c.kind = Command::Kind::Copy;
  c.texture = t->id;
  c.blend = blend;
  c.color = color;
  c.dst = box;
  Push(current_, c);
}

// ----------------------------------------------------------------------- painting

const KeptBackdrop* SceneRenderer::Backdrop(const std::string& picture, int w, int h) {
  const std::string key = BackgroundKey(picture, w, h);
  if (backdropKey_ == key) return backdrop_.get();
  backdrop_.reset();  // the one of another size or picture goes before the next is made
  if (!ahead_.key.empty() && ahead_.key == key && ahead_.image.valid()) {
    // The first frame's, made while the window was.
    backdrop_ = ahead_.image.get();
    ahead_.key.clear();
  }
  if (!backdrop_ || backdrop_->width() != w || backdrop_->height() != h) backdrop_ = art_.KeepBackdrop(picture, w, h);
  backdropKey_ = key;
  return backdrop_.get();
}

namespace {

// The parts of `area` outside every one of `holes`, as rectangles: for each band of rows
// between the holes' edges, the runs of columns no hole covering the band holds.
std::vector<SDL_Rect> Uncovered(const SDL_Rect& area, const std::vector<SDL_Rect>& holes) {
  if (holes.empty()) return {area};
  std::vector<int> ys{area.y, area.y + area.h};
  for (const SDL_Rect& h : holes) ys.push_back(h.y), ys.push_back(h.y + h.h);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<SDL_Rect> parts;
  std::vector<std::pair<int, int>> covered;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int top = ys[i], bottom = ys[i + 1];
    if (top < area.y || bottom > area.y + area.h) continue;
    covered.clear();
    for (const SDL_Rect& h : holes)
      if (h.y <= top && h.y + h.h >= bottom) covered.emplace_back(h.x, h.x + h.w);
    std::sort(covered.begin(), covered.end());
    int x = area.x;
    for (const auto& [from, to] : covered) {
      if (from > x) parts.push_back({x, top, from - x, bottom - top});
      x = std::max(x, to);
    }
    if (x < area.x + area.w) parts.push_back({x, top, area.x + area.w - x, bottom - top});
  }
  return parts;
}

}  // namespace

void SceneRenderer::PaintBackdrop(const SDL_Rect& area) {
  const std::vector<SDL_Rect> holes = std::exchange(holes_, {});
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return;
  if (SDL_Texture* target = SDL_GetRenderTarget(renderer_)) SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
  const KeptBackdrop* kept = Backdrop(backdropPicture_, w, h);
  const SDL_Rect r = Intersect(area, {0, 0, w, h});
  if (!kept || r.w <= 0 || r.h <= 0) return;
  // What SDL has queued goes to the pixels first, so the order of drawing holds.
  SDL_RenderFlush(renderer_);
  if (direct_ && !SDL_GetRenderTarget(renderer_) && direct_->w == w && direct_->h == h) {
    // Straight into the window's pixels, in their own order.
    auto into = [&](const SDL_Rect& part) {
      auto* pixels = static_cast<std::uint8_t*>(direct_->pixels) +
                     static_cast<std::ptrdiff_t>(part.y) * direct_->pitch + static_cast<std::ptrdiff_t>(part.x) * 4;
      kept->Copy(part.x, part.y, part.w, part.h, pixels, direct_->pitch, true);
    };
    const std::vector<SDL_Rect> parts = Uncovered(r, holes);
    // Shared among threads only when large (a whole repaint), as copies are.
    long long pixels = 0;
    for (const SDL_Rect& part : parts) pixels += Area(part);
    if (parts.size() == 1 || pixels < paint::kCopyAlone) {
      for (const SDL_Rect& part : parts) into(part);
      return;
    }
    paint::Each(parts.size(), [&](size_t i) { into(parts[i]); });
    return;
  }
  // Elsewhere a band of rows at a time through a texture of that size: a whole copy would
  // be as large as the output.
  constexpr int kBand = 64;
  if (!backdropBand_ || backdropBandW_ < r.w) {
    if (backdropBand_) SDL_DestroyTexture(backdropBand_);
    backdropBand_ = SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_STREAMING, w, kBand);
    backdropBandW_ = w;
    if (!backdropBand_) return;
    SDL_SetTextureBlendMode(backdropBand_, SDL_BLENDMODE_NONE);
  }
  backdropRows_.resize(static_cast<size_t>(r.w) * kBand * 4);
  for (int top = r.y; top < r.y + r.h; top += kBand) {
    const int rows = std::min(kBand, r.y + r.h - top);
    kept->Copy(r.x, top, r.w, rows, backdropRows_.data(), r.w * 4, true);
    const SDL_Rect part{0, 0, r.w, rows};
    SDL_UpdateTexture(backdropBand_, &part, backdropRows_.data(), r.w * 4);
    const SDL_Rect to{r.x, top, r.w, rows};
    SDL_RenderCopy(renderer_, backdropBand_, &part, &to);
  }
  backdropRows_ = {};
}

void SceneRenderer::SetSurface(SDL_Surface* surface) {
  const bool usable =
      surface && surface->format->BytesPerPixel == 4 &&
      (surface->format->format == SDL_PIXELFORMAT_ARGB8888 || surface->format->format == SDL_PIXELFORMAT_RGB888);
  direct_ = usable ? surface : nullptr;
}

void SceneRenderer::BlendInto(SDL_Surface& surface, const SDL_Rect& r, SDL_Color c) {
  if (r.w <= 0 || r.h <= 0) return;
  // What SDL has queued goes to the pixels first, so the order of drawing holds.
  SDL_RenderFlush(renderer_);
  // Blending by hand: SDL's software renderer blends a translucent fill a pixel at a
  // time through general code, several times slower than this, and the panels that dim
  // the whole screen are exactly such fills.
  // One colour at one strength: what each value of each channel becomes is worked out
  // once, in four small tables (blue, green, red, alpha: their order in memory).
  const unsigned a = c.a, keep = 255 - a;
  const unsigned add[4] = {c.b * a, c.g * a, c.r * a, 255 * a};
  std::uint8_t table[4][256];
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned v = 0; v < 256; ++v) table[k][v] = static_cast<std::uint8_t>((v * keep + add[k] + 127) / 255);
  // A panel over the whole screen is a few million pixels: shared out by rows.
  paint::Rows(r.y, r.y + r.h, r.w, [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      auto* p = static_cast<std::uint8_t*>(surface.pixels) + static_cast<ptrdiff_t>(y) * surface.pitch + r.x * 4;
      for (int x = 0; x < r.w; ++x, p += 4) {
        p[0] = table[0][p[0]];
        p[1] = table[1][p[1]];
        p[2] = table[2][p[2]];
        p[3] = table[3][p[3]];
      }
    }
  });
}

void SceneRenderer::Execute(const Command& c, const SDL_Rect& area) {
  SDL_Rect clip = Intersect(area, c.bounds);
  if (clip.w <= 0 || clip.h <= 0) return;
  SDL_RenderSetClipRect(renderer_, &clip);
  SDL_Texture* texture = nullptr;
  if (c.texture) {
    const auto it = byId_.find(c.texture);
    if (it == byId_.end()) return;
    texture = it->second;
  }
  switch (c.kind) {
    case Command::Kind::Fill:
      if (c.blend == SDL_BLENDMODE_BLEND && direct_ && !SDL_GetRenderTarget(renderer_)) {
        BlendInto(*direct_, Intersect(clip, Snap(c.dst)), c.color);
        break;
      }
      SDL_SetRenderDrawBlendMode(renderer_, c.blend);
      SDL_SetRenderDrawColor(renderer_, c.color.r, c.color.g, c.color.b, c.color.a);
      SDL_RenderFillRectF(renderer_, &c.dst);
      break;
    case Command::Kind::Copy:
      SDL_SetTextureBlendMode(texture, c.blend);
      SDL_SetTextureColorMod(texture, c.color.r, c.color.g, c.color.b);
      SDL_SetTextureAlphaMod(texture, c.color.a);
      SDL_RenderCopyF(renderer_, texture, c.src.w > 0 ? &c.src : nullptr, &c.dst);
      break;
    case Command::Kind::Loupe:
      break;  // painted after everything else
    case Command::Kind::Background:
      PaintBackdrop(clip);
      break;
  }
}

// Whether what command `index` painted is hidden under the opaque commands listed after
// it: then its coming, going or changing shows nowhere (a slider under the button that
// hides it until it is paid for).
bool SceneRenderer::Hidden(const std::vector<Command>& list, size_t index) {
  std::vector<SDL_Rect> left{list[index].bounds};
  std::vector<SDL_Rect> next;
  for (size_t k = index + 1; k < list.size() && !left.empty(); ++k) {
    const Command& c = list[k];
    if (c.kind == Command::Kind::Loupe) return false;  // shows what lies under it
    // Paints every pixel of its bounds over whatever lay there.
    const bool covers = c.blend == SDL_BLENDMODE_NONE && (c.kind == Command::Kind::Fill ||
                                                          c.kind == Command::Kind::Copy ||
                                                          c.kind == Command::Kind::Background);
    if (!covers) continue;
    const SDL_Rect& o = c.bounds;
    next.clear();
    for (const SDL_Rect& r : left) {
      SDL_Rect cut{};
      if (!SDL_IntersectRect(&r, &o, &cut)) {
        next.push_back(r);
        continue;
      }
      // What of r lies outside o: above, below, then left and right of the cut.
      if (cut.y > r.y) next.push_back({r.x, r.y, r.w, cut.y - r.y});
      if (cut.y + cut.h < r.y + r.h) next.push_back({r.x, cut.y + cut.h, r.w, r.y + r.h - cut.y - cut.h});
      if (cut.x > r.x) next.push_back({r.x, cut.y, cut.x - r.x, cut.h});
      if (cut.x + cut.w < r.x + r.w) next.push_back({cut.x + cut.w, cut.y, r.x + r.w - cut.x - cut.w, cut.h});
    }
    left.swap(next);
    if (left.size() > 64) return false;  // too ragged to be worth following
  }
  return left.empty();
}

std::vector<SDL_Rect> SceneRenderer::Changes(const DrawList& now, const DrawList& before) const {
  const SDL_Rect all{0, 0, now.width, now.height};
  if (before.commands.empty() || before.width != now.width || before.height != now.height) return {all};
  // Commands present in both frames, with the same content, left the same pixels;
  // every other one, old or new, marks its area to be painted again, unless opaque
  // commands after it in its own frame hide it.
  struct Entry {
    std::uint64_t hash;
    size_t index;
  };
  auto sorted = [](const DrawList& l) {
    std::vector<Entry> v;
    v.reserve(l.commands.size());
    for (size_t k = 0; k < l.commands.size(); ++k) v.push_back({l.commands[k].hash, k});
    std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    return v;
  };
  const auto a = sorted(now), b = sorted(before);
  std::vector<SDL_Rect> dirty;
  auto mark = [&dirty](const DrawList& list, size_t index) {
    if (!Hidden(list.commands, index)) dirty.push_back(list.commands[index].bounds);
  };
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].hash < b[j].hash)) {
      mark(now, a[i++].index);
    } else if (i == a.size() || b[j].hash < a[i].hash) {
      mark(before, b[j++].index);
    } else {
      ++i, ++j;
    }
  }
  // Neighbouring areas are painted as one when that costs little more than both.
  bool merged = true;
  while (merged && dirty.size() > 1) {
    merged = false;
    for (size_t x = 0; x < dirty.size() && !merged; ++x)
      for (size_t y = x + 1; y < dirty.size() && !merged; ++y) {
        const SDL_Rect u = Union(dirty[x], dirty[y]);
        if (Area(u) <= (Area(dirty[x]) + Area(dirty[y])) * 5 / 4 + 4096 || SDL_HasIntersection(&dirty[x], &dirty[y])) {
          dirty[x] = u;
          dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(y));
          merged = true;
        }
      }
  }
  long long area = 0;
  for (const SDL_Rect& r : dirty) area += Area(r);
  if (dirty.size() > 16 || area * 10 > Area(all) * 6) return {all};
  return dirty;
}

void SceneRenderer::Paint(const DrawList& list, const std::vector<SDL_Rect>& areas) {
  for (const SDL_Rect& area : areas)
    for (size_t k = 0; k < list.commands.size(); ++k) {
      const Command& c = list.commands[k];
      if (c.kind == Command::Kind::Loupe || !SDL_HasIntersection(&area, &c.bounds)) continue;
      if (c.kind == Command::Kind::Background) {
        // What opaque pictures after it cover (the cells' middles) it need not make.
        holes_.clear();
        for (size_t later = k + 1; later < list.commands.size(); ++later) {
          const Command& o = list.commands[later];
          if (o.kind != Command::Kind::Copy || o.blend != SDL_BLENDMODE_NONE || o.clipped || o.texture == 0) continue;
          // Every pixel of its box, when the box is of whole pixels.
          const SDL_Rect box = Snap(o.dst);
          if (ToF(box).x != o.dst.x || ToF(box).y != o.dst.y || ToF(box).w != o.dst.w || ToF(box).h != o.dst.h) continue;
          if (const SDL_Rect cut = Intersect(box, area); cut.w > 0 && cut.h > 0) holes_.push_back(cut);
        }
      }
      Execute(c, area);
    }
  SDL_RenderSetClipRect(renderer_, nullptr);
  // Last, so what it copies is this frame's picture.
  for (const Command& c : list.commands)
    if (c.kind == Command::Kind::Loupe) PaintLoupe(c);
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void SceneRenderer::PaintLoupe(const Command& c) {
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0) return;
  if (SDL_Texture* target = SDL_GetRenderTarget(renderer_)) SDL_QueryTexture(target, nullptr, nullptr, &outW, &outH);
  const SDL_Rect src = Intersect(c.src, {0, 0, outW, outH});
  if (src.w <= 0 || src.h <= 0) return;
  if (!loupe_ || loupeW_ != c.src.w || loupeH_ != c.src.h) {
    if (loupe_) SDL_DestroyTexture(loupe_);
    loupe_ = SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_STREAMING, c.src.w, c.src.h);
    loupeW_ = c.src.w, loupeH_ = c.src.h;
    if (!loupe_) return;
  }
  // Off the output's edge the magnifier shows the frame's colour.
  loupePixels_.assign(static_cast<size_t>(c.src.w) * static_cast<size_t>(c.src.h) * 4, 0);
  for (size_t i = 3; i < loupePixels_.size(); i += 4) loupePixels_[i] = 255;
  const int pitch = c.src.w * 4;
  std::uint8_t* into = loupePixels_.data() + static_cast<ptrdiff_t>(src.y - c.src.y) * pitch + (src.x - c.src.x) * 4;
  if (SDL_RenderReadPixels(renderer_, &src, kPixels, into, pitch) != 0) return;
  SDL_UpdateTexture(loupe_, nullptr, loupePixels_.data(), pitch);
  SDL_SetTextureBlendMode(loupe_, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(loupe_, 255, 255, 255);
  SDL_SetTextureAlphaMod(loupe_, 255);
  SDL_RenderSetClipRect(renderer_, &c.bounds);
  SDL_RenderCopyF(renderer_, loupe_, nullptr, &c.dst);
  // A frame: a dark outline round a white rim, so it reads as a lens over any board.
  const float rim = std::round(std::max(2.0f, c.dst.w / 90));
  auto frame = [&](float inset, float width, SDL_Color colour) {
    const SDL_FRect d{c.dst.x + inset, c.dst.y + inset, c.dst.w - 2 * inset, c.dst.h - 2 * inset};
    const SDL_FRect sides[4] = {{d.x, d.y, d.w, width},
                                {d.x, d.y + d.h - width, d.w, width},
                                {d.x, d.y, width, d.h},
                                {d.x + d.w - width, d.y, width, d.h}};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
    SDL_RenderFillRectsF(renderer_, sides, 4);
  };
  frame(0, 2 * rim, {30, 32, 44, 255});
  frame(2 * rim, rim, {255, 255, 255, 255});
}

bool SceneRenderer::Affordable() {
  if (!preparing_) return true;
  // One piece at least per call, however small the budget, so that calls always end.
  if (!shortOfTime_ && madeOne_ && std::chrono::steady_clock::now() >= prepareUntil_) shortOfTime_ = true;
  madeOne_ = true;
  return !shortOfTime_;
}

void SceneRenderer::PrepareBackground(const std::string& picture, int w, int h) {
  const std::string key = BackgroundKey(picture, w, h);
  // Kept already, or made ahead and waiting for the frame.
  if (backdrop_ && backdropKey_ == key) return;
  if (ahead_.key == key && ahead_.image.valid()) return;
  if (keepingKey_ != key) {
    if (!Affordable()) return;
    keeping_ = art_.KeepBackdropInSteps(picture, w, h);
    keepingKey_ = key;
  }
  if (!keeping_) return;
  while (Affordable())
    if (keeping_->Step()) {
      // Whole: the frame takes it as it takes a backdrop made ahead.
      std::promise<std::shared_ptr<const KeptBackdrop>> whole;
      whole.set_value(keeping_->Take());
      ahead_.key = key;
      ahead_.image = whole.get_future();
      keeping_.reset();
      keepingKey_.clear();
      return;
    }
  shortOfTime_ = true;
}

bool SceneRenderer::Prepare(const Scene& scene, int pixelWidth, int pixelHeight, double budgetMs) {
  const int w = std::max(pixelWidth, 1), h = std::max(pixelHeight, 1);
  preparing_ = true;
  shortOfTime_ = madeOne_ = false;
  prepareUntil_ = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double, std::milli>(budgetMs));
  // Draw's own listing, for the pictures it asks for, at the size of the last painting as the
  // first frame's is; the lists themselves are Draw's to make.
  ListFrame(scene, w, h, nullptr);
  current_.Clear(w, h);
  preparing_ = false;
  return !shortOfTime_;
}

void SceneRenderer::WarmUp(SDL_Color shown) {
  if (!renderer_) return;
  // A picture of the one colour, fully opaque, and one fully clear: copying the first
  // without blending and the second with blending leaves the pixel as it was.
  const std::uint32_t opaque = 0xff000000u | std::uint32_t{shown.r} << 16 | std::uint32_t{shown.g} << 8 | shown.b;
  const std::uint32_t clear = 0;
  SDL_Texture* pictures[2] = {SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_STATIC, 1, 1),
                              SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_STATIC, 1, 1)};
  const SDL_Rect pixel{0, 0, 1, 1};
  const SDL_FRect to{0, 0, 1, 1};
  SDL_RenderSetClipRect(renderer_, &pixel);
  if (pictures[0] && pictures[1]) {
    SDL_UpdateTexture(pictures[0], nullptr, &opaque, 4);
    SDL_UpdateTexture(pictures[1], nullptr, &clear, 4);
    // Not added: the first frames have no effects, and building it here would make the
    // first frame wait for it too.
    const std::pair<SDL_Texture*, SDL_BlendMode> copies[] = {{pictures[0], SDL_BLENDMODE_NONE},
                                                             {pictures[1], SDL_BLENDMODE_BLEND}};
    for (const auto& [texture, blend] : copies) {
      SDL_SetTextureBlendMode(texture, blend);
      SDL_RenderCopyF(renderer_, texture, nullptr, &to);
    }
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, shown.r, shown.g, shown.b, 255);
  SDL_RenderFillRectF(renderer_, &to);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, shown.r, shown.g, shown.b, 0);
  SDL_RenderFillRectF(renderer_, &to);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderFlush(renderer_);
  for (SDL_Texture* texture : pictures)
    if (texture) SDL_DestroyTexture(texture);
}

void SceneRenderer::ListFrame(const Scene& scene, int w, int h, const GameObject* pressed) {
  const CanvasMapping mapping = CanvasMapping::ForWindow(w, h);
  std::vector<CanvasNode> nodes = LayoutCanvas(scene);
  rolled_.clear();
  art_.ShapeCanvas(scene, nodes, rolled_);
  current_.Clear(w, h);

  // The background fills the whole window, bars included, so a window of another shape
  // than the phone's still looks like one picture; the cells lie on it, then the rest of
  // the board.
  const CanvasNode* background = nullptr;
  for (const CanvasNode& node : nodes)
    if (node.image && node.image->backdrop) background = &node;
  if (preparing_ && background && art_.IsBackdrop(background->image->picture))
    PrepareBackground(background->image->picture, w, h);
  ListBackground(background, w, h);
  DrawList rest;
  rest.Clear(w, h);
  ListBoard(scene, current_, rest);
  current_.commands.insert(current_.commands.end(), rest.commands.begin(), rest.commands.end());
  ListBoardTexts(scene);
  Pen pen(*this);
  art_.ListBoardEffects(scene, mapping.scale, mapping.offset, pen);
  for (const CanvasNode& node : nodes)
    if (&node != background) ListCanvasNode(node, mapping.scale, mapping.offset.x, mapping.offset.y, pressed);
  art_.ListTopEffects(scene, mapping.scale, mapping.offset, pen);
  ListServicesOverlay(*this, scene, w, h);
}

bool SceneRenderer::Draw(const Scene& scene, int pixelWidth, int pixelHeight, const GameObject* pressed) {
  ++frame_;
  const int w = std::max(pixelWidth, 1), h = std::max(pixelHeight, 1);
  sizeSteadyFrames_ = (w == lastW_ && h == lastH_) ? sizeSteadyFrames_ + 1 : 0;
  if (sizeSteadyFrames_ == 0 && lastW_ > 0) DropAtNewSize();
  lastW_ = w, lastH_ = h;
  ListFrame(scene, w, h, pressed);
  // What was painted ahead for the first frame and not asked for by now never will be.
  ahead_.pictures.clear();
  if (keep_) return false;

  areas_ = Changes(current_, previous_);
  const std::vector<SDL_Rect>& areas = areas_;
  stats_ = {};
  stats_.commands = static_cast<int>(current_.commands.size());
  stats_.rectangles = static_cast<int>(areas.size());
  for (const SDL_Rect& r : areas) stats_.pixels += Area(r);
  stats_.full = areas.size() == 1 && areas[0].w == w && areas[0].h == h;

  if (!keepsOutput_ && (!output_ || outputW_ != w || outputH_ != h)) {
    if (output_) SDL_DestroyTexture(output_);
    output_ = SDL_CreateTexture(renderer_, kPixels, SDL_TEXTUREACCESS_TARGET, w, h);
    outputW_ = w, outputH_ = h;
  }
  const bool changed = !areas.empty();
  if (changed) {
    if (output_) SDL_SetRenderTarget(renderer_, output_);
    Paint(current_, areas);
    if (output_) SDL_SetRenderTarget(renderer_, nullptr);
  }
  if (output_ && changed) {
    SDL_SetTextureBlendMode(output_, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer_, output_, nullptr, nullptr);
  }
  std::swap(previous_, current_);
  Evict();
  return changed;
}

}  // namespace qm
