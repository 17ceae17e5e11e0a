// quillmarch: the game. Without arguments it opens the game's window;
// `quillmarch --headless --script FILE` replays a scenario and prints its transcript;
// `quillmarch shot` replays one and saves what the window would show; `quillmarch levels`
// prints the level catalogue; `quillmarch overview` shows every level side by side.
// Built a second time without the desktop backend (QM_DESKTOP=0) as quillmarch-headless:
// the scenario runner and the commands that need no window, linked with no SDL.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/game_services_setup.hpp"
#include "app/main_scene.hpp"
#include "app/overview_command.hpp"
#include "app/scenario_runner.hpp"
#include "app/setting_keys.hpp"
#include "game/levels/catalogue_listing.hpp"
#include "engine/clock.hpp"
#include "engine/console.hpp"
#include "engine/data_dir.hpp"
#include "game/art/app_icons.hpp"
#include "game/clients/data_dir_lock.hpp"
#include "game/clients/local_ads.hpp"
#include "game/clients/local_notifications.hpp"
#include "game/clients/sqlite_analytics.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"
#include "engine/settings.hpp"
#include "game/art/game_art.hpp"

#ifndef QM_DESKTOP
#define QM_DESKTOP 1
#endif
#if QM_DESKTOP
#include "backends/sdl/desktop.hpp"
#endif

#ifndef QM_VERSION
#define QM_VERSION "dev"
#endif

namespace {

// The pictures the game paints are large and short-lived (bands of the background,
// cells' pictures on their way to textures, 64 kB to a few MB at a phone's size). Left
// to itself the C library raises the size it maps such blocks from the system at, after
// the first is given back, and then keeps the later ones in its heaps, and each painting
// thread gets a heap of its own: megabytes held by a game at rest. A fixed threshold
// gives every such block back as it is freed, and the threads share two heaps.
void KeepTheHeapSmall() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 16 * 1024);
  mallopt(M_ARENA_MAX, 2);
#endif
}

