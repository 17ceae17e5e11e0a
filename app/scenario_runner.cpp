#include "app/scenario_runner.hpp"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "app/game_services_setup.hpp"
#include "app/all_levels_scene.hpp"
#include "app/main_scene.hpp"
#include "app/setting_keys.hpp"
#include "game/levels/level_manager.hpp"
#include "game/view/board_looks.hpp"
#include "engine/canvas_layout.hpp"
#include "engine/clock.hpp"
#include "backends/headless/scripted_ads.hpp"
#include "backends/headless/scripted_analytics.hpp"
#include "backends/headless/scripted_game_services.hpp"
#include "backends/headless/scripted_notifications.hpp"
#include "backends/headless/transcript_console.hpp"
#include "game/clients/data_dir_lock.hpp"
#include "game/clients/sqlite_analytics.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"
#include "engine/ui.hpp"
#include "game/services/game_services_ids.hpp"
#include "game/ui/snap_scrolling.hpp"
#include "game/view/view_manager.hpp"

namespace qm {
namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr long long kMaxFrames = 10'000'000;  // about 46 hours of play
constexpr LocalDateTime kDefaultClock{2026, 1, 20, 14, 5, 9, 0};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

template <class T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  if constexpr (std::is_floating_point_v<T>) {
    if (ec != std::errc{} || ptr != end || !std::isfinite(out)) return false;
  } else {
    if (ec != std::errc{} || ptr != end) return false;
  }
  return true;
}

std::optional<TouchPhase> ParsePhase(const std::string& word) {
  if (word == "began") return TouchPhase::Began;
  if (word == "moved") return TouchPhase::Moved;
  if (word == "stationary") return TouchPhase::Stationary;
  if (word == "ended") return TouchPhase::Ended;
  if (word == "canceled" || word == "cancelled") return TouchPhase::Canceled;
  return std::nullopt;
}

}  // namespace

struct ScenarioRunner::Impl {
  std::ostream& out;
  ScenarioOptions options;
  TranscriptConsole console;
  Settings settings;  // outlives the scene, which reads it
  ManualLocalClock clock{kDefaultClock};
  std::optional<DataDirLock> lock;
  std::unique_ptr<PreferenceStore> prefs;
  MaterialLibrary materials;
  std::unique_ptr<ScriptedAnalytics> analytics;  // outlives the scene
  std::unique_ptr<ScriptedGameServices> gameServices;  // outlives the scene
  SqliteGameServices* cloud = nullptr;                 // its backend on a real cloud file
  ScriptedAds ads{out};                          // steered before the start too
  ScriptedNotifications notifications{out, clock};
  std::unique_ptr<Scene> scene;
  OverviewSettings overview;
  bool quit = false;

  Impl(std::ostream& transcript, ScenarioOptions opts)
      : out(transcript), options(std::move(opts)), console(out), settings(options.settings) {}

  // Whether this run may write in its data folder: it owns the folder's lock and was not
  // asked to save nothing. Otherwise no file there is written, the cloud copy and the
  // analytics included.
  bool WritesFolder() const {
    return options.dataDir && !options.noSave && lock && lock->outcome() == DataDirLock::Outcome::Held;
  }
  bool WritesCloud() const { return !options.noSave && (!options.dataDir || WritesFolder()); }

  // Taken before any store is opened: opening one tidies the folder.
  bool TakeLock(std::string* error) {
    if (lock || !options.dataDir || options.noSave) return true;
    std::string why;
    DataDirLock taken = DataDirLock::Take(*options.dataDir, &why);
    if (taken.outcome() == DataDirLock::Outcome::Busy) {
      *error = why;
      return false;
    }
    if (!why.empty()) console.Warning(why);
    lock = std::move(taken);
    return true;
  }

  bool OpenStores(std::string* error) {
    if (prefs) return true;
    if (options.dataDir) {
      if (const std::string why = settings.LoadFile(*options.dataDir / Settings::kFileName); !why.empty())
        console.Warning(why);
    }
    if (options.dataDir && !options.noSave && !TakeLock(error)) return false;
    if (options.dataDir && !WritesFolder()) {
      std::string why;
      // Without the lock a second game may be saving there: play from what is there and
      // tell the player, through each failed save, that nothing is kept.
      prefs = OpenFilePreferenceStoreReadOnly(*options.dataDir, &why, /*refuseSaves=*/!options.noSave);
      if (!why.empty()) console.Warning(why);
    } else if (options.dataDir) {
      std::string why;
      prefs = OpenFilePreferenceStore(*options.dataDir, &why);
      if (!why.empty()) console.Warning(why);
      if (!prefs) {
        *error = "cannot open the data directory " + options.dataDir->string();
        return false;
      }
    } else {
      prefs = std::make_unique<MemoryPreferenceStore>();
    }
    return true;
  }

