// quillmarch in a web page: the same scene, frame and window code as the desktop, driven by
// the browser's animation frames instead of a loop of our own. Progress lives in the page's
// persistent storage (IndexedDB behind a folder of emscripten's file system), loaded before
// the scene starts and written back after every change to it. The game services are the
// desktop's local client, its cloud file kept in the same storage.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_services_setup.hpp"
#include "app/main_scene.hpp"
#include "app/scenario_runner.hpp"
#include "game/levels/level_manager.hpp"
#include "engine/ads.hpp"
#include "engine/clock.hpp"
#include "engine/console.hpp"
#include "game/clients/http_game_services.hpp"
#include "game/clients/local_ads.hpp"
#include "game/clients/sqlite_game_services.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"
#include "backends/sdl/ad_overlay.hpp"
#include "engine/canvas_layout.hpp"
#include "backends/sdl/desktop.hpp"
#include "backends/sdl/services_overlay.hpp"
#include "engine/settings.hpp"
#include "engine/ui.hpp"
#include "backends/web/web_analytics.hpp"
#include "backends/web/web_notifications.hpp"
#include "game/view/view_manager.hpp"
#include "web/fetch_services_transport.hpp"
#include "game/art/game_art.hpp"

namespace {

constexpr const char* kDataDir = "/data";

// Forwards to the file store and asks the page to copy the folder to IndexedDB after every
// write, so a reload (or a closed tab) finds what the game last saved.
class PageStore final : public qm::PreferenceStore {
 public:
  explicit PageStore(std::unique_ptr<qm::PreferenceStore> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> GetString(std::string_view key) const override { return inner_->GetString(key); }
  bool HasKey(std::string_view key) const override { return inner_->HasKey(key); }
  bool SetString(std::string_view key, std::string_view text) override {
    const bool ok = inner_->SetString(key, text);
    Flush();
    return ok;
  }
  bool DeleteKey(std::string_view key) override {
    const bool ok = inner_->DeleteKey(key);
    Flush();
    return ok;
  }
  std::optional<std::string> SetAside(std::string_view key, std::string_view text) override {
    auto where = inner_->SetAside(key, text);
    Flush();
    return where;
  }
  static void Flush() { EM_ASM({ if (Module.qmFlush) Module.qmFlush(); }); }

 private:
  std::unique_ptr<qm::PreferenceStore> inner_;
};

// The Notification API, through the page's service worker where there is one (phones
// accept notifications only from it), else directly. Each notification is a browser
// timer, so it comes on time while the tab is hidden; web/page/index.html and sw.js
// hand clicks back in Module.qmClicked.
EM_JS(int, qm_js_notifications_allowed, (), {
  return typeof Notification !== 'undefined' && Notification.permission === 'granted' ? 1 : 0;
});
EM_JS(void, qm_js_ask_notifications, (), { Module.qmAskNotifications = true; });
EM_JS(void, qm_js_disarm, (int id), {
  var notes = Module.qmNotes || {};
  var old = notes[id];
  if (!old) return;
  clearTimeout(old.timer);
  if (old.shown) old.shown.close();
  if (navigator.serviceWorker) navigator.serviceWorker.getRegistration().then(function(r) {
    if (r && r.getNotifications) r.getNotifications({ tag: 'quillmarch-' + id }).then(function(list) {
      list.forEach(function(n) { n.close(); });
    });
  });
  delete notes[id];
});
EM_JS(void, qm_js_arm, (int id, double seconds, const char* titleText, const char* bodyText), {
  var notes = Module.qmNotes = Module.qmNotes || {};
  var title = UTF8ToString(titleText), body = UTF8ToString(bodyText);
  var old = notes[id];
  if (old) clearTimeout(old.timer);
  var entry = { shown: null, timer: null };
  notes[id] = entry;
  // A browser timer reaches about 24 days; one set further would fire at once.
  if (seconds * 1000 > 2147483647) return;
  entry.timer = setTimeout(function() {
    if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
    var options = { body: body, icon: 'icon-256.png', tag: 'quillmarch-' + id, data: { id: id } };
    var direct = function() {
      try {
        var n = new Notification(title, options);
        n.onclick = function() { window.focus(); (Module.qmClicked = Module.qmClicked || []).push(id); n.close(); };
        entry.shown = n;
      } catch (e) { console.warn('notification not shown: ' + e); }
    };
    if (navigator.serviceWorker && navigator.serviceWorker.controller) {
      navigator.serviceWorker.ready.then(function(r) { return r.showNotification(title, options); }).catch(direct);
    } else {
      direct();
    }
    Module.qmNotified = (Module.qmNotified || 0) + 1;
  }, seconds * 1000);
});
EM_JS(int, qm_js_take_clicked, (), {
  var c = Module.qmClicked;
  return c && c.length ? c.shift() : -1;
});

class BrowserNotifier final : public qm::PageNotifier {
 public:
  bool Allowed() override { return qm_js_notifications_allowed() != 0; }
  void AskAtNextTap() override { qm_js_ask_notifications(); }
  void Arm(int id, double secondsAhead, const qm::Notification& n) override {
    qm_js_arm(id, secondsAhead, n.title.c_str(), n.text.c_str());
  }
  void Disarm(int id) override { qm_js_disarm(id); }
  std::optional<int> TakeClicked() override {
    const int id = qm_js_take_clicked();
    return id < 0 ? std::nullopt : std::optional<int>(id);
  }
};

struct Page {
  qm::StderrConsole console;
  std::unique_ptr<qm::PreferenceStore> prefs;
  qm::SystemLocalClock clock;
  qm::MaterialLibrary materials;
  qm::Settings settings;
  std::unique_ptr<qm::WebAnalytics> analytics;
  std::unique_ptr<qm::LocalAds> ads;
  BrowserNotifier notifier;
  std::unique_ptr<qm::WebNotifications> notifications;
  std::unique_ptr<qm::GameServicesClient> gameServices;
  qm::SqliteGameServices* localServices = nullptr;  // one of these two is gameServices
  qm::HttpGameServices* serverServices = nullptr;
  std::string servicesError;  // the last one shown
  std::unique_ptr<qm::Scene> scene;
  std::unique_ptr<qm::DesktopWindow> window;
  std::uint64_t analyticsCopied = 0;
  std::int64_t cloudCopied = 0;
  bool quit = false;
};

Page* page = nullptr;

void Frame() {
  if (!page || page->quit) return;
  const double start = emscripten_get_now();
  page->analytics->Poll();
  const bool goesOn = page->window->Frame(*page->scene);
  // Events and cloud rows written this frame go to the page's storage with the next copy.
  const std::int64_t cloudChanges = page->localServices ? page->localServices->changes() : 0;
  if (page->analytics->writes() != page->analyticsCopied || cloudChanges != page->cloudCopied) {
    page->analyticsCopied = page->analytics->writes();
    page->cloudCopied = cloudChanges;
    PageStore::Flush();
  }
  // The server's answers come frames after the calls: a failure is said when it comes.
  if (page->serverServices && page->serverServices->lastError() != page->servicesError) {
    page->servicesError = page->serverServices->lastError();
    if (!page->servicesError.empty()) page->console.Warning("game services: " + page->servicesError);
  }
  // For the page's benchmark: when the first frame was up, and what each frame cost.
  EM_ASM({
    if (!Module.qmFirstFrameAt) Module.qmFirstFrameAt = performance.now();
    if (Module.qmFrameMs) Module.qmFrameMs.push(performance.now() - $0);
  }, start);
  if (!goesOn) {
    page->quit = true;
    page->scene->SendApplicationQuit();
    PageStore::Flush();
    emscripten_cancel_main_loop();
  }
}

const char* OnBeforeUnload(int, const void*, void*) {
  // Closing the tab is quitting the game: it saves as the desktop does when its window closes.
  if (page && !page->quit) {
    page->quit = true;
    page->scene->SendApplicationQuit();
    PageStore::Flush();
  }
  return nullptr;  // no "leave this page?" question
}

// A hidden page gets no animation frames, so the window's own hide event would wait in its
// queue until the page is shown again, and a phone often ends a page in the background
// without a word: the save owed (coins from an ad, a hint) and the reminder are done as
// the page hides. Showing it again resumes through the window's events with the frames.
EM_BOOL OnVisibilityChange(int, const EmscriptenVisibilityChangeEvent* event, void*) {
  if (page && page->window && !page->quit && event->hidden) {
    page->window->EnterBackground(*page->scene);
    PageStore::Flush();
  }
  return EM_FALSE;
}

// The page's game-services server: `?services=URL` names it. A link can come from anyone,
// so a server it names other than the one kept is kept for the next visits (an installed
// page starts without the query) only when the player says so; otherwise it is for this
// tab only. `?services=` goes back to the cloud file in the page's storage. Writes the
// address into url and answers 1, or 0 when the page names none (settings.json may).
// `?join=CODE` (a code `quillmarch account` shows) goes to joinCode once the player says yes,
// and leaves the address bar, so that a reload does not spend another try on it.
EM_JS(int, qm_js_services_setting, (char* url, int urlSize, char* joinCode, int joinSize), {
  var params = new URLSearchParams(location.search);
  var isHttp = function(address) {
    var protocol = "";
    try { protocol = new URL(address).protocol; } catch (e) {}
    return protocol === 'http:' || protocol === 'https:';
  };
  var kept = null, visit = null;
  try { kept = localStorage.getItem('quillmarch.services'); } catch (e) {}
  try { visit = sessionStorage.getItem('quillmarch.services.visit'); } catch (e) {}
  var named = visit !== null ? visit : kept;
  if (params.has('services')) {
    named = params.get('services');
    try {
      sessionStorage.removeItem('quillmarch.services.visit');
      if (!named) {
        localStorage.removeItem('quillmarch.services');
      } else if (named !== kept && isHttp(named)) {
        var keep = window.confirm('This link plays on the game-services server ' + named +
                                  '. Keep playing there on your next visits? (Cancel: this visit only)');
        if (keep) localStorage.setItem('quillmarch.services', named);
        else sessionStorage.setItem('quillmarch.services.visit', named);
      }
    } catch (e) {}  // no storage for this page: this visit only
  }
  if (named && !isHttp(named)) {
    console.warn('game services: not an http(s) address: ' + named);
    named = null;
  }
  // Joining hands this device to whoever showed the code, so a link from a stranger must
  // not do it unasked; a refused code is never sent, so it costs its owner no try.
  var join = params.get('join') || "";
  if (join && named) {
    var joins = false;
    try {
      joins = window.confirm('This link joins this device to the game-services account that showed the code ' +
                             join + ' on ' + named + ': it then plays on that account. Join it? ' +
                             "(Cancel: keep this device's own account)");
    } catch (e) {}
    if (!joins) join = "";
  }
  stringToUTF8(join, joinCode, joinSize);
  if (params.has('join')) {
    params.delete('join');
    var rest = params.toString();
    history.replaceState(history.state, "", location.pathname + (rest ? '?' + rest : "") + location.hash);
  }
  if (named === null) return 0;
  stringToUTF8(named, url, urlSize);
  return 1;
});

}  // namespace

// One step of the start-up, run by the browser as a task of its own after the one that
// asked for it. Through a message channel rather than a timer: a browser holds a timer
// set from a timer's task, five deep, for 4 ms at least, and the first frame takes some
// thirty steps.
EM_JS(void, qm_js_next_task, (std::uintptr_t step), {
  if (!Module.qmSteps) {
    Module.qmSteps = [];
    var channel = new MessageChannel();
    channel.port1.onmessage = function() { dynCall('vi', Module.qmSteps.shift(), [0]); };
    Module.qmStepChannel = channel;
  }
  Module.qmSteps.push(step);
  Module.qmStepChannel.port2.postMessage(0);
});
void Next(void (*step)(void*)) { qm_js_next_task(reinterpret_cast<std::uintptr_t>(step)); }

void OpenWindow(void*);
void PaintFirstFrame(void*);

void OpenCloudStep(void*) {
  if (page->localServices && page->localServices->OpenNextStep()) Next(OpenCloudStep);
}

// How long one task of the managers' start may go on before it hands the rest to the
// next task: the same starts in the same order, nothing else run between them.
constexpr double kStartingTaskMs = 4;

void StartScene(void*) {
  const double until = emscripten_get_now() + kStartingTaskMs;
  if (!page->scene->RunStartsUntil([until] { return emscripten_get_now() >= until; })) {
    Next(StartScene);
    return;
  }
  page->scene->FinishFrame();
  Next(OpenWindow);
}

// The scene built in a task of its own, after the one that opened the stores and clients.
void LoadScene(void*) {
  page->scene->LoadSceneNow(qm::kMainSceneName);
  Next(StartScene);
}

void OpenWindow(void*) {
  std::string why;
  if (!std::getenv("SDL_RENDER_DRIVER")) ::setenv("SDL_RENDER_DRIVER", "opengles2", 1);
  if (!std::getenv("SDL_FRAMEBUFFER_ACCELERATION")) ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "1", 1);
  // No first scene to paint ahead on threads, which the page has not: its pictures are
  // painted in the next tasks instead.
  page->window = qm::DesktopWindow::Open(qm::looks::Art(), {}, &why, nullptr);
  if (!page->window) {
    std::fprintf(stderr, "quillmarch: %s\n", why.c_str());
    EM_ASM({ if (Module.qmFatal) Module.qmFatal(UTF8ToString($0)); }, why.c_str());
    return;
  }
  emscripten_set_beforeunload_callback(nullptr, OnBeforeUnload);
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibilityChange);
  // A step and a win are felt too, where the browser can vibrate; like the cues
  // themselves, nothing while the sound is off.
  page->window->SetCueListener([](const std::vector<qm::SoundCue>& cues) {
    for (const qm::SoundCue& cue : cues) {
      if (cue.name == "step")
        EM_ASM({ if (navigator.vibrate) navigator.vibrate(8); });
      else if (cue.name == "win")
        EM_ASM({ if (navigator.vibrate) navigator.vibrate([30, 60, 90]); });
    }
  });
  // The cloud file, once the first frame is up, a step per task: opening it all at once
  // keeps the page from answering for a long stretch on a slow phone.
  page->window->AfterFirstFrame([] {
    if (page->localServices) Next(OpenCloudStep);
  });
  // Software WebGL builds the code for each kind of drawing at its first use, which would
  // all fall inside the first frame's showing: built now, in the browser's graphics
  // process, while this thread paints the first frame's pictures. On the page's own
  // colour (web/page/index.html), which the canvas shows until the first frame.
  page->window->WarmUpDrawing(0x20242c);
  EM_ASM({ if (typeof GLctx !== 'undefined' && GLctx) GLctx.flush(); });
  Next(PaintFirstFrame);
}

