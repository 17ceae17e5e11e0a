#pragma once
// Draws whatever the scene holds with an SDL renderer: the background picture, the
// board's objects as pictures lying on their planes seen through the main camera, then
// the canvas on top. The game never draws; this is the only place that turns objects
// into pixels, and what an object looks like is the game art's (engine/art.hpp), asked
// with the object's mesh and material: the renderer knows no game's looks.
//
// Each frame is first written down as a list of drawing commands. Only the parts of the
// output where that list differs from the previous frame's are painted again, so a frame
// in which the player's line grows by one cell repaints a few small rectangles, and a
// frame in which nothing moved paints nothing. No picture the size of the output is kept
// beside it: what a frame uncovers of the background is made again from the backdrop as
// the art keeps it (engine/art.hpp's KeptBackdrop, a fraction of its pixels' memory).
// Pictures made by code (heads, tiles, backgrounds) and rendered texts are textures
// made once and kept while they are in use.
#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/art.hpp"
#include "engine/scene.hpp"
#include "engine/paint.hpp"

namespace qm {

struct CanvasNode;

// The layout of pixels the renderer works in: that of an X11 window's (and most screens')
// own pictures, so nothing is reordered on the way to the screen.
inline constexpr Uint32 kPixels = SDL_PIXELFORMAT_ARGB8888;

// The font file the canvas's texts use, or nullopt when none is installed.
// QM_FONT overrides the search.
std::optional<std::string> FindFontFile();
// The bold rounded face of titles and numbers; where none is installed, the body face's
// bold, and failing that `body` itself. QM_DISPLAY_FONT overrides the search.
std::string FindDisplayFontFile(const std::string& body);
// The width in pixels of the widest word (between spaces and line breaks) of text.
int WidestWord(TTF_Font* font, const std::string& text);
// Sets font to the largest size, at most size, at which each word of text fits in wrap
// pixels (4 at the smallest), and returns it: the renderer sets labels so, as the font
// library's wrapping would cut a word too wide for a line in two.
int FitTextSize(TTF_Font* font, const std::string& text, int size, int wrap);

// The work of a scene's first frame that needs no window, done on threads of their own
// while the window is still being made: its background picture, and the font opened with
// the frame's texts rendered.
struct PaintedAhead {
  PaintedAhead() = default;
  PaintedAhead(PaintedAhead&&) = default;
  PaintedAhead& operator=(PaintedAhead&&);
  // Waits for the threads and lets go of what they made if nobody took it.
  ~PaintedAhead();
  // Pixels ready for a texture: in kPixels order, rows from the top.
  struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::string key;  // of the background; empty: nothing painted
  std::future<std::shared_ptr<const KeptBackdrop>> image;
  struct Texts {
    bool started = false;      // the font library was started for these
    TTF_Font* font = nullptr;  // null when the font library or the font failed
    int size = 0;              // the font's current size
    TTF_Font* display = nullptr;  // the display face, when a text needed it
    int displaySize = 0;
    std::map<std::string, SDL_Surface*> rendered;
  };
  std::future<Texts> texts;
  // The other pictures of that frame (the board's cells, the controls' icons, the
  // panels' corners), by the name the renderer keeps each under.
  std::unordered_map<std::string, Pixels> pictures;

 private:
  void Release();
};
// With std::launch::deferred nothing is painted until a future is waited for. (A page
// without threads uses SceneRenderer::Prepare instead, which shares the work out finer.)
PaintedAhead PaintAhead(const GameArt& art, const Scene& scene, int pixelWidth, int pixelHeight,
                        const std::string& fontFile, std::launch how = std::launch::async);

class SceneRenderer;
void ListServicesOverlay(SceneRenderer& renderer, const Scene& scene, int pixelWidth, int pixelHeight);

class SceneRenderer {
  // The game-services screens are painted with the same commands, on top of the canvas.
  friend void ListServicesOverlay(SceneRenderer&, const Scene&, int, int);