  bool Start(std::string* error, const std::string& first = kMainSceneName) {
    if (scene) return true;
    if (!OpenStores(error)) return false;
    if (!scene) {
      WarnUnknownSettings(settings, console);
      SceneServices services;
      services.console = &console;
      services.prefs = prefs.get();
      services.clock = &clock;
      services.settings = &settings;
      std::unique_ptr<AnalyticsClient> recorder;
      if (WritesFolder()) recorder = std::make_unique<SqliteAnalytics>(*options.dataDir / SqliteAnalytics::kFileName);
      analytics = std::make_unique<ScriptedAnalytics>(out, std::move(recorder));
      services.analytics = analytics.get();
      services.gameServices = &GameServices();
      GameServices().SetDefinitions(GameServicesIds::FromSettings(settings).ConsoleDefinitions());
      services.ads = options.ads ? options.ads : &ads;
      services.notifications = &notifications;
      services.trace = [this](std::string_view kind, std::string_view text) {
        out << kind << ": " << text << '\n';
      };
      scene = std::make_unique<Scene>(std::move(services));
      RegisterMainScene(*scene, materials);
      RegisterAllLevelsScene(*scene, materials, overview);
    }
    Load(first);
    // As in the window: a cloud file that cannot be used is said once, at the start.
    if (cloud && !cloudTold) {
      cloudTold = true;
      if (const std::string bad = cloud->lastError(); !bad.empty())
        console.Warning("game services: " + bad + "; progress stays on this device only");
    }
    return true;
  }
  bool cloudTold = false;

  // Made on first use, so that `services` lines before start steer the sign-in at start.
  ScriptedGameServices& GameServices() {
    if (!gameServices) {
      // Whether the cloud file may be written depends on the folder's lock; a folder
      // another game holds stops the run at its start.
      std::string busy;
      TakeLock(&busy);
      // With a real cloud file (--cloud, or a data folder) the desktop client keeps the
      // copies, so separate runs share them as separate launches do.
      std::unique_ptr<GameServicesClient> backend;
      if (!options.servicesUrl.empty()) {
        // The runner's frames do not wait for the network; the client settles each frame.
        auto server = ServerGameServicesOptions(settings, options.servicesUrl,
                                                options.dataDir.value_or(std::filesystem::current_path()),
                                                !WritesFolder());
        server.settleBeforeDispatch = true;
        server.failed = [this](const std::string& why) { console.Warning("game services: " + why); };
        backend = std::make_unique<HttpGameServices>(std::move(server));
      } else if (options.cloudFile || options.dataDir) {
        auto local = LocalGameServicesOptions(settings, options.dataDir.value_or(std::filesystem::current_path()),
                                              options.cloudFile);
        local.readOnly = !WritesCloud();
        // A run with no data folder of its own is a new device that remembers nothing.
        if (!options.dataDir) local.deviceFile.clear();
        auto sqlite = std::make_unique<SqliteGameServices>(std::move(local));
        cloud = sqlite.get();
        backend = std::move(sqlite);
      }
      gameServices = std::make_unique<ScriptedGameServices>(out, std::move(backend));
      gameServices->SetDefinitions(GameServicesIds::FromSettings(settings).ConsoleDefinitions());
    }
    return *gameServices;
  }

  bool Services(const std::vector<std::string>& words, const std::string& line, std::string* error);

  void Load(const std::string& name = kMainSceneName) {
    quit = false;
    scene->LoadSceneNow(name);
    scene->RunStarts();
    scene->FinishFrame();
  }

  void Frames(long long n) {
    for (long long i = 0; i < n; ++i) scene->Tick(kFrameSeconds);
  }

  // The window routes every touch to a shown ad's overlay, so nothing under it is reached.
  bool AdCovers() const {
    for (const CanvasCover& cover : CanvasCovers(*scene))
      if (cover.name == kAdOverlayCover) return true;
    return false;
  }

