#pragma once
// What a backend needs of a game's art to show and sound the game: how each object of
// the board looks, what the canvas's pictures and backdrops are, how the scene's effects
// look, and the music and cues it plays. A game's art implements this; the app hands it
// to the backend when it opens a window or an offscreen target, so a backend draws
// whatever game it is given and names none of its looks, meshes, effects or sounds.
// Engine-neutral: pictures are paint::Image, sounds are float samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/canvas_layout.hpp"
#include "engine/math.hpp"
#include "engine/paint.hpp"

namespace qm {

class GameObject;
class Scene;

// Paints a whole picture; through a view, shows it where the view says.
using PlanePainting = std::function<void(paint::Image&, const paint::View&)>;
using Painting = std::function<void(paint::Image&)>;

// One picture lying on a plane of the world, as the camera sees it: its x along `right`,
// its y (downwards in the picture) along `down`, half extents in world units.
struct BoardPicture {
  // Names everything that decides its pixels: the same kind seen at the same place on
  // the screen is painted once and kept.
  std::string kind;
  Vec3 centre;
  Vec3 right{1, 0, 0}, down{0, 0, -1};
  float halfWidth = 0.5f, halfHeight = 0.5f;
  PlanePainting paint;
  // Changes only between levels (a cell): drawn under every picture of the board that
  // does not, whatever their order.
  bool still = false;
};

// Where the art puts what one board object shows; given by the backend.
class BoardSink {
 public:
  virtual void Picture(BoardPicture picture) = 0;
  // A magnifier standing at world point `at` that shows, twice as large, what lies
  // around world point `under` (on a phone, the squares a finger covers).
  virtual void Loupe(Vec3 at, Vec3 under) = 0;

 protected:
  ~BoardSink() = default;
};

// A picture of the canvas, painted to fill an image of its box's size.
struct CanvasPicture {
  std::string key;  // everything but the size that decides its pixels
  Painting paint;
  bool opaque = false;  // covers its whole box
};

// A backdrop at one window size, kept so that any rectangle of it can be had again at
// once without a whole copy of its pixels in memory: a renderer that keeps no picture the
// size of the window beside the window's own makes again what a frame uncovers from it.
class KeptBackdrop {
 public:
  virtual ~KeptBackdrop() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Columns [x, x + w) of rows [y, y + h), each pixel as the picture painted whole has it
  // (straight alpha), into `out`, `pitch` bytes from one row to the next, 4 bytes a pixel:
  // red, green, blue, alpha or, with blueFirst, blue, green, red, alpha. Safe to call
  // from several threads at once.
  virtual void Copy(int x, int y, int w, int h, std::uint8_t* out, std::ptrdiff_t pitch, bool blueFirst) const = 0;
};

// A KeptBackdrop being made a step at a time, for a host with one thread that must
// answer between short tasks (the page).
class BackdropKeeping {
 public:
  virtual ~BackdropKeeping() = default;
  // Does one more step; true once the backdrop is made.
  virtual bool Step() = 0;
  // The backdrop, once Step has said so (null for a name the art has no picture for).
  virtual std::shared_ptr<const KeptBackdrop> Take() = 0;
};

// What the art paints the scene's effects with, in output pixels; given by the backend.
class EffectPen {
 public:
  // A picture made by code, `key` naming its pixels at that size, tinted by `tint`
  // (white keeps its own colours) and laid over or added to what lies under it.
  virtual void Sprite(const std::string& key, const Painting& paint, Color tint, Rect2 box, bool additive) = 0;
  // A picture of the canvas by name, as an Image showing it with no painter of its own.
  virtual void Picture(std::string_view picture, Color tint, Rect2 box) = 0;
  // A text centred in box, in the canvas's body face or its display face.
  virtual void Text(const std::string& text, int pixelSize, Color color, Rect2 box, bool display) = 0;
  // A filled rectangle with rounded corners, and the soft shadow a card lies on.
  virtual void Panel(Color color, Rect2 box, float corner) = 0;
  virtual void Shadow(Rect2 box, float corner, float scale) = 0;

 protected:
  ~EffectPen() = default;
};

// Music made by code, pulled by the backend's audio thread.
class MusicTrack {
 public:
  virtual ~MusicTrack() = default;
  // Samples in one pass (it loops after).
  virtual std::int64_t loopLength() const = 0;
  // Writes `frames` stereo frames (left, right interleaved, -1..1) and moves on.
  virtual void Render(float* out, int frames) = 0;
  virtual void Restart() = 0;
};

// Short sounds started by name, mixed over the music on the audio thread.
class CuePlayer {
 public:
  virtual ~CuePlayer() = default;
  // False for a name it does not know, which then plays nothing.
  virtual bool Start(std::string_view name, float pitch) = 0;
  // Adds the sounding cues to `frames` stereo frames of `out`.
  virtual void Mix(float* out, int frames) = 0;
};

class GameArt {
 public:
  virtual ~GameArt() = default;

