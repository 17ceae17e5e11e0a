/*
 * Stands in for a game services client in scripted runs: it writes the game's calls to a
 * transcript and answers them from memory or through a backend. With a backend most calls are
 * relayed to it; without one, a single stored save, achievement states and best scores kept here
 * supply the answers. Sign-in and saved-game results go into one queue, and DispatchCompletions
 * runs it, so their callbacks come after the call that asked for them. A status scripted for an
 * open, read or write is taken before the backend or the stored save is touched. Version numbers
 * decide whether a write is accepted or kept back to surface as a conflict at a later open.
 */
#include "backends/headless/scripted_game_services.hpp"

#include <nlohmann/json.hpp>
#include <ostream>

namespace qm {
namespace {

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

const char* SourceName(DataSource source) {
  return source == DataSource::ReadCacheOrNetwork ? "ReadCacheOrNetwork" : "ReadNetworkOnly";
}

// A handle named save at version 3 prints as "save v3", or "save v3 original" when it stands for
// one side of a conflict.
std::string HandleText(const SavedGame& game) {
  return game.name + " v" + std::to_string(game.version) + (game.copy.empty() ? "" : " " + game.copy);
}

}  // namespace

// Passes the game's choice on, printing it; with a backend, to the backend's resolver.
class ScriptedGameServices::Resolver final : public ConflictResolver {
 public:
  Resolver(ScriptedGameServices& owner, std::function<void(const SavedGame&)> choose)
      : owner_(owner), choose_(std::move(choose)) {}
  void ChooseSavedGame(const SavedGame& chosen) override {
    owner_.out_ << "services: ChooseSavedGame " << HandleText(chosen) << '\n';
    // The callback is moved out before it runs, so a second choice on the same resolver is still
    // printed but has no further effect, even if it is made from inside the first.
    if (choose_) std::exchange(choose_, nullptr)(chosen);
  }

