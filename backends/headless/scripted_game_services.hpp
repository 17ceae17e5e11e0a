#pragma once
// The game-services client of the scenario runner. Every call the game makes becomes a
// transcript line `services: CALL ARGS`, and every completion a line `services: CALL ->
// RESULT` when it reaches the game. What the calls report is steered by the script
// (docs/scenarios.md): the sign-in's outcome, the stored cloud copy, a conflict for the next
// open, the status of the next open, read or write, and holding completions back so that
// several can be in progress together.
//
// Completions are queued and reach the game inside DispatchCompletions (once a frame), in
// the order their calls were made, exactly as the desktop client delivers them.
//
// With a backend (the desktop client on a real cloud file, for `--cloud FILE` or a run's
// data folder) the twin forwards every call to it and only decides sign-in failures and
// forced statuses itself; the cloud copy and its conflicts then come from the file.
// Without one it keeps versions the same way: a commit based on a version older than one
// another device wrote (`services cloud`) fails and is reported as a conflict by the next open.
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>

#include "engine/game_services.hpp"

namespace qm {

class ScriptedGameServices final : public GameServicesClient {
 public:
  enum class Kind { Open, Read, Write };

  explicit ScriptedGameServices(std::ostream& transcript, std::unique_ptr<GameServicesClient> backend = nullptr);
  ~ScriptedGameServices() override;

  // What the achievements are at the console: incremental ones unlock at their step count.
  void SetDefinitions(std::vector<AchievementDefinition> definitions);

  // Steering, from the `services` commands.
  void SetSignInResult(bool ok) { signInOk_ = ok; }
  void SetSignedIn(bool signedIn) { signedIn_ = signedIn; }
  // Only without a backend; false otherwise.
  bool SetCloud(std::optional<Bytes> copy);
  bool SetConflict(std::optional<Bytes> original, std::optional<Bytes> unmerged);
  void SetNextStatus(Kind kind, ServicesStatus status) { nextStatus_[kind] = status; }
  void Hold() { holding_ = true; }
  // Stops holding; the held completions go out at the next dispatch, in order.
  void Release() { holding_ = false; }
  bool hasBackend() const { return backend_ != nullptr; }

  void Initialize(const Configuration& configuration) override;
  void SetDebugLogging(bool on) override;
  GameServicesClient* Activate() override;
  bool activated() const override { return activated_; }
  void Authenticate(SignInDone done) override;
  bool IsAuthenticated() const override { return signedIn_; }
  bool SavedGamesAvailable() const override { return !backend_ || backend_->SavedGamesAvailable(); }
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
  void BeginLeaving(std::chrono::milliseconds budget) override {
    if (backend_) backend_->BeginLeaving(budget);
  }
  void FinishPending(std::chrono::milliseconds budget) override;
  std::optional<Bytes> StoredCopy(const std::string& name) const override;
  std::vector<ServicesAchievementState> AchievementStates() const override;
  std::optional<std::int64_t> BestScore(const std::string& leaderboardId) const override;

  // A copy as the transcript shows it: the text when it is short printable ASCII.
  static std::string Shown(const std::optional<Bytes>& bytes);

 private:
  class Resolver;
  void Queue(std::function<void()> completion);
  ServicesStatus TakeStatus(Kind kind);

  std::ostream& out_;
  std::unique_ptr<GameServicesClient> backend_;
  std::vector<AchievementDefinition> definitions_;
  bool activated_ = false;
  bool signInOk_ = true;
  bool signedIn_ = false;
  bool holding_ = false;
  std::optional<Bytes> cloud_;
  std::int64_t foreignVersion_ = 0;  // the last version another device wrote
  std::optional<Bytes> unmerged_;  // a commit based on an older version, for the next open
  std::int64_t version_ = 0;
  std::optional<std::pair<std::optional<Bytes>, std::optional<Bytes>>> conflict_;
  std::map<Kind, ServicesStatus> nextStatus_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, ServicesAchievementState> achievements_;
  std::map<std::string, std::int64_t> best_;
  std::optional<ServicesScreen::Kind> screen_;
};

}  // namespace qm
