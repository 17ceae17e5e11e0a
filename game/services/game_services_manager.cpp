#include "game/services/game_services_manager.hpp"

#include <algorithm>

#include "game/core/game_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "engine/console.hpp"
#include "game/services/debug_manager.hpp"
#include "game/ui/ui_manager.hpp"

namespace qm {
namespace {

// The record of a conflicting copy for the rule: a copy that cannot be read counts as a
// blank record, so any readable copy with progress beats it.
Data RecordOf(GameServicesManager& manager, const Bytes& bytes) {
  std::string why;
  if (auto record = manager.DecodeCloudCopy(bytes, &why)) return std::move(*record);
  manager.scene().console().Warning("cloud conflict: a copy is not a save record (" + why + ")");
  return Data{};
}

}  // namespace

void GameServicesManager::Init() {
  ids = GameServicesIds::FromSettings(scene().settings());
  DebugManager::instance()->addLog("Start login");
  GameServicesClient* app = scene().gameServices();
  if (!app) {
    // An app without a client plays offline; there is nothing to sign in to.
    platform = nullptr;
    return;
  }
  if (!app->activated()) {
    GameServicesClient::Configuration configuration;
    configuration.savedGames = true;
    app->Initialize(configuration);
    app->SetDebugLogging(true);
    platform = app->Activate();
  } else {
    platform = app;
  }
  DebugManager::instance()->addLog("init login");
  Authenticate();
}

void GameServicesManager::Authenticate() {
  if (!client()) return;
  const std::uint32_t resets = resets_;
  client()->Authenticate([resets](bool success) {
    GameServicesManager* self = instance();
    if (!self) return;
    Console& console = self->scene().console();
    if (success) {
      console.Log("Logged +");
      DebugManager::instance()->addLog("Logged +");
      // A reset made while the sign-in was in flight is the progress: it is written (when
      // it could not be yet), and the copy from before it is not read back.
      if (std::exchange(self->resetOwed_, false))
        self->OverwriteCloudData();
      else if (resets == self->resets_)
        self->LoadCloudDate();
    } else {
      console.Log("Logged -");
      UIManager::instance()->ShowPanelError("Can't logged");
      DebugManager::instance()->addLog("Logged -");
    }
  });
}

void GameServicesManager::LoadCloudDate() {
  if (!client() || !client()->IsAuthenticated()) return;
  isSaving = false;
  OpenSavedGame(true);
}

void GameServicesManager::SaveCloudData() {
  if (!client() || !client()->IsAuthenticated()) return;
  isSaving = true;
  OpenSavedGame(false);
}

void GameServicesManager::SaveCloudDataAfterReads() {
  if (readsInFlight_ > 0) {
    writeOwed_ = true;
    return;
  }
  SaveCloudData();
}

void GameServicesManager::OverwriteCloudData() {
  ++resets_;
  writeOwed_ = false;
  if (!client()) return;
  if (!client()->IsAuthenticated()) {
    resetOwed_ = true;
    return;
  }
  isSaving = true;
  OpenSavedGame(false, false);
}

void GameServicesManager::ReadEnded() {
  if (readsInFlight_ > 0) --readsInFlight_;
  if (readsInFlight_ == 0 && std::exchange(writeOwed_, false)) SaveCloudData();
}

void GameServicesManager::OpenSavedGame(bool asRead, bool mayTake) {
  if (asRead) ++readsInFlight_;
  const std::uint32_t resets = resets_;
  // Counted by the manager that asked: a scene loaded since starts its own count.
  const GameServicesManager* asker = this;
  // The copy a conflict of this open settled on, for its completion.
  auto settled = std::make_shared<std::optional<Data>>();
  client()->OpenWithManualConflictResolution(
      std::string(SaveLoadManager::SAVE_NAME), DataSource::ReadCacheOrNetwork, true,
      [settled](std::shared_ptr<ConflictResolver> resolver, const SavedGame& original,
                const std::optional<Bytes>& originalData, const SavedGame& unmerged,
                const std::optional<Bytes>& unmergedData) {
        GameServicesManager* self = instance();
        if (!self) return;
        self->chosenCopy.reset();
        self->ResolveConflict(resolver, original, originalData, unmerged, unmergedData);
        *settled = std::exchange(self->chosenCopy, std::nullopt);
      },
      [settled, asRead, mayTake, resets, asker](ServicesStatus status, const SavedGame& game) {
        GameServicesManager* self = instance();
        if (!self) return;
        self->openMayTake_ = mayTake && resets == self->resets_;
        if (self->openMayTake_) self->chosenCopy = std::move(*settled);
        // A reset's own open writes whatever was asked since: the flag that steers the
        // other opens would turn it into a read of the progress it wiped.
        if (!mayTake && status == ServicesStatus::Success)
          self->SaveGame(game);
        else
          self->OnSavedGameOpened(status, game);
        self->chosenCopy.reset();
        self->openMayTake_ = true;
        if (asRead && self == asker) self->ReadEnded();
      });
}

void GameServicesManager::ResolveConflict(const std::shared_ptr<ConflictResolver>& resolver, const SavedGame& original,
                                          const std::optional<Bytes>& originalData, const SavedGame& unmerged,
                                          const std::optional<Bytes>& unmergedData) {
  if (!resolver) return;
  if (!originalData) {
    resolver->ChooseSavedGame(unmerged);
    return;
  }
  if (!unmergedData) {
    resolver->ChooseSavedGame(original);
    return;
  }
  Data a = RecordOf(*this, *originalData);
  Data b = RecordOf(*this, *unmergedData);
  // Equal levels favour the copy with fewer coins: coins only grow between spends, so the
  // smaller balance is the one that has seen the latest spending.
  const bool takeOriginal = a.currentLevel != b.currentLevel ? a.currentLevel > b.currentLevel : a.coins < b.coins;
  chosenCopy = takeOriginal ? std::move(a) : std::move(b);
  resolver->ChooseSavedGame(takeOriginal ? original : unmerged);
}

void GameServicesManager::OnSavedGameOpened(ServicesStatus status, const SavedGame& game) {
  if (status != ServicesStatus::Success) return;
  if (!isSaving) {
    // A read asked before a reset would only bring back what the reset wiped.
    if (openMayTake_) LoadGame(game);
    return;
  }
  // A write whose open settled a conflict on a copy further ahead than this device (the
  // other device's progress) takes that copy as a read would, and writes nothing: the
  // lower local record committed over it would set the cloud back.
  if (chosenCopy && TakeIfAhead(*chosenCopy)) return;
  SaveGame(game);
}

void GameServicesManager::LoadGame(const SavedGame& game) {
  DebugManager::instance()->addLog("LoadGame cloud");
  ++readsInFlight_;
  const std::uint32_t resets = resets_;
  const GameServicesManager* asker = this;
  client()->ReadBinaryData(game, [resets, asker](ServicesStatus status, const Bytes& data) {
    GameServicesManager* self = instance();
    if (!self) return;
    // A reset made while the read was in flight keeps its wiped record.
    if (resets == self->resets_) self->OnSavedGameDataRead(status, data);
    if (self == asker) self->ReadEnded();
  });
}

std::optional<Data> GameServicesManager::DecodeCloudCopy(const Bytes& bytes, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<Data> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (bytes.size() > kMaxCloudBytes)
    return fail(std::to_string(bytes.size()) + " bytes, more than " + std::to_string(kMaxCloudBytes));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == 0 || bytes[i] > 0x7f) return fail("byte " + std::to_string(i) + " is not ASCII text");
  std::string notes;
  auto record = SaveLoadManager::instance()->TryGetData(std::string(bytes.begin(), bytes.end()), &notes);
  // A local load keeps what it can of a damaged record, as it is all there is; a cloud
  // copy with a value of the wrong kind is not taken over the local progress at all.
  if (!notes.empty()) return fail(notes);
  return record;
}

