#pragma once
// What a backend needs of a game's art to show and sound the game: how each object of
// the board looks, what the canvas's pictures and backdrops are, how the scene's effects
// look, and the music and cues it plays. A game's art implements this; the app hands it
// to the backend when it opens a window or an offscreen target, so a backend draws
// whatever game it is given and names none of its looks, meshes, effects or sounds.
// Engine-neutral: pictures are paint::Image, sounds are float samples.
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
  // Changes only between levels (a cell): kept composed with the backdrop, so a frame
  // in which only the line moves does not paint it again.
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

}  // namespace qm