  // One frame with the finger at point; false (the frame run with no finger on the game)
  // when an ad covers the screen.
  bool TouchFrame(Vec2 point, TouchPhase phase) {
    const bool reaches = !AdCovers();
    if (reaches) scene->input().SetTouches({Touch{point, phase}});
    scene->Tick(kFrameSeconds);
    scene->input().SetTouches({});
    return reaches;
  }

  // The screen point over the centre of a square of the board (of its cell's top, where
  // the player sees it), through the main camera.
  std::optional<Vec2> SquarePoint(int column, int row) const {
    const Camera* camera = scene->mainCamera();
    const LevelManager* levels = LevelManager::instance();
    if (!camera || !levels) return std::nullopt;
    return camera->WorldToScreenPoint({static_cast<float>(column + levels->dc),
                                       ViewManager::kCellHeight + board::kCellTopAbove,
                                       static_cast<float>(row + levels->dr)});
  }

  // The scene's controls, searched again only when the scene's structure changed.
  const std::vector<Button*>& Buttons() {
    if (buttonsVersion != scene->structureVersion() || buttonsScene != scene.get()) {
      buttons = scene->FindAll<Button>();
      buttonsVersion = scene->structureVersion();
      buttonsScene = scene.get();
    }
    return buttons;
  }
  std::vector<Button*> buttons;
  std::uint64_t buttonsVersion = ~0ull;
  const Scene* buttonsScene = nullptr;

  // `ads ...`: steers the scripted advertising client; docs/scenarios.md lists the forms.
  bool Ads(const std::vector<std::string>& words, std::string* error) {
    auto fail = [&](std::string why) {
      *error = std::move(why);
      return false;
    };
    auto yesNo = [](const std::string& w) -> std::optional<bool> {
      if (w == "yes") return true;
      if (w == "no") return false;
      return std::nullopt;
    };
    const std::string what = words.size() > 1 ? words[1] : "";
    if (what == "supported" && words.size() == 3 && yesNo(words[2])) {
      ads.SetSupported(*yesNo(words[2]));
    } else if (what == "init" && words.size() == 3 && (words[2] == "ok" || words[2] == "fail")) {
      ads.SetInitSucceeds(words[2] == "ok");
    } else if (what == "ready" && words.size() == 4 && yesNo(words[3])) {
      ads.SetState(words[2], *yesNo(words[3]) ? AdPlacementState::Ready : AdPlacementState::NotAvailable);
    } else if (what == "state" && words.size() == 4) {
      const auto state = ParseAdPlacementState(words[3]);
      if (!state) return fail("unknown placement state: " + words[3] + " (ready, not-available, disabled, waiting, no-fill)");
      ads.SetState(words[2], *state);
    } else if (what == "next" && words.size() == 3 && (words[2] == "hold" || ParseAdResult(words[2]))) {
      ads.SetNextResult(words[2] == "hold" ? std::nullopt : ParseAdResult(words[2]));
    } else if (what == "finish" && words.size() == 3 && ParseAdResult(words[2])) {
      if (quit) return fail("the app has quit; only reload can start it again");
      if (!ads.Finish(*ParseAdResult(words[2]))) {
        out << "ads: no ad is held open\n";
        return true;
      }
      // The report reaches the game on the next frame, as the desktop client's would.
      if (!Start(error)) return false;
      Frames(1);
    } else {
      return fail(
          "usage: ads supported yes|no | init ok|fail | ready PLACEMENT yes|no | state PLACEMENT STATE | "
          "next finished|skipped|failed|hold | finish finished|skipped|failed");
    }
    return true;
  }

  // `notify ...`: steers the scripted notification scheduler.
  bool Notify(const std::string& line, const std::vector<std::string>& words, std::string* error) {
    const std::string what = words.size() > 1 ? words[1] : "";
    if (what == "statuses" && words.size() == 3 && (words[2] == "yes" || words[2] == "no")) {
      notifications.SetStatusesAvailable(words[2] == "yes");
    } else if (what == "deliver" && words.size() == 2) {
      if (quit) {
        *error = "the app has quit; only reload can start it again";
        return false;
      }
      if (!Start(error)) return false;
      notifications.DeliverNow();
      Frames(1);  // the listener hears of it on the next frame
    } else if (what == "opened-by" && words.size() >= 3) {
      // The title is the rest of the line, spaces and all.
      notifications.SetOpenedBy(line.substr(line.find(words[2], line.find("opened-by") + 9)));
    } else {
      *error = "usage: notify statuses yes|no | deliver | opened-by TITLE";
      return false;
    }
    return true;
  }