#if QM_DESKTOP
// Until the first frame, though, the painting threads would map and unmap hundreds of
// such blocks, and every map and unmap takes the lock on the process's address space
// that the other threads' page faults then wait for: on a quiet machine each wait puts a
// thread, and its processor, to sleep. So start-up takes its blocks up to 1 MB from the
// heaps, where a freed band serves the next, and the heaps are emptied after the frame.
void ReuseBlocksUntilTheFirstFrame() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}
void GiveBackWhatStartUpHeld() {
  KeepTheHeapSmall();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
#endif  // QM_DESKTOP

// Only a regular file is a script: a directory opens as a stream that reads nothing,
// which would pass for an empty script, and a device such as /dev/zero never ends.
// (Standard input, `-`, may be anything: whoever pipes into it chose it.)
bool OpenScript(const std::string& path, std::ifstream& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  file.open(path);
  return static_cast<bool>(file);
}

// One line for a command line CLI11 refused, naming the option as CLI11 does; its own
// exit codes (104, 106, 109, ...) would tell a caller nothing that 2 does not.
int BadCommandLine(const CLI::ParseError& e) {
  std::string what = e.what();
  for (char& c : what)
    if (c == '\n') c = ' ';
  while (!what.empty() && what.back() == ' ') what.pop_back();
  std::cerr << "quillmarch: " << what << "; see --help\n";
  return 2;
}

#if QM_DESKTOP
bool ParseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  try {
    size_t used = 0;
    *width = std::stoi(text.substr(0, x), &used);
    if (used != x) return false;
    const std::string rest = text.substr(x + 1);
    *height = std::stoi(rest, &used);
    if (used != rest.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  return *width > 0 && *height > 0 && *width <= 16384 && *height <= 16384;
}

// The desktop's task bar shows the game's own icon, not a generic one.
qm::WindowOptions WithIcon(qm::WindowOptions options) {
  options.iconSize = 64;
  options.icon = qm::DrawAppIcon(options.iconSize);
  return options;
}

// Replays a script headless, then draws the final frame as the window would at that size.
int TakeShot(const std::string& script, const std::string& out, const std::string& size) {
  int width = 0, height = 0;
  if (!ParseSize(size, &width, &height)) {
    std::cerr << "quillmarch shot: --size wants WIDTHxHEIGHT, 1 to 16384 per side, got " << size << "; see --help\n";
    return 2;
  }
  std::ifstream file;
  if (!OpenScript(script, file)) {
    std::cerr << "quillmarch shot: cannot read script " << script
              << " (--script wants a regular file); see --help\n";
    return 2;
  }
  std::string why;
  auto target = qm::OffscreenRenderer::Create(qm::looks::Art(), width, height, &why);
  if (!target) {
    std::cerr << "quillmarch shot: " << why << '\n';
    return 1;
  }
  std::ostringstream transcript;  // only the picture is wanted
  qm::ScenarioRunner runner(transcript);
  if (const int status = runner.Run(file, std::cerr); status != 0) return status;
  target->Draw(runner.scene());
  if (!qm::SavePng(target->Read(), out, &why)) {
    std::cerr << "quillmarch shot: " << why << '\n';
    return 1;
  }
  return 0;
}

// The overview's sheet in the window, or drawn whole into one picture.
int RunOverview(const qm::OverviewCommand& command) {
  if (const std::string bad = qm::CheckOverview(command); !bad.empty()) {
    std::cerr << "quillmarch overview: " << bad << "; see --help\n";
    return 2;
  }
  std::string why;
  if (command.out.empty() && !qm::DesktopWindow::DisplayMayExist()) {
    qm::DesktopWindow::Open(qm::looks::Art(), {}, &why);  // for its message
    std::cerr << "quillmarch overview: " << why << "\n(or write the sheet to a picture with --out FILE.png)\n";
    return 1;
  }
  qm::OverviewScene overview(command);
  if (!overview.view()) {
    std::cerr << "quillmarch overview: the overview scene has no camera\n";
    return 1;
  }
  if (command.out.empty()) {
    qm::WindowOptions options;
    if (command.width > 0) options.width = command.width, options.height = command.height;
    options = WithIcon(std::move(options));
    auto window = qm::DesktopWindow::Open(qm::looks::Art(), options, &why, &overview.scene());
    if (!window) {
      std::cerr << "quillmarch overview: " << why << '\n';
      return 1;
    }
    return window->Run(overview.scene());
  }
  int width = 0, height = 0;
  overview.PictureSize(&width, &height);
  overview.FrameFor(width, height);
  if (!overview.NumbersShow())
    std::cerr << "quillmarch overview: at " << width << " x " << height
              << " the level numbers would be under 6 pixels tall, so they are left out"
                 " (a larger --size, or none, shows them)\n";
  // Drawn and written a band of rows at a time: the memory is that of a band, not of the
  // whole picture, whatever its size. A band is at most half a million pixels and a
  // thirty-second of the picture: what a frame draws takes memory too, and a band draws
  // only the cells in it.
  constexpr long long kBandPixels = 1 << 19;
  constexpr int kLeastBands = 32;
  const int band = static_cast<int>(std::clamp<long long>(
      std::min<long long>(kBandPixels / width, (height + kLeastBands - 1) / kLeastBands), 1, height));
  auto target = qm::OffscreenRenderer::Create(qm::looks::Art(), width, band, &why);
  if (!target) {
    std::cerr << "quillmarch overview: " << why << '\n';
    return 1;
  }
  auto png = qm::PngRowWriter::Open(command.out, width, height, &why);
  if (!png) {
    std::cerr << "quillmarch overview: " << why << '\n';
    return 1;
  }
  for (int top = 0; top < height; top += band) {
    overview.FrameBand(width, height, top, band);
    target->Invalidate();
    target->Draw(overview.scene());
    if (!png->Write(target->Read(), std::min(band, height - top), &why)) {
      std::cerr << "quillmarch overview: " << why << '\n';
      return 1;
    }
  }
  if (!png->Finish(&why)) {
    std::cerr << "quillmarch overview: " << why << '\n';
    return 1;
  }
  std::cout << "wrote " << command.out << ": levels 1 to " << command.levels - 1 << ", " << width << " x " << height
            << " pixels\n";
  return 0;
}

#endif  // QM_DESKTOP

// `quillmarch account`: this device's account on a game-services server, and linking a
// second device to it with a one-time code.
int RunAccount(const std::string& url, const std::string& dataDirOption, const std::string& code) {
  if (url.empty()) {
    std::cerr << "quillmarch account: --services URL is required; see --help\n";
    return 2;
  }
  std::string why;
  const std::filesystem::path dataDir = dataDirOption.empty() ? qm::DefaultDataDir() : std::filesystem::path(dataDirOption);
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  // The server makes an account (or spends a code) before the token can be kept, so a
  // folder that cannot keep it is refused first: otherwise the account is made and lost.
  if (std::error_code isDir; !std::filesystem::is_directory(dataDir, isDir)) {
    std::cerr << "quillmarch account: cannot use the data folder " << dataDir.string() << ": "
              << (ec ? ec.message() : std::string("it is not a folder")) << "; nothing was made\n";
    return 1;
  }
  const std::filesystem::path file = qm::HttpGameServices::DeviceFileIn(dataDir, url);
  if (!code.empty()) {
    const auto device = qm::HttpGameServices::Join(url, code, file, &why);
    if (!device) {
      std::cerr << "quillmarch account: " << why << '\n';
      return 1;
    }
    std::cout << "joined account " << device->account << " (" << device->name << ")\n";
    return 0;
  }
  const auto device = qm::HttpGameServices::EnsureDevice(url, file, "Player", &why);
  if (!device) {
    std::cerr << "quillmarch account: " << why << '\n';
    return 1;
  }
  const auto link = qm::HttpGameServices::NewLinkCode(url, *device, &why);
  if (!link) {
    std::cerr << "quillmarch account: " << why << '\n';
    return 1;
  }
  std::cout << "account: " << device->account << " (" << device->name << ")\n"
            << "code: " << *link << "\n"
            << "On the other device: quillmarch account --join " << *link << " --services " << url
            << " (valid 10 minutes, once)\n";
  return 0;
}

#if QM_DESKTOP
int PlayInWindow(const std::string& dataDirOption, bool noSave, qm::Settings settings, const std::string& cloudFile,
                 const std::string& servicesUrl) {
  std::string why;
  // Without a display there is nothing to play, and the save is not touched.
  if (!qm::DesktopWindow::DisplayMayExist()) {
    qm::DesktopWindow::Open(qm::looks::Art(), {}, &why);  // for its message
    std::cerr << "quillmarch: " << why << '\n';
    return 1;
  }
  qm::StderrConsole console;
  std::string note;
  const std::filesystem::path dataDir = dataDirOption.empty() ? qm::DefaultDataDir(&note) : std::filesystem::path(dataDirOption);
  if (!note.empty()) console.Warning(note);
  // Held until the game exits; taken before the store is opened, because opening it
  // tidies the folder.
  std::optional<qm::DataDirLock> lock;
  std::unique_ptr<qm::PreferenceStore> prefs;
  if (!noSave) {
    lock = qm::DataDirLock::Take(dataDir, &why);
    if (lock->outcome() == qm::DataDirLock::Outcome::Busy) {
      std::cerr << "quillmarch: " << why << '\n';
      return 1;
    }
    if (!why.empty()) console.Warning(why);
  }
  // Without the lock a second game may be saving there, so nothing in the folder is
  // written: not the progress, not the cloud copy, not the analytics.
  const bool ownsFolder = lock && lock->outcome() == qm::DataDirLock::Outcome::Held;
  if (ownsFolder) {
    prefs = qm::OpenFilePreferenceStore(dataDir, &why);
  } else {
    // A folder the game could not lock is said once at the start and then by the first
    // failed save; --no-save is what the player asked for and says nothing more.
    prefs = qm::OpenFilePreferenceStoreReadOnly(dataDir, &why, /*refuseSaves=*/!noSave);
  }
  if (!why.empty()) console.Warning(why);
  if (const std::string bad = settings.LoadFile(dataDir / qm::Settings::kFileName); !bad.empty()) console.Warning(bad);
  qm::WarnUnknownSettings(settings, console);
  qm::SystemLocalClock clock;
  qm::MaterialLibrary materials;  // outlives every load of the scene
  // Declared before the scene so that it outlives it: its check may still be running.
  // A game that saves nothing keeps its events in memory for the session.
  qm::SqliteAnalytics analytics(ownsFolder ? dataDir / qm::SqliteAnalytics::kFileName
                                           : std::filesystem::path(":memory:"));
  // Until the first frame is up, events are kept in memory and the file is left alone.
  analytics.HoldChecks();
  std::string adsWarnings;
  qm::LocalAds ads(qm::LocalAdsConfig::FromSettings(settings, &adsWarnings));
  if (!adsWarnings.empty()) console.Warning(adsWarnings);
  std::string iconTrouble;
  // An installed game's own icons; a game run from its build folder uses icons in the
  // data folder, which only the folder's owner makes (another game uses them when they
  // are there).
  std::error_code noProgram;
  qm::AppIconFiles icons = qm::FindInstalledAppIcons(
      qm::AppIconShareDirs(std::filesystem::read_symlink("/proc/self/exe", noProgram), std::getenv("XDG_DATA_DIRS")));
  if (icons.small.empty())
    icons = ownsFolder ? qm::EnsureAppIcons(dataDir / "icons", &iconTrouble) : qm::ExistingAppIcons(dataDir / "icons");
  if (!iconTrouble.empty()) console.Warning(iconTrouble);
  // The desktop's notification library (with GLib and D-Bus) is loaded by the worker,
  // which starts after the first frame: calls wait for it in its queue.
  qm::LocalNotifications notifications(clock, std::move(icons), &console, qm::LocalNotifications::Worker::StartsWhenAsked);
  // A game-services server when one is named, else the local cloud file.
  std::unique_ptr<qm::GameServicesClient> gameServices;
  qm::SqliteGameServices* local = nullptr;
  if (const std::string url = qm::ServicesUrl(settings, servicesUrl); !url.empty()) {
    auto serverOptions = qm::ServerGameServicesOptions(settings, url, dataDir, !ownsFolder);
    serverOptions.failed = [&console](const std::string& why) { console.Warning("game services: " + why); };
    auto client = std::make_unique<qm::HttpGameServices>(std::move(serverOptions));
    gameServices = std::move(client);
  } else {
    auto options = qm::LocalGameServicesOptions(
        settings, dataDir, cloudFile.empty() ? std::nullopt : std::optional<std::filesystem::path>(cloudFile));
    // A game that saves nothing reads the cloud copy but never writes it: its older
    // progress could lower the copy that the folder's owner, or the next launch, takes.
    options.readOnly = !ownsFolder;
    // Opened after the first frame, beside it: the sign-in's read and any save wait for it.
    // One that cannot be used leaves the game on its local progress, and whoever pointed
    // --cloud at it should hear why.
    options.openWhenAsked = true;
    options.whenOpened = [&console, &local] {
      if (const std::string bad = local->lastError(); !bad.empty())
        console.Warning("game services: " + bad + "; progress stays on this device only");
    };
    auto client = std::make_unique<qm::SqliteGameServices>(std::move(options));
    local = client.get();
    gameServices = std::move(client);
  }

  qm::SceneServices services;
  services.console = &console;
  services.prefs = prefs.get();
  services.clock = &clock;
  services.analytics = &analytics;
  services.settings = &settings;
  services.ads = &ads;
  services.notifications = &notifications;
  services.gameServices = gameServices.get();
  qm::Scene scene(std::move(services));
  ReuseBlocksUntilTheFirstFrame();
  // The scene is built and started, in the managers' order, on a thread of its own while
  // the display and the window are opened on this one; nothing else runs beside it.
  why.clear();
  auto window = qm::DesktopWindow::Open(qm::looks::Art(), WithIcon({}), &why, [&]() -> const qm::Scene* {
    qm::RegisterMainScene(scene, materials);
    scene.LoadSceneNow(qm::kMainSceneName);
    scene.RunStarts();
    scene.FinishFrame();
    return &scene;
  });
  if (!window) {
    GiveBackWhatStartUpHeld();
    std::cerr << "quillmarch: " << why << '\n';
    return 1;
  }
  window->AfterFirstFrame([&] {
    GiveBackWhatStartUpHeld();
    analytics.ReleaseChecks();
    notifications.StartWorker();
    if (local) local->BeginOpening(/*onOwnThread=*/true);
  });
  // The notification worker's reports reach the game in a frame; a resting window is
  // woken for them.
  notifications.SetWaker([w = window.get()] { w->RequestFrame(); });
  const int status = window->Run(scene);
  notifications.SetWaker({});
  return status;
}
#endif  // QM_DESKTOP

}  // namespace

int main(int argc, char** argv) {
  KeepTheHeapSmall();
  CLI::App cli{"Quillmarch: draw one line through every cell."};
  cli.set_version_flag("--version", std::string("quillmarch ") + QM_VERSION);
  bool headless = false;
  std::string script;
  std::string dataDir;
  cli.add_flag("--headless", headless, "Run without a window (with --script)");
  cli.add_option("--script", script, "Scenario script to replay, - for standard input");
  cli.add_option("--data-dir", dataDir, "Keep progress in this folder instead of the data directory");
  bool noSave = false;
  cli.add_flag("--no-save", noSave,
               "Play from the progress in the data folder but save nothing there; lets a second game run "
               "while another one owns the folder");
  std::string cloudFile;
  cli.add_option("--cloud", cloudFile, "Keep the game-services cloud copy in this file (two games on one file act as two devices)");
  std::string servicesUrl;
  cli.add_option("--services", servicesUrl,
                 "Keep progress, achievements and scores on this game-services server (quillmarch-services) "
                 "instead of the local cloud file");
  std::vector<std::string> settingOptions;
  cli.add_option("--set", settingOptions,
                 "Override a setting, KEY=VALUE (repeatable); settings.json in the data folder holds the rest")
      ->type_name("KEY=VALUE");
  CLI::App* levels = cli.add_subcommand("levels", "Print the level catalogue, one level per line");
#if QM_DESKTOP
  CLI::App* shot = cli.add_subcommand("shot", "Replay a scenario script and save its last frame as a PNG picture");
  std::string shotScript, shotOut, shotSize = "1080x1920";
  shot->add_option("--script", shotScript, "Scenario script to replay")->required();
  shot->add_option("--out", shotOut, "PNG file to write")->required();
  shot->add_option("--size", shotSize, "Picture size in pixels, WIDTHxHEIGHT")->capture_default_str();
#endif
  CLI::App* account = cli.add_subcommand(
      "account", "Print this device's account on a game-services server and a one-time code that links another device to it");
  std::string accountUrl, accountDataDir, accountJoin;
  account->add_option("--services", accountUrl, "The game-services server")->required();
  account->add_option("--data-dir", accountDataDir, "The data folder whose device this is");
  account->add_option("--join", accountJoin, "Join the account this code was shown for instead");
#if QM_DESKTOP
  CLI::App* overview = cli.add_subcommand(
      "overview", "Show every level's field side by side: in a window to pan and zoom, or as one PNG picture");
  qm::OverviewCommand overviewCommand;
  std::string overviewSize;
  overview->add_option("--levels", overviewCommand.levels,
                       "One more than the last level shown (2 to " + std::to_string(qm::AllLevels::kMaxLevels) + ")")
      ->capture_default_str();
  overview->add_option("--out", overviewCommand.out, "Write the whole sheet to this PNG file instead of a window");
  overview->add_option("--size", overviewSize,
                       "Window size, or picture size the sheet is fitted into, WIDTHxHEIGHT (default: fit the sheet)");
#endif
  cli.footer(
      "Settings (settings.json in the data folder, or --set): ads.gameId (the advertising game identifier),\n"
      "ads.testMode (true/false, default true), ads.loadSeconds, ads.videoSeconds, ads.skipAfterSeconds\n"
      "(the desktop ad client's timing); services.local.cloud_file, services.local.account,\n"
      "services.local.signin (the local game-services client), services.server.url and\n"
      "services.server.account (a game-services server), services.achievement.10_levels and the\n"
      "other achievement identifiers, services.leaderboard.player_level. docs/ads.md,\n"
      "docs/notifications.md and docs/game-services.md tell more.");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return cli.exit(e);
    return BadCommandLine(e);
  }
  qm::Settings settings;
  for (const auto& option : settingOptions) {
    if (const std::string bad = settings.SetFromOption(option); !bad.empty()) {
      std::cerr << "quillmarch: " << bad << "; see --help\n";
      return 2;
    }
  }

  if (levels->parsed()) {
    qm::PrintCatalogue(std::cout);
    return std::cout.good() ? 0 : 1;
  }
  if (account->parsed()) return RunAccount(accountUrl, accountDataDir, accountJoin);
#if QM_DESKTOP
  if (shot->parsed()) return TakeShot(shotScript, shotOut, shotSize);
  if (overview->parsed()) {
    overviewCommand.outGiven = overview->count("--out") > 0;
    if (!overviewSize.empty() && !ParseSize(overviewSize, &overviewCommand.width, &overviewCommand.height)) {
      std::cerr << "quillmarch overview: --size wants WIDTHxHEIGHT, 1 to 16384 per side, got " << overviewSize << "; see --help\n";
      return 2;
    }
    return RunOverview(overviewCommand);
  }
#endif
  if (headless || !script.empty()) {
    if (script.empty()) {
      std::cerr << "quillmarch: --headless needs --script FILE (or - for standard input); see --help\n";
      return 2;
    }
    qm::ScenarioOptions options;
    if (!dataDir.empty()) options.dataDir = dataDir;
    options.noSave = noSave;
    options.settings = settings;
    if (!cloudFile.empty()) options.cloudFile = cloudFile;
    options.servicesUrl = qm::ServicesUrl(settings, servicesUrl);
    std::ifstream file;
    std::istream* in = &std::cin;
    if (script != "-") {
      if (!OpenScript(script, file)) {
        std::cerr << "quillmarch: cannot read script " << script
                  << " (--script wants a regular file, or - for standard input); see --help\n";
        return 2;
      }
      in = &file;
    }
    std::ios::sync_with_stdio(false);
    qm::ScenarioRunner runner(std::cout, options);
    return runner.Run(*in, std::cerr);
  }
#if QM_DESKTOP
  return PlayInWindow(dataDir, noSave, std::move(settings), cloudFile, servicesUrl);
#else
  std::cerr << "quillmarch-headless: this build has no window; replay a script with --headless --script FILE"
               " (or - for standard input); see --help\n";
  return 2;
#endif
}