bool GameServicesManager::TakeIfAhead(const Data& record) {
  GameManager& game = *GameManager::instance();
  if (game.currentLevel >= record.currentLevel) return false;
  SaveLoadManager& saves = *SaveLoadManager::instance();
  saves.SetData(record);
  // The same corrections a local load makes, so a copy from elsewhere cannot leave a
  // negative wallet or a missing head behind.
  if (game.coins < 0) game.coins = 0;
  saves.CheckData();
  DebugManager::instance()->addLog("LoadGame cloud Success " + std::to_string(game.currentLevel));
  return true;
}

void GameServicesManager::OnSavedGameDataRead(ServicesStatus status, const Bytes& savedData) {
  if (status != ServicesStatus::Success) return;
  DebugManager::instance()->addLog("LoadGame cloud Success");
  if (savedData.empty()) return;
  std::string why;
  const std::optional<Data> record = DecodeCloudCopy(savedData, &why);
  if (!record) {
    // Dropped like a failed read: the local progress stays the only copy in use.
    scene().console().Warning("LoadGame cloud: the cloud copy is not a save record (" + why + "); ignored");
    return;
  }
  TakeIfAhead(*record);
}

void GameServicesManager::SaveGame(const SavedGame& game) {
  const std::string text = SaveLoadManager::instance()->GetDataString();
  client()->CommitUpdate(game, GameServicesClient::MetadataChange{}, Bytes(text.begin(), text.end()),
                         [](ServicesStatus status, const SavedGame& written) {
                           if (GameServicesManager* self = instance()) self->OnSavedGameDataWritten(status, written);
                         });
}