  // A tap presses where a finger would, through the window's own hit test: a control
  // under a panel, or scrolled out of its strip's window, is not pressed.
  void Tap(const std::string& operation, const std::string& item) {
    bool hidden = false;
    std::string covered;
    const std::vector<CanvasNode> nodes = LayoutCanvas(*scene);
    const std::vector<CanvasCover> covers = CanvasCovers(*scene);
    for (Button* b : Buttons()) {
      if (b->operation != operation || (!item.empty() && b->item != item)) continue;
      const std::optional<std::string> by = CoveredBy(nodes, covers, *b);
      if (!by) {
        hidden = true;
      } else if (by->empty()) {
        b->Press();
        scene->Tick(kFrameSeconds);
        return;
      } else if (covered.empty()) {
        covered = *by;
      }
    }
    const std::string what = operation + (item.empty() ? "" : " " + item);
    if (!covered.empty())
      out << "tap: " << what << " is covered by " << covered << '\n';
    else if (hidden)
      out << "tap: " << operation << " is not shown\n";
    else
      out << "tap: no control for " << what << '\n';
  }
};

ScenarioRunner::ScenarioRunner(std::ostream& transcript, ScenarioOptions options)
    : impl_(std::make_unique<Impl>(transcript, std::move(options))) {}
ScenarioRunner::~ScenarioRunner() = default;

Scene& ScenarioRunner::scene() {
  std::string error;
  if (!impl_->scene) impl_->Start(&error);
  return *impl_->scene;
}

