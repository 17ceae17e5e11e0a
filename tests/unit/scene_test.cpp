// The engine layer: camera rays, the ray cast, templates, deferred destroy, routines,
// scene loads and the registry of managers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

#include "game/core/singleton.hpp"
#include "engine/clock.hpp"
#include "backends/headless/transcript_console.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"

namespace qm {
namespace {

struct SceneFixture : ::testing::Test {
  std::ostringstream out;
  TranscriptConsole console{out};
  MemoryPreferenceStore prefs;
  ManualLocalClock clock{LocalDateTime{2026, 1, 20, 14, 5, 9, 0}};
  Scene scene{SceneServices{&console, &prefs, &clock, nullptr, {}}};

  Camera& MakeCamera(Vec3 position, float pitch, float fov) {
    GameObject& o = scene.CreateObject("Main Camera");
    o.position = position;
    Camera& c = o.AddComponent<Camera>();
    c.pitchDegrees = pitch;
    c.verticalFovDegrees = fov;
    scene.SetMainCamera(&c);
    return c;
  }
};

TEST_F(SceneFixture, ScreenPointAndRayAreInverse) {
  Camera& camera = MakeCamera({-0.5f, 12, -7}, 61.5f, 50);
  for (const Vec3 world : {Vec3{0, 0, 0}, Vec3{-3, -0.2f, -4}, Vec3{2, -0.2f, 3}, Vec3{1.5f, 0.35f, -2}}) {
    const auto screen = camera.WorldToScreenPoint(world);
    ASSERT_TRUE(screen);
    const Ray ray = camera.ScreenPointToRay(*screen);
    // The world point lies on the ray.
    const Vec3 v = world - ray.origin;
    const Vec3 off = v - ray.direction * Dot(v, ray.direction);
    EXPECT_LT(Length(off), 1e-3f) << world.x << "," << world.z;
  }
  EXPECT_FALSE(camera.WorldToScreenPoint({0, 20, -7}));  // above and behind the camera
  // The centre of the screen looks along the camera's forward direction.
  const Ray centre = camera.ScreenPointToRay({540, 960});
  EXPECT_NEAR(Dot(centre.direction, camera.Forward()), 1.0f, 1e-5f);
  // Screen y grows downwards: a point farther up the board is higher on the screen.
  EXPECT_LT(camera.WorldToScreenPoint({0, 0, 3})->y, camera.WorldToScreenPoint({0, 0, -4})->y);
}

TEST_F(SceneFixture, RaycastReturnsTheNearestActiveCollider) {
  auto box = [&](const char* name, Vec3 pos) -> GameObject& {
    GameObject& o = scene.CreateObject(name);
    o.tag = name;
    o.position = pos;
    o.AddComponent<BoxCollider>().size = {1, 0.2f, 1};
    return o;
  };
  box("low", {0, -0.2f, 0});
  GameObject& high = box("high", {0, 1, 0});
  const Ray down{{0.2f, 10, 0.1f}, {0, -1, 0}};
  auto hit = scene.Raycast(down);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tag(), "high");
  EXPECT_NEAR(hit->point.y, 1.1f, 1e-5f);
  high.SetActive(false);
  hit = scene.Raycast(down);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tag(), "low");
  EXPECT_FALSE(scene.Raycast({{3, 10, 0}, {0, -1, 0}}));   // beside every box
  EXPECT_FALSE(scene.Raycast({{0, -5, 0}, {0, -1, 0}}));   // pointing away
  // A turned box is hit where its turned shape is.
  GameObject& bar = box("bar", {5, 0, 0});
  bar.GetComponent<BoxCollider>()->size = {3, 0.2f, 0.5f};
  EXPECT_TRUE(scene.Raycast({{6.2f, 10, 0}, {0, -1, 0}}));
  bar.RotateY(90);
  EXPECT_FALSE(scene.Raycast({{6.2f, 10, 0}, {0, -1, 0}}));
  EXPECT_TRUE(scene.Raycast({{5, 10, 1.2f}, {0, -1, 0}}));
}