 public:
  // The renderer and the art stay owned by the caller and must outlive this object.
  SceneRenderer(SDL_Renderer* renderer, const GameArt& art, std::string fontFile);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Opens the font once; false with the reason when it cannot be used.
  bool Ready(std::string* error);
  // Takes over the work done ahead for the first frame: the font (call before Ready),
  // the texts and the background picture.
  void Adopt(PaintedAhead ahead) { ahead_ = std::move(ahead); }
  // Paints the pictures the first frame of scene at pixelWidth x pixelHeight will ask
  // for (all but its background and its texts, which PaintAhead paints), on the calling
  // thread and a few of its own, without a window: the scene is only read, and must not
  // change meanwhile. The camera is taken as fitted to that size.
  static std::unordered_map<std::string, PaintedAhead::Pixels> PaintPicturesAhead(const GameArt& art,
                                                                                   const Scene& scene, int pixelWidth,
                                                                                   int pixelHeight);
  // Takes texts rendered ahead after Ready: the frames use them as they ask for them; the
  // fonts they were rendered with are let go.
  void AdoptTexts(PaintedAhead::Texts texts);
  // The pixels the renderer draws into, when it is SDL's software renderer and they can
  // be had (null otherwise): translucent panels are then blended straight into them.
  void SetSurface(SDL_Surface* surface);
  // Brings the output up to date with the scene, at pixelWidth x pixelHeight (the camera
  // must already be fitted to that size). `pressed` is drawn as a control held down.
  // True when the output changed and should be presented.
  bool Draw(const Scene& scene, int pixelWidth, int pixelHeight, const GameObject* pressed = nullptr);
  // For a host that must answer between short tasks (the page, which has one thread):
  // does the work the next Draw of this scene would otherwise do inside itself, its
  // pictures, texts and background, for about budgetMs at a time, keeping what it made.
  // True once none is left; the output is not touched, so no frame is ever shown half
  // painted. A Draw needs no Prepare: without one it paints whatever it lacks.
  bool Prepare(const Scene& scene, int pixelWidth, int pixelHeight, double budgetMs);
  // For a graphics driver that builds its drawing code at a kind of drawing's first use
  // (software WebGL does, for tens of milliseconds each): draws once each kind the first
  // frames draw (pictures copied and blended, fills opaque and blended) on the output's
  // top left pixel, which is left `shown` (the colour the output already holds), so that
  // the driver builds them now rather than inside the first frame's showing.
  void WarmUp(SDL_Color shown);
  // The output no longer holds the last frame (a window's contents were lost): the next
  // Draw paints all of it.
  void Invalidate() { previous_.commands.clear(); }
  // Whether the output shows the scene as a fresh painting would: false while the
  // background is still the stretched copy of an earlier size (more frames are needed).
  bool settled() const { return !stretched_; }

  // What the last Draw did, for benchmarks and tests.
  struct Stats {
    int commands = 0;      // in the frame's list
    int rectangles = 0;    // painted again
    long long pixels = 0;  // painted again (before overlaps)
    bool full = false;     // the whole output was painted
  };
  const Stats& stats() const { return stats_; }
  // The areas of the output the last Draw painted again (empty: none), in output pixels:
  // all that a window needs to send to the screen.
  const std::vector<SDL_Rect>& changedAreas() const { return areas_; }