bool ScenarioRunner::Execute(const std::string& rawLine, std::string* error) {
  std::string line = rawLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto words = Words(line);
  if (words.empty() || words[0][0] == '#') return true;
  const std::string& cmd = words[0];
  Impl& s = *impl_;
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  auto arity = [&](size_t min, size_t max) { return words.size() - 1 >= min && words.size() - 1 <= max; };

  if (cmd == "clock") {
    if (!arity(1, 1)) return fail("usage: clock YYYY-MM-DDTHH:MM:SS");
    const auto t = ParseLocalDateTime(words[1]);
    if (!t) return fail("not a date and time: " + words[1] + " (want YYYY-MM-DDTHH:MM:SS)");
    s.clock.Set(*t);
    return true;
  }
  if (cmd == "prefs") {
    if (words.size() < 2) return fail("usage: prefs KEY TEXT...");
    if (s.scene) return fail("prefs must come before start");
    if (!s.OpenStores(error)) return false;
    // The text is the rest of the line after the key, exactly as written.
    const size_t keyAt = line.find(words[1], line.find("prefs") + 5);
    size_t textAt = keyAt + words[1].size();
    if (textAt < line.size()) ++textAt;  // the one separating space
    s.prefs->SetString(words[1], textAt < line.size() ? line.substr(textAt) : "");
    return true;
  }
  if (cmd == "setting") {
    if (!arity(2, 2)) return fail("usage: setting KEY VALUE");
    if (s.scene) return fail("setting must come before start");
    if (!s.OpenStores(error)) return false;
    s.settings.Set(words[1], words[2]);
    return true;
  }
  if (cmd == "services") return s.Services(words, line, error);
  if (cmd == "ads") return s.Ads(words, error);
  if (cmd == "notify") return s.Notify(line, words, error);
  if (cmd == "start") {
    if (!arity(0, 0)) return fail("usage: start");
    if (s.scene) return fail(s.quit ? "the app has quit; only reload can start it again"
                                    : "the scene has already started");
    return s.Start(error);
  }
  if (cmd != "frames" && cmd != "wait" && cmd != "touch" && cmd != "touchpx" && cmd != "release" &&
      cmd != "solve" && cmd != "tap" && cmd != "app" && cmd != "reload" && cmd != "dump" && cmd != "drag" &&
      cmd != "scene")
    return fail("unknown command: " + cmd);
  if (s.quit && cmd != "reload") return fail("the app has quit; only reload can start it again");
  if (cmd == "scene") {
    // Loads a scene by name in place of the one shown; the first command may be this one,
    // and the main scene is then never built.
    const bool overview = words.size() > 1 && words[1] == kAllLevelsSceneName;
    if (!(overview ? arity(1, 2) : arity(1, 1)) || (words[1] != kMainSceneName && !overview))
      return fail(std::string("usage: scene ") + kMainSceneName + " | scene " + kAllLevelsSceneName + " [LEVELS]");
    if (overview) {
      std::int32_t levels = AllLevels::kMaxLevels;
      if (words.size() > 2 && !ParseNumber(words[2], levels))
        return fail("scene AllLevels wants a whole number of levels, got " + words[2]);
      if (levels > AllLevels::kMaxLevels)
        return fail("scene AllLevels: levels is at most " + std::to_string(AllLevels::kMaxLevels) +
                    " (one more than the last level of the catalogue), got " + words[2]);
      s.overview.levels = levels;
    }
    if (!s.scene) return s.Start(error, words[1]);
    s.Load(words[1]);
    return true;
  }
  if (!s.Start(error)) return false;
  // Everything a command does, looking managers up included, is this runner's scene's.
  const Scene::Driving driving(*s.scene);

  if (cmd == "frames") {
    long long n = 0;
    if (!arity(1, 1) || !ParseNumber(words[1], n) || n < 0 || n > kMaxFrames)
      return fail("usage: frames N (0 to " + std::to_string(kMaxFrames) + ")");
    s.Frames(n);
  } else if (cmd == "wait") {
    double seconds = 0;
    if (!arity(1, 1) || !ParseNumber(words[1], seconds) || seconds < 0 ||
        seconds * 60 > static_cast<double>(kMaxFrames))
      return fail("usage: wait SECONDS (a number of seconds, 0 or more)");
    s.Frames(std::llround(seconds * 60));
  } else if (cmd == "touch" || cmd == "touchpx") {
    const bool pixels = cmd == "touchpx";
    if (!arity(3, 3)) return fail(pixels ? "usage: touchpx PHASE X Y" : "usage: touch PHASE COLUMN ROW");
    const auto phase = ParsePhase(words[1]);
    if (!phase) return fail("unknown touch phase: " + words[1] + " (began, moved, stationary, ended, canceled)");
    Vec2 point;
    if (pixels) {
      if (!ParseNumber(words[2], point.x) || !ParseNumber(words[3], point.y))
        return fail("touchpx wants pixel coordinates, got " + words[2] + " " + words[3]);
      // A finger just off the screen is a case worth trying; one a screen away or more is
      // a mistake in the script (and a huge value only overflows the ray's arithmetic).
      const Camera* camera = s.scene ? s.scene->mainCamera() : nullptr;
      const float width = camera ? static_cast<float>(camera->pixelWidth) : 1080.0f;
      const float height = camera ? static_cast<float>(camera->pixelHeight) : 1920.0f;
      if (!(point.x >= -width && point.x <= 2 * width && point.y >= -height && point.y <= 2 * height))
        return fail("touchpx wants a point on the screen or less than a screen off it (" +
                    std::to_string(static_cast<int>(width)) + " x " + std::to_string(static_cast<int>(height)) +
                    " pixels), got " + words[2] + " " + words[3]);
    } else {
      int column = 0, row = 0;
      if (!ParseNumber(words[2], column) || !ParseNumber(words[3], row) || column < -20 || column > 30 ||
          row < -20 || row > 30)
        return fail("touch wants a column and a row of the board, got " + words[2] + " " + words[3]);
      const auto p = s.SquarePoint(column, row);
      if (!p) return fail("square " + words[2] + " " + words[3] + " is not in front of the camera");
      point = *p;
    }
    if (!s.TouchFrame(point, *phase)) s.out << cmd << ": covered by " << kAdOverlayCover << '\n';
  } else if (cmd == "release") {
    if (!arity(0, 0)) return fail("usage: release");
    s.scene->input().SetTouches({});
    s.Frames(1);
  } else if (cmd == "solve") {
    if (!arity(0, 0)) return fail("usage: solve");
    const std::vector<Vec2> solution = LevelManager::instance()->GetPath();
    bool covered = false;
    for (size_t i = 0; i < solution.size(); ++i) {
      const auto p = s.SquarePoint(static_cast<int>(solution[i].x), static_cast<int>(solution[i].y));
      if (p) covered |= !s.TouchFrame(*p, i == 0 ? TouchPhase::Began : TouchPhase::Moved);
    }
    if (!solution.empty())
      if (const auto p = s.SquarePoint(static_cast<int>(solution.back().x), static_cast<int>(solution.back().y)))
        covered |= !s.TouchFrame(*p, TouchPhase::Ended);
    if (covered) s.out << "solve: covered by " << kAdOverlayCover << '\n';
  } else if (cmd == "tap") {
    if (!arity(1, 2)) return fail("usage: tap OPERATION [ITEM]");
    s.Tap(words[1], words.size() > 2 ? words[2] : "");
  } else if (cmd == "app") {
    if (!arity(1, 1)) return fail("usage: app background|foreground|focus-lost|focus-gained|quit");
    const std::string& event = words[1];
    if (event == "background") {
      s.notifications.SetAppInFront(false);
      s.scene->SendApplicationPause(true);
    } else if (event == "foreground") {
      s.notifications.SetAppInFront(true);
      s.scene->SendApplicationPause(false);
    }
    else if (event == "focus-lost")
      s.scene->SendApplicationFocus(false);
    else if (event == "focus-gained")
      s.scene->SendApplicationFocus(true);
    else if (event == "quit") {
      s.scene->SendApplicationQuit();
      s.quit = true;
    } else
      return fail("unknown app event: " + event + " (background, foreground, focus-lost, focus-gained, quit)");
  } else if (cmd == "reload") {
    if (!arity(0, 0)) return fail("usage: reload");
    s.Load();
  } else if (cmd == "drag") {
    // A finger drags a scrolled strip sideways by DX canvas units over FRAMES frames and
    // lets go; the strip's pager takes over from the release.
    float dx = 0;
    long long frames = 10;
    if (!arity(2, 3) || !ParseNumber(words[2], dx) || (words.size() > 3 && !ParseNumber(words[3], frames)) ||
        frames < 1 || frames > 600)
      return fail("usage: drag STRIP DX [FRAMES] (FRAMES 1 to 600, default 10)");
    GameObject* strip = s.scene->FindShown(words[1]);
    SnapScrolling* pager = strip ? strip->GetComponent<SnapScrolling>() : nullptr;
    RectTransform* rect = strip ? strip->GetComponent<RectTransform>() : nullptr;
    if (!pager || !rect) {
      s.out << "drag: " << words[1] << " is not a shown strip\n";
      return true;
    }
    pager->Scrolling(true);
    for (long long i = 0; i < frames; ++i) {
      rect->position.x += dx / static_cast<float>(frames);
      s.scene->Tick(kFrameSeconds);
    }
    pager->Scrolling(false);
  } else if (cmd == "dump" && s.scene->sceneName() == kAllLevelsSceneName) {
    std::string unknown;
    const auto state = DumpAllLevels(*s.scene, {words.begin() + 1, words.end()}, &unknown);
    if (!state) return fail("dump: the overview has no key " + unknown);
    s.out << "state " << *state << '\n';
  } else if (cmd == "dump") {
    if (words.size() == 1) {
      s.out << "state " << DumpState(*s.scene) << '\n';
    } else {
      std::string unknown;
      const auto some = DumpState(*s.scene, {words.begin() + 1, words.end()}, &unknown);
      if (!some) return fail("dump: the state has no key " + unknown);
      s.out << "state " << *some << '\n';
    }
  }
  return true;
}