// How long one task of the first frame's painting may take. A browser counts a task of
// over 50 ms as one that keeps the page from answering, and a slow phone takes several
// times as long as this machine.
constexpr double kPaintingTaskMs = 5;

void PaintFirstFrame(void*) {
  // The first frame's pictures and texts a few at a time, until its frame has only to put
  // them together; nothing is shown until then.
  const bool done = page->window->PrepareFrame(*page->scene, kPaintingTaskMs);
  // What this step gave the graphics context (pictures, the kept background) goes to the
  // browser's graphics side now, to be done there meanwhile: otherwise all of it waits
  // for the first frame's showing, which then takes as long.
  EM_ASM({ if (typeof GLctx !== 'undefined' && GLctx) GLctx.flush(); });
  if (!done) {
    Next(PaintFirstFrame);
    return;
  }
  // The first frame drawn here, in a task of its own, and handed over at once: the
  // browser puts it together while the page waits for its next animation frame, where it
  // is shown, instead of inside that one. Not on a hidden page, which gets no animation
  // frames: there it waits for them, as every frame does.
  if (!EM_ASM_INT({ return document.hidden ? 1 : 0; })) {
    Frame();
    EM_ASM({ if (typeof GLctx !== 'undefined' && GLctx) GLctx.flush(); });
  }
  // 0 frames a second: one frame per animation frame of the browser.
  if (!page->quit) emscripten_set_main_loop(Frame, 0, 0);
}

