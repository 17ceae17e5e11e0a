#pragma once
// The scenario runner: builds the main scene under the headless backend, replays a
// script of commands (touches, taps, frames, app events, dumps) and writes a transcript
// of everything the game tells the outside world. docs/scenarios.md lists the commands.
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings.hpp"

namespace qm {

class AdsClient;
class Scene;

struct ScenarioOptions {
  ScenarioOptions() = default;
  ScenarioOptions(std::optional<std::filesystem::path> dir) : dataDir(std::move(dir)) {}  // NOLINT: implicit on purpose
  // Real file stores in this folder; in-memory stores for the run when empty.
  std::optional<std::filesystem::path> dataDir;
  // Read the progress in dataDir but write nothing there, and take no lock on it.
  bool noSave = false;
  // What --set gave on the command line; with dataDir, its settings file is read first.
  Settings settings;
  // The game-services client's cloud file (--cloud FILE); with none, the cloud file of
  // dataDir, and with neither the scripted client keeps its cloud copy in memory.
  std::optional<std::filesystem::path> cloudFile;
  // A game-services server (--services) instead of the scripted or file client.
  std::string servicesUrl;
  // An advertising client to play with instead of the scripted one (the window's tests
  // use the desktop client); the `ads` commands then steer nothing. Must outlive the run.
  AdsClient* ads = nullptr;
};

class ScenarioRunner {
 public:
  ScenarioRunner(std::ostream& transcript, ScenarioOptions options = {});
  ~ScenarioRunner();

  // The longest script line taken; a longer one stops the run as a bad command.
  static constexpr std::size_t kMaxScriptLineBytes = 1u << 20;

  // Runs every line of the script. Returns 0 when it ran to its end, or 2 after writing
  // "line N: reason" to errors (a word of the line longer than 200 characters is shown
  // cut); 1, with the reason, when another game owns the data folder.
  int Run(std::istream& script, std::ostream& errors);
  // Runs one command line; false with *error set when the command is not valid.
  bool Execute(const std::string& line, std::string* error);
  // The scene, built on first use.
  Scene& scene();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One line of compact JSON describing the game state (the `dump` command).
std::string DumpState(Scene& scene);
// The same with only the given top-level keys, in the given order; nullopt (and the
// offending key in *unknown) when a key is not part of the state.
std::optional<std::string> DumpState(Scene& scene, const std::vector<std::string>& keys, std::string* unknown);

}  // namespace qm