bool ScenarioRunner::Impl::Services(const std::vector<std::string>& words, const std::string& line,
                                    std::string* error) {
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  if (words.size() < 2)
    return fail("usage: services signin|signed-in|cloud|conflict|status|hold|release|close ...");
  const std::string& what = words[1];
  ScriptedGameServices& client = GameServices();
  // The text after the first two words, exactly as written.
  auto rest = [&]() {
    size_t at = line.find(what, line.find("services") + 8) + what.size();
    if (at < line.size()) ++at;
    return at < line.size() ? line.substr(at) : std::string();
  };
  auto copy = [](const std::string& text) -> std::optional<Bytes> {
    if (text == "none") return std::nullopt;
    return Bytes(text.begin(), text.end());
  };
  auto yesNo = [&](const char* usage, bool& value) {
    if (words.size() != 3 || (words[2] != "ok" && words[2] != "fail" && words[2] != "yes" && words[2] != "no"))
      return fail(usage);
    value = words[2] == "ok" || words[2] == "yes";
    return true;
  };
  bool flag = false;
  if (what == "signin") {
    if (!yesNo("usage: services signin ok|fail", flag)) return false;
    client.SetSignInResult(flag);
  } else if (what == "signed-in") {
    if (!yesNo("usage: services signed-in yes|no", flag)) return false;
    client.SetSignedIn(flag);
  } else if (what == "cloud") {
    if (words.size() < 3) return fail("usage: services cloud none|TEXT");
    if (!client.SetCloud(copy(rest()))) return fail("services cloud: the cloud file decides the copy in this run");
  } else if (what == "conflict") {
    const std::string text = rest();
    const size_t bar = text.find(" | ");
    if (bar == std::string::npos) return fail("usage: services conflict ORIGINAL | UNMERGED (each none or a text)");
    if (!client.SetConflict(copy(text.substr(0, bar)), copy(text.substr(bar + 3))))
      return fail("services conflict: the cloud file decides conflicts in this run");
  } else if (what == "status") {
    if (words.size() != 4 || (words[3] != "ok" && words[3] != "fail"))
      return fail("usage: services status open|read|write ok|fail");
    ScriptedGameServices::Kind kind;
    if (words[2] == "open")
      kind = ScriptedGameServices::Kind::Open;
    else if (words[2] == "read")
      kind = ScriptedGameServices::Kind::Read;
    else if (words[2] == "write")
      kind = ScriptedGameServices::Kind::Write;
    else
      return fail("usage: services status open|read|write ok|fail");
    client.SetNextStatus(kind, words[3] == "ok" ? ServicesStatus::Success : ServicesStatus::InternalError);
  } else if (what == "hold" || what == "release" || what == "close") {
    if (words.size() != 2) return fail("usage: services " + what);
    if (what == "hold") {
      client.Hold();
    } else if (what == "release") {
      client.Release();
      if (scene) {
        // The completions belong to this scene's managers, whatever other scene is alive.
        const Scene::Driving driving(*scene);
        client.DispatchCompletions();
      }
    } else {
      client.CloseScreen();
    }
  } else {
    return fail("unknown services command: " + what +
                " (signin, signed-in, cloud, conflict, status, hold, release, close)");
  }
  return true;
}