 private:
  // A reference, not ownership: the client must outlive every use of a resolver the game has kept.
  ScriptedGameServices& owner_;
  std::function<void(const SavedGame&)> choose_;  // once
};

ScriptedGameServices::ScriptedGameServices(std::ostream& transcript, std::unique_ptr<GameServicesClient> backend)
    : out_(transcript), backend_(std::move(backend)) {}

ScriptedGameServices::~ScriptedGameServices() = default;

// Replaces the whole list. States already recorded are not re-evaluated; a new step total takes
// effect at the next increment of that achievement.
void ScriptedGameServices::SetDefinitions(std::vector<AchievementDefinition> definitions) {
  definitions_ = std::move(definitions);
}

// Refused with a backend, which holds its own copy. Otherwise each new copy raises the version,
// and nullopt empties the store and returns it to 0. With version 2 stored, new bytes make both
// version_ and foreignVersion_ 3, so a write through a handle opened at 2 is now out of date.
bool ScriptedGameServices::SetCloud(std::optional<Bytes> copy) {
  if (backend_) return false;
  cloud_ = std::move(copy);
  version_ = cloud_ ? version_ + 1 : 0;
  foreignVersion_ = version_;  // as if another device had written it
  return true;
}

// The pair waits for the next open that has no forced status, replacing a pair not yet used. The
// stored copy stays as it is until the game chooses.
bool ScriptedGameServices::SetConflict(std::optional<Bytes> original, std::optional<Bytes> unmerged) {
  if (backend_) return false;
  conflict_.emplace(std::move(original), std::move(unmerged));
  return true;
}

// Keeps a copy to one readable transcript item. An absent copy gives "none" and one without bytes
// "(empty)"; up to 400 printable ASCII bytes appear as they are, and anything longer only as its
// size, such as "401 bytes". Short copies with other bytes become an escaped JSON string in pure
// ASCII, so a line feed inside cannot split the line.
std::string ScriptedGameServices::Shown(const std::optional<Bytes>& bytes) {
  if (!bytes) return "none";
  if (bytes->empty()) return "(empty)";
  constexpr size_t kLongest = 400;
  bool plain = bytes->size() <= kLongest;
  for (std::uint8_t b : *bytes) plain = plain && b >= 0x20 && b < 0x7f;
  if (plain) return std::string(bytes->begin(), bytes->end());
  if (bytes->size() > kLongest) return std::to_string(bytes->size()) + " bytes";
  return nlohmann::json(std::string(bytes->begin(), bytes->end()))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void ScriptedGameServices::Queue(std::function<void()> completion) { queue_.push_back(std::move(completion)); }

// A scripted status serves one call: it is erased as it is read, and the next call of that kind
// gets Success again.
ServicesStatus ScriptedGameServices::TakeStatus(Kind kind) {
  const auto it = nextStatus_.find(kind);
  if (it == nextStatus_.end()) return ServicesStatus::Success;
  const ServicesStatus status = it->second;
  nextStatus_.erase(it);
  return status;
}

void ScriptedGameServices::Initialize(const Configuration& configuration) {
  out_ << "services: Initialize savedGames=" << TrueFalse(configuration.savedGames) << '\n';
  if (backend_) backend_->Initialize(configuration);
}

void ScriptedGameServices::SetDebugLogging(bool on) {
  out_ << "services: SetDebugLogging " << TrueFalse(on) << '\n';
  if (backend_) backend_->SetDebugLogging(on);
}

// Returns this object and not the backend's result, so that the calls the game makes on the
// returned client still pass through the transcript.
GameServicesClient* ScriptedGameServices::Activate() {
  out_ << "services: Activate\n";
  if (backend_) backend_->Activate();
  activated_ = true;
  return this;
}

void ScriptedGameServices::Authenticate(SignInDone done) {
  out_ << "services: Authenticate\n";
  // Used as the backend's callback or called directly below. Either way the result is queued, so
  // done does not run inside Authenticate.
  auto finish = [this, done = std::move(done)](bool ok) {
    Queue([this, ok, done] {
      out_ << "services: Authenticate -> " << TrueFalse(ok) << '\n';
      if (ok) signedIn_ = true;
      if (done) done(ok);
    });
  };
  // A sign-in scripted to fail does not reach the backend at all.
  if (backend_ && signInOk_)
    backend_->Authenticate(std::move(finish));
  else
    finish(signInOk_);
}

void ScriptedGameServices::OpenWithManualConflictResolution(const std::string& name, DataSource source,
                                                            bool prefetchData, ConflictCallback onConflict,
                                                            OpenDone done) {
  out_ << "services: OpenWithManualConflictResolution " << name << ' ' << SourceName(source) << ' '
       << TrueFalse(prefetchData) << '\n';
  // Every completed open passes through here, whatever its path. The status and handle are held by
  // value because the result line is written at dispatch, after the caller's arguments may be
  // gone.
  auto deliverOpen = [this](OpenDone done, ServicesStatus status, SavedGame game) {
    Queue([this, done = std::move(done), status, game] {
      out_ << "services: OpenWithManualConflictResolution -> " << ServicesStatusName(status) << ' '
           << HandleText(game) << '\n';
      if (done) done(status, game);
    });
  };
  // Taken before anything else, so a forced failure leaves a waiting conflict in place for the
  // following open.
  const ServicesStatus forced = TakeStatus(Kind::Open);
  if (forced != ServicesStatus::Success) {
    deliverOpen(std::move(done), forced, SavedGame{name, 0, ""});
    return;
  }
  if (backend_) {
    backend_->OpenWithManualConflictResolution(
        name, source, prefetchData,
        [this, onConflict](std::shared_ptr<ConflictResolver> resolver, const SavedGame& original,
                           const std::optional<Bytes>& originalData, const SavedGame& unmerged,
                           const std::optional<Bytes>& unmergedData) {
          // Captures by value: the handles and bytes arrive as references that need not outlive
          // the backend's callback, while this runs at a later dispatch.
          Queue([=, this] {
            out_ << "services: conflict original=" << Shown(originalData) << " unmerged=" << Shown(unmergedData)
                 << '\n';
            // Wraps the backend's resolver so that the game's choice is printed before it is
            // passed on.
            auto mine = std::make_shared<Resolver>(*this, [resolver](const SavedGame& g) { resolver->ChooseSavedGame(g); });
            if (onConflict) onConflict(mine, original, originalData, unmerged, unmergedData);
          });
        },
        [deliverOpen, done](ServicesStatus status, const SavedGame& game) { deliverOpen(done, status, game); });
    return;
  }
  if (!conflict_ && unmerged_) {
    // A write of this run that was based on an older version, as the desktop client keeps it.
    conflict_.emplace(cloud_, std::move(unmerged_));
    // Moving from an optional leaves it engaged, so without this reset the next open would report
    // a conflict again. The same holds for conflict_ below.
    unmerged_.reset();
  }
  if (conflict_) {
    auto copies = std::move(*conflict_);
    conflict_.reset();
    // The open does not complete here. Its completion is queued only when the game chooses a copy,
    // so it arrives in a later dispatch than the conflict.
    Queue([this, name, copies, onConflict, done, deliverOpen] {
      out_ << "services: conflict original=" << Shown(copies.first) << " unmerged=" << Shown(copies.second) << '\n';
      const SavedGame original{name, version_, "original"}, unmerged{name, version_, "unmerged"};
      auto resolver = std::make_shared<Resolver>(*this, [this, copies, name, done, deliverOpen](const SavedGame& chosen) {
        // The chosen copy becomes the stored one; the open then completes on it.
        cloud_ = chosen.copy == "original" ? copies.first : copies.second;
        // The choice counts as a new write: resolving at version 3 stores version 4, and the open
        // hands out a handle at 4. Choosing a side that has no copy empties the store and gives 0.
        version_ = cloud_ ? version_ + 1 : 0;
        deliverOpen(done, ServicesStatus::Success, SavedGame{name, version_, ""});
      });
      if (onConflict) onConflict(resolver, original, copies.first, unmerged, copies.second);
    });
    return;
  }
  deliverOpen(std::move(done), ServicesStatus::Success, SavedGame{name, version_, ""});
}

void ScriptedGameServices::ReadBinaryData(const SavedGame& game, ReadDone done) {
  out_ << "services: ReadBinaryData " << HandleText(game) << '\n';
  auto deliver = [this](ReadDone done, ServicesStatus status, Bytes bytes) {
    Queue([this, done = std::move(done), status, bytes = std::move(bytes)] {
      out_ << "services: ReadBinaryData -> " << ServicesStatusName(status) << ' ' << Shown(bytes) << '\n';
      if (done) done(status, bytes);
    });
  };
  const ServicesStatus forced = TakeStatus(Kind::Read);
  if (forced != ServicesStatus::Success) return deliver(std::move(done), forced, {});
  if (backend_) {
    backend_->ReadBinaryData(game, [deliver, done](ServicesStatus status, const Bytes& bytes) { deliver(done, status, bytes); });
    return;
  }
  // An empty store reads as zero bytes with Success. The handle's name and version play no part,
  // as there is one stored copy.
  deliver(std::move(done), ServicesStatus::Success, cloud_.value_or(Bytes{}));
}

void ScriptedGameServices::CommitUpdate(const SavedGame& game, const MetadataChange& change, Bytes bytes,
                                        WriteDone done) {
  out_ << "services: CommitUpdate " << HandleText(game) << ' ' << Shown(bytes) << '\n';
  auto deliver = [this](WriteDone done, ServicesStatus status, SavedGame written) {
    Queue([this, done = std::move(done), status, written] {
      out_ << "services: CommitUpdate -> " << ServicesStatusName(status) << ' ' << HandleText(written) << '\n';
      if (done) done(status, written);
    });
  };
  const ServicesStatus forced = TakeStatus(Kind::Write);
  // The forced failure drops the bytes and returns the handle unchanged; the stored copy and its
  // version stay as they were.
  if (forced != ServicesStatus::Success) return deliver(std::move(done), forced, game);
  if (backend_) {
    backend_->CommitUpdate(game, change, std::move(bytes),
                           [deliver, done](ServicesStatus status, const SavedGame& written) { deliver(done, status, written); });
    return;
  }
  // Only a copy set by the script makes a handle stale, not the run's own writes. With
  // foreignVersion_ 3, a handle at 2 is refused and its bytes are kept for the next open's
  // conflict. A handle at 3 may write repeatedly, since version_ moves to 4 and 5 while
  // foreignVersion_ stays 3.
  if (foreignVersion_ > game.version) {
    unmerged_ = std::move(bytes);
    return deliver(std::move(done), ServicesStatus::InternalError, game);
  }
  cloud_ = std::move(bytes);
  ++version_;
  deliver(std::move(done), ServicesStatus::Success, SavedGame{game.name, version_, ""});
}

void ScriptedGameServices::ReportProgress(const std::string& achievementId, double percent, ReportDone done) {
  out_ << "services: ReportProgress " << achievementId << ' ' << percent << '\n';
  if (backend_) return backend_->ReportProgress(achievementId, percent, std::move(done));
  ServicesAchievementState& state = achievements_[achievementId];
  state.id = achievementId;
  // Below 100 the achievement is recorded but its percentage is not, and a later lower report does
  // not lock it again.
  if (percent >= 100) state.unlocked = true;
  if (done) Queue([done] { done(true); });
}

void ScriptedGameServices::IncrementAchievement(const std::string& achievementId, std::int32_t steps,
                                                ReportDone done) {
  out_ << "services: IncrementAchievement " << achievementId << ' ' << steps << '\n';
  if (backend_) return backend_->IncrementAchievement(achievementId, steps, std::move(done));
  ServicesAchievementState& state = achievements_[achievementId];
  state.id = achievementId;
  state.steps += steps;
  // Steps are capped at the defined total: 8 of 10 plus 5 gives 13, stored as 10 and unlocked.
  // Without a matching definition the steps add up and unlock nothing.
  for (const auto& d : definitions_)
    if (d.id == achievementId && d.totalSteps > 0 && state.steps >= d.totalSteps) {
      state.steps = d.totalSteps;
      state.unlocked = true;
    }
  if (done) Queue([done] { done(true); });
}

void ScriptedGameServices::ReportScore(std::int64_t score, const std::string& leaderboardId, ReportDone done) {
  out_ << "services: ReportScore " << score << ' ' << leaderboardId << '\n';
  if (backend_) return backend_->ReportScore(score, leaderboardId, std::move(done));
  const auto it = best_.find(leaderboardId);
  // Keeps the highest score: 200 after 300 changes nothing, yet the report still succeeds.
  if (it == best_.end() || it->second < score) best_[leaderboardId] = score;
  if (done) Queue([done] { done(true); });
}

void ScriptedGameServices::ShowAchievementsUI() {
  out_ << "services: ShowAchievementsUI\n";
  if (backend_) return backend_->ShowAchievementsUI();
  screen_ = ServicesScreen::Kind::Achievements;
}

void ScriptedGameServices::ShowLeaderboardUI() {
  out_ << "services: ShowLeaderboardUI\n";
  if (backend_) return backend_->ShowLeaderboardUI();
  screen_ = ServicesScreen::Kind::Leaderboard;
}

std::optional<ServicesScreen> ScriptedGameServices::Screen() const {
  if (backend_) return backend_->Screen();
  if (!screen_) return std::nullopt;
  if (*screen_ == ServicesScreen::Kind::Achievements)
    return AchievementsScreen(definitions_, AchievementStates(), "Player");
  std::vector<LeaderboardEntry> entries;
  // Takes the first entry of best_, so with scores on several leaderboards only that one is shown.
  if (!best_.empty()) entries.push_back({"Player", best_.begin()->second});
  return LeaderboardScreen(std::move(entries), "Player");
}

void ScriptedGameServices::CloseScreen() {
  if (backend_) return backend_->CloseScreen();
  screen_.reset();
}

// The backend goes first, so results it delivers during its dispatch enter queue_ in time for this
// same call. While holding_ is set the backend still runs, but its results pile up here until the
// hold ends.
void ScriptedGameServices::DispatchCompletions() {
  if (backend_) backend_->DispatchCompletions();
  if (holding_) return;
  // Completions queued while these run (the next step of a chain) wait for the next frame,
  // as they would behind a real service's round trip.
  std::deque<std::function<void()>> ready;
  // Swapping into a local queue lets completions add to queue_ without disturbing the loop over
  // ready.
  ready.swap(queue_);
  for (auto& completion : ready) completion();
}

bool ScriptedGameServices::HasPendingCompletions() const {
  // Held completions are a cloud that does not answer: waiting for them would only cost
  // the wait.
  return (!holding_ && !queue_.empty()) || (backend_ && backend_->HasPendingCompletions());
}

void ScriptedGameServices::FinishPending(std::chrono::milliseconds budget) {
  GameServicesClient::FinishPending(budget);
  // The backend's leaving ends with this, however soon the twin's own queue emptied.
  if (backend_) backend_->FinishPending(std::chrono::milliseconds(0));
}

// Unlike a read, this tells an absent copy (nullopt) from an empty one. Without a backend the name
// is not looked at.
std::optional<Bytes> ScriptedGameServices::StoredCopy(const std::string& name) const {
  if (backend_) return backend_->StoredCopy(name);
  return cloud_;
}

std::vector<ServicesAchievementState> ScriptedGameServices::AchievementStates() const {
  if (backend_) return backend_->AchievementStates();
  std::vector<ServicesAchievementState> out;
  for (const auto& [id, state] : achievements_) out.push_back(state);
  return out;
}

std::optional<std::int64_t> ScriptedGameServices::BestScore(const std::string& leaderboardId) const {
  if (backend_) return backend_->BestScore(leaderboardId);
  const auto it = best_.find(leaderboardId);
  if (it == best_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qm