TEST_F(SceneFixture, TemplatesAreCopiedAndDestroyIsDeferred) {
  GameObject& tmpl = scene.CreateTemplate("cell");
  tmpl.tag = "Cell";
  tmpl.AddComponent<BoxCollider>();
  GameObject& child = scene.CreateObject("decal", &tmpl);
  child.position = {0, 0.5f, 0};
  GameObject& parent = scene.CreateObject("cells");

  // Templates are never hit, found or updated.
  EXPECT_FALSE(scene.Raycast({{0, 10, 0}, {0, -1, 0}}));
  EXPECT_EQ(scene.FindFirstActive<BoxCollider>(), nullptr);

  GameObject& a = scene.Instantiate(tmpl, {2, 0, 3}, &parent);
  scene.Instantiate(tmpl, {4, 0, 3}, &parent);
  EXPECT_EQ(a.tag, "Cell");
  EXPECT_NE(a.GetComponent<BoxCollider>(), tmpl.GetComponent<BoxCollider>());
  ASSERT_EQ(a.childCount(), 1);
  EXPECT_EQ(a.GetChild(0)->position, (Vec3{2, 0.5f, 3}));
  EXPECT_EQ(parent.childCount(), 2);

  scene.DestroyChildren(parent);
  // Still there, marked, until the end of the frame.
  EXPECT_EQ(parent.childCount(), 2);
  EXPECT_TRUE(a.destroyed());
  EXPECT_FALSE(scene.Raycast({{2, 10, 3}, {0, -1, 0}}));
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(parent.childCount(), 0);
  EXPECT_EQ(scene.Find("decal"), nullptr);
}

TEST_F(SceneFixture, DestroyFreesOldAndNewObjectsAlikeAndKeepsTheRestInOrder) {
  GameObject& first = scene.CreateObject("first");
  GameObject& parent = scene.CreateObject("parent");
  for (const char* name : {"a", "b", "c", "d"}) scene.CreateObject(name, &parent);
  GameObject& last = scene.CreateObject("last");
  scene.Destroy(first);
  scene.Destroy(*parent.GetChild(1));
  scene.Destroy(last);
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(scene.Find("first"), nullptr);
  EXPECT_EQ(scene.Find("b"), nullptr);
  EXPECT_EQ(scene.Find("last"), nullptr);
  ASSERT_EQ(parent.childCount(), 3);
  EXPECT_EQ(parent.GetChild(0)->name, "a");
  EXPECT_EQ(parent.GetChild(2)->name, "d");
  EXPECT_EQ(scene.objectCount(), 4u);
  // Destroying a parent takes its children along, counted once each.
  scene.Destroy(parent);
  scene.Destroy(*parent.GetChild(0));
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(scene.objectCount(), 0u);
}

struct Mark final : CloneableComponent<Mark> {
  int n = 0;
  explicit Mark(int value = 0) : n(value) {}
};
struct Other final : Component {};

// FindAll of a final type reads an index kept up to date as components come and objects
// go; it must find just what a walk over every object finds, whatever came first.
TEST_F(SceneFixture, FindAllKeepsFindingWhatIsThereAsObjectsComeAndGo) {
  auto found = [&] {
    std::vector<int> ns;
    for (const Mark* m : scene.FindAll<Mark>()) ns.push_back(m->n);
    std::sort(ns.begin(), ns.end());
    return ns;
  };
  GameObject& a = scene.CreateObject("a");
  a.AddComponent<Mark>(1);
  scene.CreateObject("b").AddComponent<Other>();
  GameObject& tmpl = scene.CreateTemplate("t");
  tmpl.AddComponent<Mark>(7);
  EXPECT_EQ(found(), (std::vector<int>{1})) << "templates are not found";

  // After the first search: a copy of the template, a component added to an old object.
  GameObject& copy = scene.Instantiate(tmpl, {0, 0, 0}, nullptr);
  scene.Find("b")->AddComponent<Mark>(2);
  EXPECT_EQ(found(), (std::vector<int>{1, 2, 7}));

  // Destroyed: gone at once, and still gone once freed, while the rest stay.
  scene.Destroy(copy);
  EXPECT_EQ(found(), (std::vector<int>{1, 2}));
  scene.Tick(1 / 60.0f);
  EXPECT_EQ(found(), (std::vector<int>{1, 2}));
  scene.Destroy(a);
  scene.Tick(1 / 60.0f);
  scene.CreateObject("c").AddComponent<Mark>(3);
  EXPECT_EQ(found(), (std::vector<int>{2, 3}));
  EXPECT_EQ(scene.FindAll<Other>().size(), 1u);
}