// Called by the page once the stored folder has been read back from IndexedDB (or the
// browser refused it: then storageWorks is 0 and the game plays in memory).
extern "C" EMSCRIPTEN_KEEPALIVE void qm_start(int storageWorks) {
  page = new Page;  // lives as long as the page
  std::string why;
  if (storageWorks) {
    page->prefs = std::make_unique<PageStore>(qm::OpenFilePreferenceStore(kDataDir, &why));
    if (!why.empty()) page->console.Warning(why);
  } else {
    page->console.Warning("the browser keeps no storage for this page: progress lasts until it is closed");
    page->prefs = std::make_unique<qm::MemoryPreferenceStore>();
  }
  // An operator's settings, as on the desktop: settings.json in the data folder.
  if (storageWorks)
    if (const std::string bad = page->settings.LoadFile(std::string(kDataDir) + "/" + qm::Settings::kFileName);
        !bad.empty())
      page->console.Warning(bad);
  page->analytics = std::make_unique<qm::WebAnalytics>(std::string(kDataDir) + "/" + qm::WebAnalytics::kFileName);
  // The same house ads as the desktop, drawn by the window's overlay.
  std::string adsWarnings;
  page->ads = std::make_unique<qm::LocalAds>(qm::LocalAdsConfig::FromSettings(page->settings, &adsWarnings));
  if (!adsWarnings.empty()) page->console.Warning(adsWarnings);
  page->notifications = std::make_unique<qm::WebNotifications>(page->clock, page->notifier, &page->console);
  char servicesUrl[2048] = {}, joinCode[64] = {};
  const std::string serverUrl = qm_js_services_setting(servicesUrl, sizeof servicesUrl, joinCode, sizeof joinCode)
                                    ? std::string(servicesUrl)
                                    : qm::ServicesUrl(page->settings, "");
  if (!serverUrl.empty()) {
    // The device's token lives in the page's storage, as on the desktop in the data folder;
    // without that storage the device lasts as long as the tab.
    auto options = qm::ServerGameServicesOptions(page->settings, serverUrl, kDataDir, !storageWorks);
    // One device file per server (ServerGameServicesOptions): a link naming another server
    // must not cost the device its account on the first.
    options.joinCode = joinCode;
    options.deviceSaved = [] { PageStore::Flush(); };
    auto client = std::make_unique<qm::HttpGameServices>(std::move(options), std::make_unique<qm::FetchServicesTransport>());
    page->serverServices = client.get();
    page->gameServices = std::move(client);
  } else {
    // Without the page's storage the cloud file is in memory too, and lasts as long as the tab.
    // It is opened after the first frame, in a task of its own: the sign-in's read and
    // any save wait for it.
    auto options = qm::LocalGameServicesOptions(page->settings, kDataDir, std::nullopt);
    options.openWhenAsked = true;
    options.whenOpened = [] {
      if (const std::string bad = page->localServices->lastError(); !bad.empty())
        page->console.Warning("game services: " + bad + "; progress stays on this device only");
    };
    auto client = std::make_unique<qm::SqliteGameServices>(std::move(options));
    page->localServices = client.get();
    page->gameServices = std::move(client);
  }
  qm::SceneServices services;
  services.console = &page->console;
  services.prefs = page->prefs.get();
  services.clock = &page->clock;
  services.analytics = page->analytics.get();
  services.settings = &page->settings;
  services.ads = page->ads.get();
  services.notifications = page->notifications.get();
  services.gameServices = page->gameServices.get();
  page->scene = std::make_unique<qm::Scene>(std::move(services));
  qm::RegisterMainScene(*page->scene, page->materials);
  // The rest of the start-up in tasks of their own, the browser getting its turn between
  // them (a page busy for a long stretch answers nothing meanwhile): the scene's build,
  // the managers' start, the window with its WebGL context, the first frame's pictures,
  // then the frames.
  Next(LoadScene);
}