namespace {

enum class LineRead { Line, End, TooLong };

// The next line of script without its newline, never more than kMaxScriptLineBytes: a
// script with no newline in it (a huge file, a stream of zeros) would otherwise be read
// whole into memory.
LineRead ReadLine(std::istream& script, std::string& line) {
  line.clear();
  // As a read through the stream would: a caller waiting for the transcript of the lines
  // it sent (a pipe) gets it before the runner waits for more.
  if (script.tie() != nullptr) script.tie()->flush();
  std::streambuf* in = script.rdbuf();
  if (in == nullptr) return LineRead::End;
  for (;;) {
    const int c = in->sbumpc();
    if (c == std::char_traits<char>::eof()) return line.empty() ? LineRead::End : LineRead::Line;
    if (c == '\n') return LineRead::Line;
    if (line.size() == ScenarioRunner::kMaxScriptLineBytes) return LineRead::TooLong;
    line.push_back(static_cast<char>(c));
  }
}

// A message names the words it refuses; a word of megabytes is shown by its start.
std::string ClipWords(const std::string& message) {
  constexpr size_t kMaxWord = 200;
  std::string out;
  size_t word = 0;
  for (const char c : message) {
    word = c == ' ' ? 0 : word + 1;
    if (word <= kMaxWord) {
      out.push_back(c);
    } else if (word == kMaxWord + 1) {
      out += "...";
    }
  }
  return out;
}

}  // namespace

int ScenarioRunner::Run(std::istream& script, std::ostream& errors) {
  std::string line;
  if (std::string why; !impl_->TakeLock(&why)) {
    errors << why << '\n';
    return 1;
  }
  for (int number = 1;; ++number) {
    const LineRead read = ReadLine(script, line);
    if (read == LineRead::End) break;
    std::string error;
    if (read == LineRead::TooLong) {
      impl_->out.flush();
      errors << "line " << number << ": longer than " << kMaxScriptLineBytes << " bytes\n";
      return 2;
    }
    if (!Execute(line, &error)) {
      impl_->out.flush();
      errors << "line " << number << ": " << ClipWords(error) << '\n';
      return 2;
    }
  }
  impl_->out.flush();
  return 0;
}

}  // namespace qm
