#pragma once
// The game-services client: what the game needs of a sign-in, saved-game, achievements
// and leaderboard package. Two implementations: the desktop one keeps a local account and
// a SQLite "cloud" file (game/clients/sqlite_game_services.hpp), the scripted twin of the
// scenario runner is steered by the script and writes every call to the transcript
// (backends/headless/scripted_game_services.hpp). docs/game-services.md says how a real
// service's client slots in behind the same calls.
//
// Threads. Every call is made on the game's main thread, and every completion reaches the
// game there too: a client queues its completions and hands them over only inside
// DispatchCompletions, which the game calls once a frame. A completion may therefore run
// after the scene that asked for it is gone; callers must not capture scene objects.
//
// The client belongs to the app, like the console, and outlives every scene.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Success, or one of the ways a call can fail; the game tells only success from the rest.
enum class ServicesStatus { Success, Timeout, InternalError, AuthenticationError, BadInput };
std::string_view ServicesStatusName(ServicesStatus status);

using Bytes = std::vector<std::uint8_t>;

// A handle on one copy of a saved game, as an open reports it: the version it was read
// at is what a later commit is based on.
struct SavedGame {
  std::string name;
  std::int64_t version = 0;  // 0: never written
  std::string copy;          // which copy of a conflict this is ("original", "unmerged"); "" otherwise
};

// Where an open takes the saved game from.
enum class DataSource { ReadCacheOrNetwork, ReadNetworkOnly };

// Handed to the conflict callback; choosing one copy lets the client finish the open.
class ConflictResolver {
 public:
  virtual ~ConflictResolver() = default;
  virtual void ChooseSavedGame(const SavedGame& chosen) = 0;
};

// One achievement as the service's console defines it: plain (totalSteps 0) or incremental.
struct AchievementDefinition {
  std::string id;
  std::string title;
  std::int32_t totalSteps = 0;
  // A level achievement's number of levels to win (0: another kind), so that the screen
  // can show how far the player is on the way there.
  std::int32_t levels = 0;
};

// An engine-neutral description of the client's own screen (achievements or leaderboard),
// for the desktop to paint over the game. Rows are shown in order.
struct ServicesScreen {
  enum class Kind { Achievements, Leaderboard };
  struct Row {
    std::string title;   // an achievement's name, or "#rank account"
    std::string detail;  // "Unlocked", "12 / 25", a score
    float progress = 0;  // 0..1, drawn as a bar
    bool highlighted = false;  // unlocked, or the local account's own row
    std::int32_t levels = 0;  // a level achievement's levels to win (its definition's)
  };
  Kind kind = Kind::Achievements;
  std::string title;
  std::string subtitle;  // the account, or why there is nothing to show
  std::vector<Row> rows;
};

// What the client holds, for the state dump and the screens.
struct ServicesAchievementState {
  std::string id;
  bool unlocked = false;
  std::int32_t steps = 0;
};

// The screens every client paints the same way: the console's achievements with what the
// player holds of each, and the scores of one leaderboard, best first, one per account.
ServicesScreen AchievementsScreen(const std::vector<AchievementDefinition>& definitions,
                                  const std::vector<ServicesAchievementState>& states, const std::string& account);
struct LeaderboardEntry {
  std::string account;
  std::int64_t score = 0;
};
ServicesScreen LeaderboardScreen(std::vector<LeaderboardEntry> entries, const std::string& account);

class GameServicesClient {
 public:
  struct Configuration {
    bool savedGames = false;
  };
  struct MetadataChange {};  // the game never changes description, cover or played time

  using SignInDone = std::function<void(bool success)>;
  using ConflictCallback = std::function<void(std::shared_ptr<ConflictResolver> resolver, const SavedGame& original,
                                              const std::optional<Bytes>& originalData, const SavedGame& unmerged,
                                              const std::optional<Bytes>& unmergedData)>;
  using OpenDone = std::function<void(ServicesStatus, const SavedGame&)>;
  using ReadDone = std::function<void(ServicesStatus, const Bytes&)>;
  using WriteDone = std::function<void(ServicesStatus, const SavedGame&)>;
  using ReportDone = std::function<void(bool success)>;

  GameServicesClient() = default;
  GameServicesClient(const GameServicesClient&) = delete;
  GameServicesClient& operator=(const GameServicesClient&) = delete;
  virtual ~GameServicesClient() = default;

  // Set-up, once per app: configuration, debug logging, then activation. Activate returns
  // the client to keep; activated() tells a later scene that set-up already happened.
  virtual void Initialize(const Configuration& configuration) = 0;
  virtual void SetDebugLogging(bool on) = 0;
  virtual GameServicesClient* Activate() = 0;
  virtual bool activated() const = 0;

  // Signs the local user in; done runs later with the outcome.
  virtual void Authenticate(SignInDone done) = 0;
  virtual bool IsAuthenticated() const = 0;
  // False while the saved games cannot be reached (a cloud file that cannot be used);
  // the next sign-in tries again.
  virtual bool SavedGamesAvailable() const { return true; }

  // Opens a saved game by name. When two copies disagree, onConflict runs (zero or more
  // times) before done, and the open finishes only once its resolver has chosen a copy.
  virtual void OpenWithManualConflictResolution(const std::string& name, DataSource source, bool prefetchData,
                                                ConflictCallback onConflict, OpenDone done) = 0;
  virtual void ReadBinaryData(const SavedGame& game, ReadDone done) = 0;
  // Writes bytes as the next version of game. A commit based on an older version than the
  // stored one is not written over it: it is kept as this device's unmerged copy, the
  // commit reports a failure, and the next open reports the conflict.
  virtual void CommitUpdate(const SavedGame& game, const MetadataChange& change, Bytes bytes, WriteDone done) = 0;

  // Reports; done (may be empty) gets whether the service took them.
  virtual void ReportProgress(const std::string& achievementId, double percent, ReportDone done) = 0;
  virtual void IncrementAchievement(const std::string& achievementId, std::int32_t steps, ReportDone done) = 0;
  virtual void ReportScore(std::int64_t score, const std::string& leaderboardId, ReportDone done) = 0;

  // The client's own screens: shown over the game until CloseScreen.
  virtual void ShowAchievementsUI() = 0;
  virtual void ShowLeaderboardUI() = 0;
  // The screen being shown, or nullopt.
  virtual std::optional<ServicesScreen> Screen() const = 0;
  virtual void CloseScreen() = 0;

  // Runs the queued completions, in the order their calls were made; main thread only.
  virtual void DispatchCompletions() = 0;
  // Whether completions are still to come for the calls made so far.
  virtual bool HasPendingCompletions() const = 0;
  // The app is leaving (quit, background): every call from now until FinishPending waits
  // at most budget in all, the save made on the way out among them.
  virtual void BeginLeaving(std::chrono::milliseconds /*budget*/) {}
  // Runs completions, and those of the calls they make in turn, until none is to come or
  // budget has passed (counted from BeginLeaving when that came first): for the quit and
  // the background, after which no frame may run for a long while. A cloud that does not
  // answer costs the wait and no more.
  virtual void FinishPending(std::chrono::milliseconds budget);

  // What the client holds for the player: the stored copy of a saved game (nullopt when
  // never written), the achievements it knows and the best score on a leaderboard.
  virtual std::optional<Bytes> StoredCopy(const std::string& name) const = 0;
  virtual std::vector<ServicesAchievementState> AchievementStates() const = 0;
  virtual std::optional<std::int64_t> BestScore(const std::string& leaderboardId) const = 0;
};

}  // namespace qm