// Read-only questions the page's tests ask, so that they know where to put a finger:
// they still play through the browser's own touch events. Answers are JSON texts, valid
// until the next call.
namespace {

std::string answer;

const char* Answer(std::string text) {
  answer = std::move(text);
  return answer.c_str();
}

// From the game's drawable pixels to the page's CSS pixels, where touches land.
std::string CssPoint(qm::Vec2 pixel) {
  int pw = 1, ph = 1;
  page->window->Size(&pw, &ph);
  double cw = 0, ch = 0;
  emscripten_get_element_css_size("#canvas", &cw, &ch);
  const double x = pixel.x * cw / std::max(pw, 1), y = pixel.y * ch / std::max(ph, 1);
  return "[" + std::to_string(x) + "," + std::to_string(y) + "]";
}

bool Running() { return page && page->window && !page->quit; }

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* qm_state(const char* keys) {
  if (!Running()) return Answer("null");
  std::vector<std::string> list;
  std::string key;
  for (const char* c = keys;; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!key.empty()) list.push_back(key);
      key.clear();
      if (!*c) break;
    } else {
      key += *c;
    }
  }
  std::string unknown;
  const auto state = qm::DumpState(*page->scene, list, &unknown);
  return Answer(state ? *state : "null");
}

// Frames the game has run: they stop while the page is hidden.
extern "C" EMSCRIPTEN_KEEPALIVE double qm_frames() {
  return Running() ? static_cast<double>(page->scene->frameCount()) : -1;
}

