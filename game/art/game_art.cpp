#include "game/art/game_art.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/scene.hpp"
#include "game/view/board_looks.hpp"
#include "game/art/cues.hpp"
#include "game/art/effects_art.hpp"
#include "game/art/looks.hpp"
#include "game/art/tune.hpp"

namespace qm::looks {
namespace {

// A colour as the screen holds it, for the names pictures are kept under.
std::string Hex(Color c) {
  auto channel = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  char text[12];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", channel(c.r), channel(c.g), channel(c.b), channel(c.a));
  return text;
}

// Where the line's pieces and the hint marks lie follows from where the game places
// them (board::kSegmentBack, board::kHintBack): the centre nearer to a whole point is
// that of the cell the object belongs to, since cells stand on whole world coordinates.
struct Span {
  Vec3 from, to;  // the centres of the cell before and of the cell the object is on
};

float OffLattice(Vec3 p) { return std::fabs(p.x - std::round(p.x)) + std::fabs(p.z - std::round(p.z)); }

std::optional<Span> SpanOf(const GameObject& o, float back) {
  const float turn = Radians(o.rotationY);
  // A positive turn about the vertical axis goes from +x towards -z, seen from above.
  const Vec3 axis{std::cos(turn), 0, -std::sin(turn)};
  const Vec3 a = o.position + axis * back, b = o.position - axis * back;
  const bool first = OffLattice(a) <= OffLattice(b);
  const Vec3 centre = first ? a : b;
  if (OffLattice(centre) > 0.05f) return std::nullopt;
  const Vec3 toPrevious = first ? axis * -1.0f : axis;
  return Span{centre + toPrevious, centre};
}

class ThisGameArt final : public GameArt {
 public:
  // Within one plane, hint marks lie under the line and the start dot on top of it.
  int BoardRank(std::string_view mesh) const override {
    if (mesh == board::kCellMesh) return 0;
    if (mesh == board::kHintMesh) return 1;
    if (mesh == board::kSegmentMesh) return 2;
    if (mesh == board::kStartDotMesh) return 3;
    return 4;
  }

  void ListBoardObject(const Scene& scene, const GameObject& o, Vec3 eye, BoardSink& sink) const override {
    const Color look = o.material ? o.material->color : Color{1, 1, 1, 1};
    const float sx = o.localScale.x, sz = o.localScale.z;
    BoardPicture p;
    p.centre = o.position;
    if (o.mesh == board::kCellMesh) {
      // A block: the sides the camera sees, then the top over them.
      const Vec3 half{board::kCellBlockSize.x / 2 * sx, board::kCellBlockSize.y / 2 * o.localScale.y,
                      board::kCellBlockSize.z / 2 * sz};
      const std::string tone = Hex(look);
      auto face = [&](std::string kind, Vec3 centre, Vec3 right, Vec3 down, float hw, float hh, PlanePainting paint) {
        sink.Picture({std::move(kind), centre, right, down, hw, hh, std::move(paint), true});
      };
      const Vec3 front = o.position + Vec3{0, 0, -half.z};
      if (Dot(front - eye, Vec3{0, 0, -1}) < 0)
        face("cell-front " + tone, front, {1, 0, 0}, {0, -1, 0}, half.x, half.y,
             [look](paint::Image& im, const paint::View& v) { PaintCellSide(im, look, true, v); });
      const float side = o.position.x > eye.x ? -1.0f : 1.0f;
      const Vec3 flank = o.position + Vec3{side * half.x, 0, 0};
      // A side seen almost edge-on (a cell beside the camera's own column) would be a
      // bright sliver a pixel or two wide down the board, not a face.
      if (std::fabs(o.position.x - eye.x) > half.x + 0.25f)
        face("cell-side " + tone, flank, {0, 0, side}, {0, -1, 0}, half.z, half.y,
             [look](paint::Image& im, const paint::View& v) { PaintCellSide(im, look, false, v); });
      face("cell " + tone, o.position + Vec3{0, half.y, 0}, p.right, p.down, half.x, half.z,
           [look](paint::Image& im, const paint::View& v) { PaintCell(im, look, v); });
      return;
    }
    if (o.mesh == board::kStartDotMesh) {
      p.halfWidth = kDotPicture / 2 * sx, p.halfHeight = kDotPicture / 2 * sz;
      p.kind = "dot " + Hex(look);
      p.paint = [look](paint::Image& im, const paint::View& v) { PaintStartDot(im, look, v); };
    } else if (o.mesh == board::kSegmentMesh || o.mesh == board::kHintMesh) {
      const bool segment = o.mesh == board::kSegmentMesh;
      if (const auto span = SpanOf(o, segment ? board::kSegmentBack : board::kHintBack)) {
        p.centre = (span->from + span->to) * 0.5f;
        p.right = span->to - span->from;
      } else {
        const float turn = Radians(o.rotationY);
        p.right = {std::cos(turn), 0, -std::sin(turn)};
      }
      p.down = {p.right.z, 0, -p.right.x};
      if (segment) {
        p.halfWidth = 0.5f + kLineHalfWidth, p.halfHeight = kLineHalfWidth;
        p.kind = "line " + Hex(look);
        p.paint = [look](paint::Image& im, const paint::View& v) { PaintLinePiece(im, look, v); };
      } else {
        p.halfWidth = 0.5f, p.halfHeight = kHintHalfWidth;
        p.kind = "hint " + Hex(look);
        p.paint = [look](paint::Image& im, const paint::View& v) { PaintHint(im, look, v); };
      }
    } else if (o.mesh == board::kHeadMesh) {
      // The head's scale gives the width and height of its picture, which lies flat.
      p.halfWidth = kHeadPicture / 2 * o.localScale.x, p.halfHeight = kHeadPicture / 2 * o.localScale.y;
      p.centre.x += HeadShake(scene);
      const std::string name = o.material ? o.material->name : "";
      const float aspect = p.halfWidth / p.halfHeight;
      p.kind = "head " + name + ' ' + Hex(look);
      p.paint = [name, look, aspect](paint::Image& im, const paint::View& v) { PaintHead(im, name, look, v, aspect); };
    } else if (o.mesh == board::kFingerPanelMesh) {
      // A magnifier standing where the frame is, showing what lies around the close-up
      // camera.
      if (const GameObject* camera = scene.Find(board::kFingerCameraName))
        sink.Loupe(o.position, {camera->position.x, board::kCellTop, camera->position.z});
      return;
    } else {
      const float size = o.mesh == board::kUnderFingerMesh ? 0.6f : 0.3f;
      p.halfWidth = size / 2 * sx, p.halfHeight = size / 2 * sz;
      const std::string mesh = o.mesh;
      const float aspect = p.halfWidth / p.halfHeight;
      p.kind = "mark " + mesh + ' ' + Hex(look);
      p.paint = [mesh, look, aspect](paint::Image& im, const paint::View& v) {
        PaintFingerMark(im, mesh, look, v, aspect);
      };
    }
    sink.Picture(std::move(p));
  }