 private:
  struct Texture {
    SDL_Texture* texture = nullptr;
    std::uint32_t id = 0;
    int w = 0, h = 0;
    std::uint64_t usedAt = 0;
    // A part of it every pixel of which is opaque (w == 0: none worth the name), copied
    // rather than blended where it is drawn at full strength: the cells are most of a
    // board's pixels, and blending an opaque pixel costs several times a copy of it.
    SDL_Rect solid{0, 0, 0, 0};
    bool board = false;  // a picture of the board, listed by ListBoard alone
  };
  struct Command {
    // Loupe: the output's pixels in `src` (of this frame, once everything else is
    // painted) shown magnified in `dst`.
    // Background: the background picture, copied from the kept backdrop into the areas
    // painted.
    enum class Kind : std::uint8_t { Fill, Copy, Loupe, Background } kind = Kind::Fill;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    SDL_Color color{255, 255, 255, 255};
    std::uint32_t texture = 0;
    SDL_Rect src{0, 0, 0, 0};  // Copy: the part of the texture (w == 0: all of it)
    SDL_FRect dst{0, 0, 0, 0};
    bool clipped = false;
    SDL_Rect clip{0, 0, 0, 0};
    SDL_Rect bounds{0, 0, 0, 0};  // every pixel it may touch
    std::uint64_t hash = 0;
  };
  struct DrawList {
    int width = 0, height = 0;
    std::vector<Command> commands;
    void Clear(int w, int h) {
      width = w;
      height = h;
      commands.clear();
    }
  };
  // Building the list.
  void ListBoard(const Scene& scene, DrawList& cells, DrawList& rest);
  void ListBoardTexts(const Scene& scene);
  // What the art paints the scene's effects with (engine/art.hpp): these List* calls.
  class Pen;
  void ListSprite(const std::string& key, const std::function<void(paint::Image&)>& paint, SDL_Color color,
                  const SDL_FRect& box, SDL_BlendMode blend);
  void ListCanvasNode(const CanvasNode& node, float scale, float offsetX, float offsetY, const GameObject* pressed);
  // The whole frame's drawing commands into current_: what Draw paints and Prepare paints ahead.
  void ListFrame(const Scene& scene, int w, int h, const GameObject* pressed);
  void ListBackground(const CanvasNode* background, int width, int height);
  void ListShadow(const SDL_FRect& box, float corner, float scale, const SDL_Rect* clip);
  void ListText(const std::string& text, int pixelSize, SDL_Color color, const SDL_FRect& box, const SDL_Rect* clip,
                bool display = false);
  // A canvas picture, by the painter of the art that draws it (empty: its own name says).
  void ListPicture(std::string_view painter, const std::string& picture, SDL_Color color, const SDL_FRect& box,
                   const SDL_Rect* clip);
  void ListPanel(SDL_Color color, const SDL_FRect& box, float corner, const SDL_Rect* clip);
  void Push(DrawList& list, Command c);

  // Textures made by code, by key; painted on first use.
  const Texture* Picture(const std::string& key, int w, int h, const std::function<void(paint::Image&)>& paint);
  const Texture* MakeTexture(const std::string& key, paint::Image&& image);
  const Texture* MakeTexture(const std::string& key, const PaintedAhead::Pixels& pixels, bool findSolid = false);
  // The picture painted ahead under key, made a texture, if it has that size.
  const Texture* TextureAhead(const std::string& key, int w, int h);
  const Texture* TextTexture(const std::string& text, int pixelSize, int wrap, SDL_Color color, bool display);
  // The backdrop `picture` kept at w x h (made now if it is not yet), null if none.
  const KeptBackdrop* Backdrop(const std::string& picture, int w, int h);
  // Copies the area of the kept backdrop into what the renderer draws into.
  void PaintBackdrop(const SDL_Rect& area);
  // The background at the size it was last painted, to be shown stretched (key names it).
  const Texture* StretchedBackdrop(const std::string& key, const std::string& picture, int w, int h);
  // Lets go of the picture a resized window showed stretched.
  void DropStretched();
  TTF_Font* FontOfSize(int pixelSize, bool display = false);
  // While preparing: whether there is time left for one more piece of work (false from
  // the first one there was not). Always true in a Draw.
  bool Affordable();
  // While preparing: the background picture kept a few steps at a time, handed to the
  // first frame once it is whole as a backdrop made ahead is.
  void PrepareBackground(const std::string& picture, int w, int h);
  void Evict();
  using TextureMap = std::unordered_map<std::string, Texture>;
  // Lets go of one texture, wherever it is kept; the next one's place in the map.
  TextureMap::iterator Forget(TextureMap::iterator it);
  // Lets go of the longest unseen of the textures this frame has not used (of the board's
  // alone, if so asked) until what is left of them is at most `keep` bytes.
  void DropUnseen(long long keep, bool boardOnly);
  // A picture of the board painted ahead, made a texture that goes as the board's others
  // do (not kept as one of the screen's own until the unseen allowance runs out).
  const Texture* BoardTextureAhead(const std::string& key, int w, int h);
  // Before the board's missing pictures are made, those of it this frame does not show
  // go: all of them when the missing ones are more than that allowance (a new level, a
  // new size: the old ones are not asked for again), else the longest unseen beyond it.
  void DropOldBoard(long long missingBytes);
  // At a new size of the output, before its frame makes anything: every texture but the
  // stretched background (painted for the old size, they are not asked for again, and
  // kept they would lie beside the new size's own at its largest).
  void DropAtNewSize();