// The centre of a square of the board (the scenarios' column and row), or null.
extern "C" EMSCRIPTEN_KEEPALIVE const char* qm_square(int column, int row) {
  if (!Running()) return Answer("null");
  const qm::Camera* camera = page->scene->mainCamera();
  const qm::LevelManager* levels = qm::LevelManager::instance();
  if (!camera || !levels) return Answer("null");
  const auto at = camera->WorldToScreenPoint({static_cast<float>(column + levels->dc), qm::ViewManager::kCellHeight,
                                              static_cast<float>(row + levels->dr)});
  return Answer(at ? CssPoint(*at) : "null");
}

// The centre of the shown control doing `operation` (on `item`, when given), or null;
// "adClose" is the close control of the ad on screen, "servicesClose" that of the game
// services' screen.
extern "C" EMSCRIPTEN_KEEPALIVE const char* qm_control(const char* operation, const char* item) {
  if (!Running()) return Answer("null");
  int pw = 1, ph = 1;
  page->window->Size(&pw, &ph);
  // An ad on screen takes every press: its close control is the only one there is.
  const bool adUp = qm::ShownAd(*page->scene) != nullptr;
  if (std::string_view(operation) == "adClose") {
    if (!adUp) return Answer("null");
    const qm::AdCloseBox box = qm::AdCloseBoxFor(pw, ph);
    return Answer(CssPoint({box.x + box.size / 2, box.y + box.size / 2}));
  }
  if (adUp) return Answer("null");
  const qm::CanvasMapping mapping = qm::CanvasMapping::ForWindow(pw, ph);
  // So does a game-services screen, closed only from its Close control.
  const bool servicesUp = page->gameServices->Screen().has_value();
  if (std::string_view(operation) == "servicesClose") {
    if (!servicesUp) return Answer("null");
    const qm::Rect2 r = mapping.ToPixels(qm::ServicesOverlayCloseRect());
    return Answer(CssPoint({r.x + r.w / 2, r.y + r.h / 2}));
  }
  if (servicesUp) return Answer("null");
  const std::vector<qm::CanvasNode> nodes = qm::LayoutCanvas(*page->scene);
  for (const qm::CanvasNode& node : nodes) {
    if (!node.button || node.button->operation != operation || (*item && node.button->item != item)) continue;
    const qm::Rect2 r = mapping.ToPixels(node.Visible());
    if (r.Empty()) continue;
    const qm::Vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
    // Only where a finger would reach it: not under a panel or outside a strip's window.
    if (qm::HitButton(nodes, mapping.ToCanvas(centre)) != node.button) continue;
    return Answer(CssPoint(centre));
  }
  return Answer("null");
}

int main() {
  // The page mounts the storage and calls qm_start when it is ready.
  EM_ASM({ if (Module.qmMount) Module.qmMount(); else Module._qm_start(0); });
  return 0;
}
