// The desktop backend draws whatever game's art it is handed: no object, mesh or
// picture name means anything to it, only the art it is given and the properties the
// scene sets (an Image's painter, its backdrop mark).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/canvas_builder.hpp"
#include "backends/headless/transcript_console.hpp"
#include "backends/sdl/desktop.hpp"
#include "engine/art.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/clock.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"
#include "engine/ui.hpp"
#include "game/art/game_art.hpp"
#include "tests/unit/sdl_test_support.hpp"

namespace qm {
namespace {

constexpr Color kSky{0.1f, 0.2f, 0.9f, 1}, kBlob{0.9f, 0.1f, 0.1f, 1}, kStripe{0.1f, 0.8f, 0.2f, 1},
    kFlash{1, 1, 0, 1};

void Fill(paint::Image& im, Color c) {
  for (int y = im.top(); y < im.bottom(); ++y)
    for (int x = 0; x < im.width(); ++x) im.Over(x, y, c, 1);
}

// Another game's art: a mesh "blob" is a square in its material's colour, the painter
// "stripe" a green picture, the backdrop "sky" blue, and the effect "flash" covers the
// screen.
class OtherArt final : public GameArt {
 public:
  int BoardRank(std::string_view) const override { return 0; }
  void ListBoardObject(const Scene&, const GameObject& o, Vec3, BoardSink& sink) const override {
    if (o.mesh != "blob") return;
    const Color c = o.material->color;
    sink.Picture({"blob", o.position, {1, 0, 0}, {0, 0, -1}, 0.5f, 0.5f,
                  [c](paint::Image& im, const paint::View&) { Fill(im, c); }});
  }
  std::optional<CanvasPicture> Canvas(std::string_view painter, std::string_view, Color) const override {
    if (painter != "stripe") return std::nullopt;
    return CanvasPicture{"stripe", [](paint::Image& im) { Fill(im, kStripe); }, true};
  }
  bool IsBackdrop(std::string_view picture) const override { return picture == "sky"; }
  bool PaintBackdrop(paint::Image& out, std::string_view picture) const override {
    if (picture != "sky") return false;
    Fill(out, kSky);
    return true;
  }
  Painting BackdropBands(std::string_view picture, int, int) const override {
    if (picture != "sky") return {};
    return [](paint::Image& band) { Fill(band, kSky); };
  }
  void ShapeCanvas(const Scene&, std::vector<CanvasNode>&,
                   std::unordered_map<const GameObject*, std::string>&) const override {}
  void ListBoardEffects(const Scene&, float, Vec2, EffectPen&) const override {}
  void ListTopEffects(const Scene& scene, float, Vec2, EffectPen& pen) const override {
    if (scene.effects().Find("flash")) pen.Panel(kFlash, {0, 0, 4000, 4000}, 0);
  }
  bool HasMusic(std::string_view) const override { return false; }
  std::unique_ptr<MusicTrack> Music(std::string_view, int) const override { return nullptr; }
  std::unique_ptr<CuePlayer> Cues(int) const override { return nullptr; }
};

struct BareScene {
  std::ostringstream out;
  TranscriptConsole console{out};
  MemoryPreferenceStore prefs;
  ManualLocalClock clock{LocalDateTime{2026, 1, 20, 14, 5, 9, 0}};
  Scene scene{SceneServices{&console, &prefs, &clock, nullptr, {}}};
  CanvasBuilder ui{scene};
  GameObject& canvas = ui.Rect("Canvas", nullptr, {0.5f, 0.5f}, {0, 0}, {kCanvasWidth, kCanvasHeight});