  // The board: every active object with a mesh. Within one plane, lower ranks first.
  virtual int BoardRank(std::string_view mesh) const = 0;
  // What one board object shows, seen from `eye`, in the order it is painted.
  virtual void ListBoardObject(const Scene& scene, const GameObject& object, Vec3 eye, BoardSink& sink) const = 0;

  // The canvas: the picture an Image names, painted by its painter (empty: the art's
  // named pictures), in a colour; nullopt draws the Image as a plain panel.
  virtual std::optional<CanvasPicture> Canvas(std::string_view painter, std::string_view picture,
                                              Color color) const = 0;
  // A backdrop (an Image marked `backdrop`) by picture name, covering the whole image
  // whatever its shape; false for a name it has no picture for, which is then a fill.
  virtual bool IsBackdrop(std::string_view picture) const = 0;
  virtual bool PaintBackdrop(paint::Image& out, std::string_view picture) const = 0;
  // The same picture for an image of width x height painted a band of rows at a time
  // (paint::Image's bands of it), each band's pixels as the whole picture has them, so
  // one the size of a window needs no whole copy beside the one it goes into. Safe to
  // call from several threads at once, each with its own band; empty for a name it has
  // no picture for.
  virtual Painting BackdropBands(std::string_view picture, int width, int height) const = 0;
  // The same picture at width x height as a KeptBackdrop; null for a name it has no
  // picture for. Slow to make (it paints the picture), then quick to copy from. This one
  // keeps every pixel; an art whose pictures are mostly smooth keeps less.
  virtual std::shared_ptr<const KeptBackdrop> KeepBackdrop(std::string_view picture, int width, int height) const;
  // The same, made in steps of a few milliseconds (this one in a single step).
  virtual std::unique_ptr<BackdropKeeping> KeepBackdropInSteps(std::string_view picture, int width, int height) const;

  // The scene's effects (engine/effects.hpp). Before the canvas is listed, its changes
  // to the nodes (a panel on its way up) and the texts shown in place of labels' own
  // (a number rolling); then what lies on the board under the canvas, and over it.
  virtual void ShapeCanvas(const Scene& scene, std::vector<CanvasNode>& nodes,
                           std::unordered_map<const GameObject*, std::string>& texts) const = 0;
  virtual void ListBoardEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen) const = 0;
  virtual void ListTopEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen) const = 0;

  // Whether an AudioSource's clip names music of the art, and that music at a sample
  // rate (null for no such clip).
  virtual bool HasMusic(std::string_view clip) const = 0;
  virtual std::unique_ptr<MusicTrack> Music(std::string_view clip, int sampleRate) const = 0;
  virtual std::unique_ptr<CuePlayer> Cues(int sampleRate) const = 0;
};

inline std::shared_ptr<const KeptBackdrop> GameArt::KeepBackdrop(std::string_view picture, int width,
                                                                  int height) const {
  struct Whole final : KeptBackdrop {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    int width() const override { return w; }
    int height() const override { return h; }
    void Copy(int x, int y, int cw, int ch, std::uint8_t* out, std::ptrdiff_t pitch, bool blueFirst) const override {
      for (int r = std::max(y, 0); r < std::min(y + ch, h); ++r) {
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(r - y) * pitch;
        for (int c = std::max(x, 0); c < std::min(x + cw, w); ++c) {
          const std::uint8_t* p = &rgba[(static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4];
          std::uint8_t* q = o + static_cast<std::ptrdiff_t>(c - x) * 4;
          q[0] = p[blueFirst ? 2 : 0], q[1] = p[1], q[2] = p[blueFirst ? 0 : 2], q[3] = p[3];
        }
      }
    }
  };
  if (width < 1 || height < 1) return nullptr;
  paint::Image image(width, height);
  if (!PaintBackdrop(image, picture)) return nullptr;
  auto kept = std::make_shared<Whole>();
  kept->w = width, kept->h = height;
  kept->rgba = image.TakeRgba8();
  return kept;
}

inline std::unique_ptr<BackdropKeeping> GameArt::KeepBackdropInSteps(std::string_view picture, int width,
                                                                      int height) const {
  struct AtOnce final : BackdropKeeping {
    const GameArt* art;
    std::string picture;
    int w, h;
    std::shared_ptr<const KeptBackdrop> kept;
    AtOnce(const GameArt* a, std::string_view p, int width, int height) : art(a), picture(p), w(width), h(height) {}
    bool Step() override {
      kept = art->KeepBackdrop(picture, w, h);
      return true;
    }
    std::shared_ptr<const KeptBackdrop> Take() override { return std::move(kept); }
  };
  return std::make_unique<AtOnce>(this, picture, width, height);
}

}  // namespace qm
