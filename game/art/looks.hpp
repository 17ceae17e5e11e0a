#pragma once
// The game's looks, painted by code: what each mesh of the board looks like in a given
// material, the 26 heads, the samples the shop shows, and the background pictures. The
// renderer picks a look from an object's mesh and material only, so changing a material
// is the one way to change how an object looks. No SDL here: every look is a
// paint::Image that the renderer turns into a texture once and caches.
#include <array>
#include <memory>
#include <string_view>

#include "game/view/board_looks.hpp"
#include "engine/art.hpp"
#include "engine/math.hpp"
#include "engine/paint.hpp"

namespace qm::looks {

// Extents of the board's pictures in world units, across (x) and along (z).
inline constexpr float kDotPicture = 0.5f;
inline constexpr float kHeadPicture = 0.8f;  // before the head's own scale
// The line is a stroke of this half width from one cell centre to the next, with round
// ends: consecutive pieces overlap in a disc at each centre, which makes round joins.
inline constexpr float kLineHalfWidth = 0.15f;
inline constexpr float kHintHalfWidth = 0.17f;

// The head and background names a renderer paints are those of the board's contract.
using board::kBackgroundPictures;
using board::kHeadLooks;

// Each paints over the whole image, whatever its size; the image stands for the
// picture's extent given above, or, through a view, shows the picture where the view says.
// A cell block's top face, spread over the whole picture.
void PaintCell(paint::Image& out, Color tile, const paint::View& view = {});
// One of its sides, top edge at the picture's top: `front` is the side facing the
// camera, the other is a side seen at a slant, in more shade.
void PaintCellSide(paint::Image& out, Color tile, bool front, const paint::View& view = {});
// The start dot wears the line's material: a disc of the line's colour with a white ring.
void PaintStartDot(paint::Image& out, Color line, const paint::View& view = {});
// One piece of the line, in its colour: the image spans 1 + 2 * kLineHalfWidth along
// and 2 * kLineHalfWidth across.
void PaintLinePiece(paint::Image& out, Color line, const paint::View& view = {});
// A hint mark from the centre of the cell before it (left edge of the image, at
// kHintHalfWidth from it) to the centre of the cell it shows (right edge): two dots and
// an arrowhead, outlined, so it never reads as part of the line.
void PaintHint(paint::Image& out, Color mark, const paint::View& view = {});
// A head by its material's name, in that material's colour; a name without a drawing of
// its own gets a plain bead. The face looks up the image (away from the player). Through
// a view, `aspect` is the width of the head's picture over its height.
void PaintHead(paint::Image& out, std::string_view material, Color base, const paint::View& view = {},
               float aspect = 1);
bool HasHeadDrawing(std::string_view material);
// The finger view's markers.
void PaintFingerMark(paint::Image& out, std::string_view mesh, Color c, const paint::View& view = {}, float aspect = 1);
// What the shop shows for a line colour: a short drawn path on a tile.
void PaintLineSample(paint::Image& out, Color line);

// A canvas icon by picture name (board::kIcons), its main colour tinted by `tint`
// (white keeps the icon's own colours). False for an unknown name.
bool PaintIcon(paint::Image& out, std::string_view icon, Color tint);
bool IsIcon(std::string_view icon);

// The pictures of the scene's effects: a soft round glow (white, tinted when drawn) and
// a thin ring, each filling the image.
void PaintGlow(paint::Image& out);
void PaintRing(paint::Image& out);

// A background picture by name, cropped to the image's shape (it is designed for a 9:16
// portrait screen and covers any other shape). False for an unknown name.
bool PaintBackground(paint::Image& out, std::string_view picture);
bool IsBackgroundPicture(std::string_view picture);

// The same picture a band of rows at a time (paint::Image's bands of one width x
// height), so that one the size of a window never needs a whole copy beside the one it
// goes into. Its broad parts are painted once, small, when it is made; Paint may then be
// called from several threads at once, each with a band of its own.
class BackgroundPainter {
 public:
  // An unknown picture paints nothing (valid() is false).
  BackgroundPainter(std::string_view picture, int width, int height);
  ~BackgroundPainter();
  BackgroundPainter(BackgroundPainter&&) noexcept;
  BackgroundPainter& operator=(BackgroundPainter&&) noexcept;
  bool valid() const { return state_ != nullptr; }
  // Paints the band's rows as the whole picture has them (band of this width x height).
  void Paint(paint::Image& band) const;
  // The picture at width x height kept as its broad parts painted small and, row by row,
  // the runs of pixels where the finished picture differs from them enlarged (stars,
  // blossoms, glints): a few hundred kilobytes where its pixels are megabytes. Null for
  // an unknown picture. Paints the whole picture once, a band at a time, on a few threads.
  static std::shared_ptr<const KeptBackdrop> Keep(std::string_view picture, int width, int height);
  // The same a band of rows at each step, on the calling thread.
  static std::unique_ptr<BackdropKeeping> KeepInSteps(std::string_view picture, int width, int height);
  class Keeping;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm::looks