  // An Image across the whole canvas.
  Image& Whole(const std::string& name, Color color) {
    return *ui.Panel(name, &canvas, {0.5f, 0.5f}, {0, 0}, {kCanvasWidth, kCanvasHeight}, color)
                .GetComponent<Image>();
  }
};

// Where a canvas point is drawn in a picture of that size.
std::pair<int, int> Pixel(Vec2 canvas, int w, int h) {
  const CanvasMapping m = CanvasMapping::ForWindow(w, h);
  return {static_cast<int>(m.offset.x + canvas.x * m.scale), static_cast<int>(m.offset.y + canvas.y * m.scale)};
}

TEST(BackendArt, TheBackdropIsTheImageMarkedSoWhateverItsName) {
  // A press on the backdrop reaches the board; an image that only bears the old name
  // covers what lies under it like any panel.
  const struct {
    const char* name;
    bool backdrop;
    bool takesPresses;
  } cases[] = {{"Sky", true, false}, {"BackgroundCanvasImage", false, true}, {"BackgroundCanvasImage", true, false}};
  for (const auto& c : cases) {
    BareScene s;
    s.Whole(c.name, {0.2f, 0.2f, 0.3f, 1}).backdrop = c.backdrop;
    const CanvasNode* top = TopmostAt(LayoutCanvas(s.scene), {540, 960});
    EXPECT_EQ(top != nullptr, c.takesPresses) << c.name << (c.backdrop ? " marked" : " unmarked");
  }
}

TEST(BackendArt, AnotherGamesArtDrawsItsBoardCanvasBackdropAndEffects) {
  BareScene s;
  Image& sky = s.Whole("Sky", {0, 0, 0, 1});
  sky.backdrop = true;
  sky.picture = "sky";
  GameObject& flag = s.ui.Panel("Flag", &s.canvas, {0.5f, 0}, {0, 200}, {200, 200}, {1, 1, 1, 1});
  flag.GetComponent<Image>()->picture = "anything";
  flag.GetComponent<Image>()->painter = "stripe";

  GameObject& eye = s.scene.CreateObject("Eye");
  eye.position = {0, 10, -6};
  Camera& camera = eye.AddComponent<Camera>();
  s.scene.SetMainCamera(&camera);
  const Material red{"anyName", kBlob};
  GameObject& blob = s.scene.CreateObject("Thing");
  blob.mesh = "blob";
  blob.material = &red;

  // Wider than the phone's shape: bars on both sides, which the backdrop fills.
  constexpr int kW = 400, kH = 300;
  const OtherArt art;
  std::string why;
  auto target = OffscreenRenderer::Create(art, kW, kH, &why);
  if (!target) GTEST_SKIP() << why;
  target->Draw(s.scene);
  Picture shot = target->Read();
  EXPECT_TRUE(testing::Near(shot.At(1, kH / 2), kSky)) << "the bar beside the canvas";
  const auto [fx, fy] = Pixel({540, 300}, kW, kH);
  EXPECT_TRUE(testing::Near(shot.At(fx, fy), kStripe)) << "the image drawn by the painter it names";
  const auto at = camera.WorldToScreenPoint(blob.position);
  ASSERT_TRUE(at);
  EXPECT_TRUE(testing::Near(shot.At(static_cast<int>(at->x), static_cast<int>(at->y)), kBlob)) << "the board object";

  s.scene.effects().Start(s.scene.time(), Effect("flash", 0));
  target->Draw(s.scene);
  shot = target->Read();
  EXPECT_TRUE(testing::Near(shot.At(kW / 2, kH / 2), kFlash)) << "the art's effect, painted with the backend's pen";
}

TEST(BackendArt, APictureNameMeansNothingWithoutItsPainter) {
  // A head's and a line colour's names are drawn as the plain panel they are, unless the
  // Image names the painter; a head drawn by its painter is no plain square.
  const struct {
    const char* picture;
    std::string_view painter;
    bool plain;
  } cases[] = {{"HeadRuby", "", true},
               {"LineVermilion", "", true},
               {"HeadRuby", looks::kHeadPainter, false},
               {"LineVermilion", looks::kLineSamplePainter, false}};
  constexpr int kW = 270, kH = 480;
  std::string why;
  auto target = OffscreenRenderer::Create(looks::Art(), kW, kH, &why);
  if (!target) GTEST_SKIP() << why;
  const Color tone{0.8f, 0.2f, 0.3f, 1};
  for (const auto& c : cases) {
    BareScene s;
    Image& image = *s.ui.Panel("Preview", &s.canvas, {0.5f, 0.5f}, {0, 0}, {400, 400}, tone).GetComponent<Image>();
    image.picture = c.picture;
    image.painter = std::string(c.painter);
    target->Invalidate();
    target->Draw(s.scene);
    const Picture shot = target->Read();
    int off = 0;
    for (float y = 780; y <= 1140; y += 40)
      for (float x = 360; x <= 720; x += 40) {
        const auto [px, py] = Pixel({x, y}, kW, kH);
        off += !testing::Near(shot.At(px, py), tone);
      }
    EXPECT_EQ(off == 0, c.plain) << c.picture << " painter '" << c.painter << "': " << off << " points off the panel";
  }
}

}  // namespace
}  // namespace qm