  // Painting the list.
  void Execute(const Command& c, const SDL_Rect& area);
  void BlendInto(SDL_Surface& surface, const SDL_Rect& r, SDL_Color c);
  void Paint(const DrawList& list, const std::vector<SDL_Rect>& areas);
  void PaintLoupe(const Command& c);
  std::vector<SDL_Rect> Changes(const DrawList& now, const DrawList& before) const;
  static bool Hidden(const std::vector<Command>& list, size_t index);

  SDL_Renderer* renderer_;
  // Without a renderer (PaintPicturesAhead) the pictures' pixels are kept here instead of
  // made textures, and nothing is painted.
  std::unordered_map<std::string, PaintedAhead::Pixels>* keep_ = nullptr;
  const GameArt& art_;
  std::string fontFile_;
  bool ttfStarted_ = false;
  TTF_Font* font_ = nullptr;
  int fontSize_ = 0;
  std::string displayFile_;
  TTF_Font* displayFont_ = nullptr;
  int displaySize_ = 0;
  std::map<std::string, SDL_Surface*> rendered_;  // texts rendered ahead, not yet used
  TextureMap textures_;
  std::unordered_map<std::uint32_t, SDL_Texture*> byId_;
  std::uint32_t nextId_ = 1;
  // The background picture as the art keeps it at the output's size, and its name.
  std::shared_ptr<const KeptBackdrop> backdrop_;
  std::string backdropKey_;
  std::string backdropPicture_;  // of the frame's Background command
  // Rows of it on their way to a renderer whose pixels cannot be written here.
  SDL_Texture* backdropBand_ = nullptr;
  int backdropBandW_ = 0;
  std::vector<std::uint8_t> backdropRows_;
  // What opaque pictures listed after the background cover of the area being painted.
  std::vector<SDL_Rect> holes_;
  // The background picture at the size it was last painted; a window being resized
  // shows it stretched until the size holds still.
  std::string backgroundKey_;
  int backgroundW_ = 0, backgroundH_ = 0;
  std::string stretchedKey_;  // of that painting's texture while it is shown
  int sizeSteadyFrames_ = 0;
  bool stretched_ = false;
  int lastW_ = 0, lastH_ = 0;

  // The finger view's magnifier: what it copied, as a texture of that size.
  SDL_Texture* loupe_ = nullptr;
  int loupeW_ = 0, loupeH_ = 0;
  std::vector<std::uint8_t> loupePixels_;

  // Texts shown in place of a label's own while a number rolls, by label.
  std::unordered_map<const GameObject*, std::string> rolled_;

  PaintedAhead ahead_;
  bool preparing_ = false, shortOfTime_ = false, madeOne_ = false;
  std::chrono::steady_clock::time_point prepareUntil_;
  std::unique_ptr<BackdropKeeping> keeping_;  // the background being kept, a step at a time
  std::string keepingKey_;
  DrawList current_, previous_;
  Stats stats_;
  std::vector<SDL_Rect> areas_;
  std::uint64_t frame_ = 0;
  // A renderer whose output is lost at each present (a GPU's back buffer) draws into a
  // picture of its own, which keeps the last frame, and shows that.
  bool keepsOutput_ = true;
  SDL_Surface* direct_ = nullptr;
  SDL_Texture* output_ = nullptr;
  int outputW_ = 0, outputH_ = 0;
};

}  // namespace qm