void GameServicesManager::OnSavedGameDataWritten(ServicesStatus status, const SavedGame&) {
  if (status == ServicesStatus::Success) DebugManager::instance()->addLog("SaveGame cloud Success");
}

void GameServicesManager::UnlockArchievents() {
  if (!client()) return;
  const std::int32_t level = GameManager::instance()->currentLevel;
  for (const auto& [threshold, id] : ids.LevelAchievements())
    if (level >= threshold) {
      const auto toast = ToastOnceUnlocked(id);
      client()->ReportProgress(id, 100.0, [toast](bool) { toast(); });
      toast();
    }
}

// A check to run right after reporting and again when the report completes: a local
// client knows at once, a server only when its answer comes, frames later. Whichever
// first sees the achievement newly unlocked toasts it, once.
std::function<void()> GameServicesManager::ToastOnceUnlocked(const std::string& id) {
  const bool had = Unlocked(id);
  auto toasted = std::make_shared<bool>(had);
  return [id, toasted] {
    GameServicesManager* self = instance();
    if (*toasted || !self || !self->client() || !self->Unlocked(id)) return;
    *toasted = true;
    self->Toast(id);
  };
}

bool GameServicesManager::Unlocked(const std::string& id) const {
  for (const ServicesAchievementState& s : client()->AchievementStates())
    if (s.id == id) return s.unlocked;
  return false;
}

// A short toast at the top for each achievement as it unlocks; several at once take turns.
void GameServicesManager::Toast(const std::string& id) {
  constexpr double kToastSeconds = 2.2;
  Scene& s = scene();
  double free = s.time();
  for (const Effect& e : s.effects().running())
    if (e.name == "toast") free = std::max(free, e.start + e.duration);
  Effect toast("toast", kToastSeconds);
  toast.delay = free - s.time();
  toast.text = id;
  for (const AchievementDefinition& d : ids.ConsoleDefinitions())
    if (d.id == id) toast.text = d.title;
  s.effects().Add(s.time(), std::move(toast));
}

void GameServicesManager::UpdateLeaderboard() {
  if (!client()) return;
  client()->ReportScore(static_cast<std::int64_t>(GameManager::instance()->currentLevel), ids.leaderboard_player_level,
                        [](bool) {});
}

void GameServicesManager::IncrementTapHint() {
  if (!client()) return;
  for (const auto& [id, steps] : ids.HintAchievements()) {
    const auto toast = ToastOnceUnlocked(id);
    client()->IncrementAchievement(id, 1, [toast](bool) { toast(); });
    toast();
  }
}

void GameServicesManager::OpenLeaderboard() {
  if (!client()) return;
  if (!client()->IsAuthenticated()) Authenticate();
  client()->ShowLeaderboardUI();
}

void GameServicesManager::OpenAchievementsPanel() {
  if (!client()) return;
  if (!client()->IsAuthenticated()) Authenticate();
  client()->ShowAchievementsUI();
  // The screen's level achievements show how many levels are won on the way to theirs;
  // the client keeps no count of levels, so the game hands it to the painter.
  // Held, not running: it moves nothing, so the window may rest while the card is up.
  Effect progress("cardProgress", 0.001);
  progress.hold = true;
  progress.from = GameManager::instance()->currentLevel - 1;
  scene().StartEffect(std::move(progress));
}

void GameServicesManager::Update() {
  if (client()) client()->DispatchCompletions();
}

void GameServicesManager::BeginLeaving() {
  if (client()) client()->BeginLeaving(kFinishBudget);
}

void GameServicesManager::FinishCloudCalls() {
  if (client()) client()->FinishPending(kFinishBudget);
}

void GameServicesManager::OnApplicationPause(bool paused) {
  if (paused) return;
  DebugManager::instance()->addLog(kPauseText);
  const bool signedIn = client() && client()->IsAuthenticated();
  DebugManager::instance()->addLog(std::string("GPS authenticated") + (signedIn ? "True" : "False"));
  // Coming back is a sign-in occasion for saved games that could not be reached: the
  // client tries them again, and a sign-in that works reads the cloud as usual.
  if (client() && !client()->SavedGamesAvailable()) Authenticate();
}

}  // namespace qm