  std::optional<CanvasPicture> Canvas(std::string_view painter, std::string_view name, Color color) const override {
    const std::string picture(name);
    // Painted opaque whatever the colour's alpha (the picture is made translucent as it
    // is copied): one picture for every strength, not one for each frame of a fade.
    const std::string tone = Hex({color.r, color.g, color.b, 1});
    if (painter == kHeadPainter)
      return CanvasPicture{"head " + picture + ' ' + tone,
                           [picture, color](paint::Image& im) { PaintHead(im, picture, color); }};
    if (painter == kLineSamplePainter)
      return CanvasPicture{"sample " + tone, [color](paint::Image& im) { PaintLineSample(im, color); }};
    if (!painter.empty()) return std::nullopt;
    if (IsBackgroundPicture(picture))
      return CanvasPicture{"bg " + picture, [picture](paint::Image& im) { PaintBackground(im, picture); }, true};
    if (IsIcon(picture))
      return CanvasPicture{"icon " + picture + ' ' + tone, [picture, color](paint::Image& im) {
                             PaintIcon(im, picture, {color.r, color.g, color.b, 1});
                           }};
    return std::nullopt;
  }

  bool IsBackdrop(std::string_view picture) const override { return IsBackgroundPicture(picture); }
  bool PaintBackdrop(paint::Image& out, std::string_view picture) const override {
    return PaintBackground(out, picture);
  }
  Painting BackdropBands(std::string_view picture, int width, int height) const override {
    auto painter = std::make_shared<const BackgroundPainter>(picture, width, height);
    if (!painter->valid()) return {};
    return [painter](paint::Image& band) { painter->Paint(band); };
  }
  std::shared_ptr<const KeptBackdrop> KeepBackdrop(std::string_view picture, int width, int height) const override {
    return BackgroundPainter::Keep(picture, width, height);
  }
  std::unique_ptr<BackdropKeeping> KeepBackdropInSteps(std::string_view picture, int width,
                                                       int height) const override {
    return BackgroundPainter::KeepInSteps(picture, width, height);
  }

  void ShapeCanvas(const Scene& scene, std::vector<CanvasNode>& nodes,
                   std::unordered_map<const GameObject*, std::string>& texts) const override {
    looks::ShapeCanvas(scene, nodes, texts);
  }
  void ListBoardEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen) const override {
    looks::ListBoardEffects(scene, scale, offset, pen);
  }
  void ListTopEffects(const Scene& scene, float scale, Vec2 offset, EffectPen& pen) const override {
    looks::ListTopEffects(scene, scale, offset, pen);
  }

  bool HasMusic(std::string_view clip) const override { return clip == kTuneClip; }
  std::unique_ptr<MusicTrack> Music(std::string_view clip, int sampleRate) const override {
    if (!HasMusic(clip)) return nullptr;
    return std::make_unique<Tune>(sampleRate);
  }
  std::unique_ptr<CuePlayer> Cues(int sampleRate) const override { return std::make_unique<CueMixer>(sampleRate); }
};

}  // namespace

const GameArt& Art() {
  static const ThisGameArt art;
  return art;
}

}  // namespace qm::looks