struct Recorder final : Component {
  std::vector<std::string>* events;
  explicit Recorder(std::vector<std::string>* e) : events(e) {}
  void Start() override { events->push_back("start"); }
  void Update() override { events->push_back("update"); }
  void OnApplicationPause(bool paused) override { events->push_back(paused ? "pause" : "resume"); }
};

Routine Blink(std::vector<std::string>& events, double seconds) {
  events.push_back("on");
  co_await WaitForSeconds{seconds};
  events.push_back("off");
}

TEST_F(SceneFixture, RoutinesResumeAfterTheirWaitOnTheFrameLoop) {
  std::vector<std::string> events;
  GameObject& o = scene.CreateObject("owner");
  Recorder& owner = o.AddComponent<Recorder>(&events);
  scene.RunStarts();
  events.clear();
  scene.StartRoutine(owner, Blink(events, 0.1));
  EXPECT_EQ(events, (std::vector<std::string>{"on"}));  // runs at once up to its wait
  for (int frame = 1; frame <= 5; ++frame) scene.Tick(1 / 60.0f);
  EXPECT_EQ(std::count(events.begin(), events.end(), "off"), 0);
  scene.Tick(1 / 60.0f);  // sixth frame: 0.1 s have passed
  EXPECT_EQ(events.back(), "off");
  EXPECT_EQ(scene.runningRoutines(), 0u);

  // A routine whose owner is destroyed never resumes.
  events.clear();
  scene.StartRoutine(owner, Blink(events, 0.05));
  scene.Destroy(o);
  for (int frame = 0; frame < 10; ++frame) scene.Tick(1 / 60.0f);
  EXPECT_EQ(std::count(events.begin(), events.end(), "off"), 0);
  EXPECT_EQ(scene.runningRoutines(), 0u);
}

// A start that changes the scene: makes an object, shows one made hidden before it,
// hides one after it.
struct Starter final : Component {
  std::vector<std::string>* events;
  std::string name;
  std::function<void(Scene&)> also;
  Starter(std::vector<std::string>* e, std::string n, std::function<void(Scene&)> a = {})
      : events(e), name(std::move(n)), also(std::move(a)) {}
  void Start() override {
    events->push_back("start " + name);
    if (also) also(scene());
  }
  void Update() override { events->push_back("update " + name); }
};

std::vector<std::string> StartsOf(const std::function<void(Scene&)>& start) {
  std::vector<std::string> events;
  std::ostringstream out;
  TranscriptConsole console{out};
  MemoryPreferenceStore prefs;
  ManualLocalClock clock{LocalDateTime{2026, 1, 20, 14, 5, 9, 0}};
  Scene scene{SceneServices{&console, &prefs, &clock, nullptr, {}}};
  GameObject& hidden = scene.CreateObject("hidden");
  hidden.AddComponent<Starter>(&events, "hidden");
  hidden.SetActive(false);
  GameObject& first = scene.CreateObject("first");
  first.AddComponent<Starter>(&events, "first", [&events](Scene& s) {
    s.CreateObject("made").AddComponent<Starter>(&events, "made");
  });
  first.AddComponent<Starter>(&events, "first's second", [](Scene& s) { s.Find("hidden")->SetActive(true); });
  scene.CreateObject("hider").AddComponent<Starter>(&events, "hider", [](Scene& s) { s.Find("last")->SetActive(false); });
  scene.CreateObject("last").AddComponent<Starter>(&events, "last");
  scene.CreateObject("plain");
  start(scene);
  events.push_back("frame");
  scene.Tick(1 / 60.0f);
  return events;
}

