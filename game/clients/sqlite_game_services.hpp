#pragma once
// The desktop game-services client: a local account and a SQLite "cloud" file that holds
// saved games, achievements and leaderboard scores. docs/game-services.md describes it.
//
// The cloud file may be shared: point two game processes (two data folders, two
// "devices") at one file in a synced folder or on a network drive and they see each
// other's progress. Every saved-game write carries a version; a write based on a version
// older than the stored one is not written over it but kept as this device's unmerged
// copy, and the device's next open reports the conflict with both copies. Each
// operation is one short transaction, so processes interleave safely; the file uses a
// rollback journal rather than WAL, which network file systems do not support.
//
// Calls do their file work at once and queue their completions, which reach the game in
// DispatchCompletions on its main thread. A host with something more urgent to do first
// (the window's first frame) may have the file opened later, when it says so
// (Options::openWhenAsked, BeginOpening): calls made before then wait for the file, in
// the order they were made, and their completions follow once it is open. A file that cannot be opened or used makes every
// saved-game call complete with InternalError (and lastError() says why); the game then
// goes on with its local progress.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_services.hpp"

namespace qm {

class SqliteGameServices final : public GameServicesClient {
 public:
  static constexpr std::string_view kFileName = "cloud.sqlite";
  static constexpr std::string_view kDeviceFileName = "cloud-device.sqlite";
  // What one saved game may hold: a bigger commit is refused as bad input, and a bigger
  // stored copy (the file is shared, anything may have written it) is never loaded: a
  // read of it fails and a conflict passes it as no data.
  static constexpr std::size_t kMaxSavedGameBytes = 1024 * 1024;
  // The subtitle of its screens while the cloud file cannot be used.
  static constexpr const char* kLocalOnlyText = "Progress is kept on this device only";

  struct Options {
    std::filesystem::path file;
    std::string account = "Player";  // the local account signed in
    // What this device remembers of the cloud (its id, the versions it last read or
    // wrote), in its own data folder; empty: remembered for the run only.
    std::filesystem::path deviceFile;
    std::string device;               // this device's id; empty: the device file's
    bool signInFails = false;         // for trying the game's signed-out paths
    std::vector<AchievementDefinition> achievements;
    std::string leaderboardId;        // the one the leaderboard screen shows
    // Reads the file but never writes or creates it (a game that saves nothing): every
    // write completes with InternalError.
    bool readOnly = false;
    // The file is not touched until BeginOpening (or a question that needs its answer at
    // once, or the app leaving) rather than at Initialize.
    bool openWhenAsked = false;
    // On the game's thread, once the file has been opened or found unusable (lastError()
    // then says why).
    std::function<void()> whenOpened;
  };
  // The file is not made while its disk has less room than this: the saved progress
  // shares the disk and comes first.
  static constexpr std::uint64_t kMinFreeBytesToCreate = 1u << 20;

  explicit SqliteGameServices(Options options);
  ~SqliteGameServices() override;

  void Initialize(const Configuration& configuration) override;
  void SetDebugLogging(bool on) override;
  GameServicesClient* Activate() override;
  bool activated() const override;
  void Authenticate(SignInDone done) override;
  bool IsAuthenticated() const override;
  bool SavedGamesAvailable() const override;
  void OpenWithManualConflictResolution(const std::string& name, DataSource source, bool prefetchData,
                                        ConflictCallback onConflict, OpenDone done) override;
  void ReadBinaryData(const SavedGame& game, ReadDone done) override;
  void CommitUpdate(const SavedGame& game, const MetadataChange& change, Bytes bytes, WriteDone done) override;
  void ReportProgress(const std::string& achievementId, double percent, ReportDone done) override;
  void IncrementAchievement(const std::string& achievementId, std::int32_t steps, ReportDone done) override;
  void ReportScore(std::int64_t score, const std::string& leaderboardId, ReportDone done) override;
  void ShowAchievementsUI() override;
  void ShowLeaderboardUI() override;
  std::optional<ServicesScreen> Screen() const override;
  void CloseScreen() override;
  void DispatchCompletions() override;
  bool HasPendingCompletions() const override;
  void BeginLeaving(std::chrono::milliseconds budget) override;
  void FinishPending(std::chrono::milliseconds budget) override;
  std::optional<Bytes> StoredCopy(const std::string& name) const override;
  std::vector<ServicesAchievementState> AchievementStates() const override;
  std::optional<std::int64_t> BestScore(const std::string& leaderboardId) const override;

  // Opens the file now: on a thread of its own when asked (the calls waiting for it go on
  // in a later DispatchCompletions), else on this one. Only once; nothing after the first.
  void BeginOpening(bool onOwnThread);
  // Opens the file on this thread a piece at a time, for a host with no threads that must
  // stay responsive (the page): each call does one step (the file, each statement of its
  // set-up, the device's file, then one waiting call's file work) and answers whether
  // steps are left. Calls made meanwhile keep waiting, in order; anything that needs the
  // file at once still opens the rest of it there and then.
  bool OpenNextStep();

  const std::filesystem::path& file() const;
  // Why the file could not be opened or the last operation failed; empty when fine. Waits
  // for an opening under way.
  std::string lastError() const;
  // Rows this client has written to the file so far: a host that must copy the file
  // somewhere after each change (the web page's storage) watches it grow.
  std::int64_t changes() const;

 private:
  struct Impl;
  class Resolver;
  ServicesScreen ReadScreen() const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