TEST(SceneStarts, StartsSpreadOverCallsComeInTheOrderOfOneRun) {
  const std::vector<std::string> once = StartsOf([](Scene& s) { s.RunStarts(); });
  // The one run: the made object in the same pass, the re-shown one at the next frame.
  EXPECT_EQ(once, (std::vector<std::string>{"start first", "start first's second", "start hider", "start made", "frame",
                                            "start hidden", "update hidden", "update first", "update first's second",
                                            "update hider", "update made"}));
  for (const int each : {1, 2, 3, 100}) {
    SCOPED_TRACE(each);
    const std::vector<std::string> spread = StartsOf([each](Scene& s) {
      int calls = 0, started = 0;
      while (!s.RunStartsUntil([&] { return ++started % each == 0; })) ASSERT_LT(++calls, 10);
      // Told done only when nothing is left: one start a call takes four calls, not five.
      EXPECT_EQ(calls + 1, (4 + each - 1) / each);
    });
    EXPECT_EQ(spread, once);
  }
}

TEST_F(SceneFixture, LifecycleCallsReachActiveComponentsOnly) {
  std::vector<std::string> on, off;
  scene.CreateObject("a").AddComponent<Recorder>(&on);
  GameObject& hidden = scene.CreateObject("b");
  hidden.AddComponent<Recorder>(&off);
  hidden.SetActive(false);
  scene.Tick(0.016f);
  scene.SendApplicationPause(true);
  EXPECT_EQ(on, (std::vector<std::string>{"start", "update", "pause"}));
  EXPECT_TRUE(off.empty());
  hidden.SetActive(true);
  scene.Tick(0.016f);  // started on the first frame it is active
  EXPECT_EQ(off, (std::vector<std::string>{"start", "update"}));
}

struct Probe final : Singleton<Probe> {};

TEST_F(SceneFixture, RegistryFindsTheSceneObjectAndForgetsItAfterALoad) {
  int builds = 0;
  scene.RegisterScene("Test", [&](Scene& s) {
    ++builds;
    s.CreateObject("probe").AddComponent<Probe>();
  });
  ASSERT_TRUE(scene.LoadSceneNow("Test"));
  Probe* first = Probe::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Probe::instance(), first);  // cached

  scene.LoadScene("Test");  // requested now, done at the end of the frame
  EXPECT_EQ(Probe::instance(), first);
  scene.Tick(0.016f);
  EXPECT_EQ(builds, 2);
  Probe* second = Probe::instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(&second->gameObject(), scene.Find("probe"));

  scene.Destroy(second->gameObject());
  scene.Tick(0.016f);
  out.str("");
  EXPECT_EQ(Probe::instance(), nullptr);
  EXPECT_EQ(out.str(), "console-error: cant find\n");
  EXPECT_FALSE(scene.LoadSceneNow("Missing"));
}

TEST_F(SceneFixture, RegisteredManagerIsTheOneFoundUntilTheNextLoad) {
  scene.RegisterScene("Test", [](Scene& s) {
    s.CreateObject("first").AddComponent<Probe>();
    GameObject& chosen = s.CreateObject("chosen");
    chosen.AddComponent<Probe>();
    s.RegisterManager(chosen.GetComponentShared<Probe>());
  });
  ASSERT_TRUE(scene.LoadSceneNow("Test"));
  ASSERT_NE(Probe::instance(), nullptr);
  EXPECT_EQ(Probe::instance()->gameObject().name, "chosen");
  scene.RegisterScene("Plain", [](Scene& s) { s.CreateObject("only").AddComponent<Probe>(); });
  ASSERT_TRUE(scene.LoadSceneNow("Plain"));
  EXPECT_EQ(Probe::instance()->gameObject().name, "only");
}

TEST(LocalClock, ParsesAndAdvances) {
  EXPECT_FALSE(ParseLocalDateTime("2026-02-30T10:00:00"));
  EXPECT_FALSE(ParseLocalDateTime("2026-01-20 14:05:09"));
  EXPECT_FALSE(ParseLocalDateTime("2026-01-20T24:00:00"));
  const auto t = ParseLocalDateTime("2026-12-31T23:59:59");
  ASSERT_TRUE(t);
  ManualLocalClock clock(*t);
  for (int i = 0; i < 60; ++i) clock.Advance(1 / 60.0);
  EXPECT_EQ(FormatLocalDateTime(clock.Now()), "2027-01-01T00:00:00");
}

}  // namespace
}  // namespace qm
