#pragma once
// GameServicesManager signs the player in to the game-services client, keeps a copy of the
// progress record in the player's cloud saved game (read after every sign-in, written after
// every local save while signed in, conflicts settled by a fixed rule), reports the level
// and hint achievements and the level leaderboard, and opens the client's own screens.
//
// The client belongs to the app and outlives scene loads; its completions arrive on the
// main thread when this manager drains them each frame, and they look the manager up
// again when they run, since the scene that asked may have been reloaded meanwhile.
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "game/core/singleton.hpp"
#include "game/persistence/data.hpp"
#include "engine/game_services.hpp"
#include "game/services/game_services_ids.hpp"

namespace qm {

class GameServicesManager final : public Singleton<GameServicesManager> {
 public:
  // The app's client, set up once for the app: a later Init after a scene load finds it
  // set up (the client itself remembers that, as it outlives every scene). Held per
  // manager rather than process-wide, so that two scenes in one process each talk to
  // their own app's client and neither is left holding the other's after it is gone.
  GameServicesClient* platform = nullptr;
  // Whether the opens in progress are for writing; read when each completes.
  bool isSaving = false;
  GameServicesIds ids;

  // A record is a few hundred bytes even with every cosmetic owned; a cloud copy far
  // beyond that is not one of ours and is not parsed.
  static constexpr std::size_t kMaxCloudBytes = 64 * 1024;
  // How long the quit or the background waits for the cloud calls in flight.
  static constexpr std::chrono::milliseconds kFinishBudget{1000};
  // The occasion named in the first return-from-background debug line.
  static constexpr const char* kPauseText = "GPS pause False";

  // Reads the identifiers from the settings, sets the app's client up once and signs in.
  void Init();
  // Signs in; a sign-in that works reads the cloud copy, one that fails says "Can't
  // logged" on the error panel.
  void Authenticate();
  // Opens the cloud saved game for reading. "Date" for "Data" is the game's given name,
  // kept as every caller and the docs know it by it. Nothing while signed out.
  void LoadCloudDate();
  // Opens it for writing the current record. Nothing while signed out.
  void SaveCloudData();
  // The same for a change made in the middle of a level, which the copy can wait for:
  // while a read is in flight its open would be turned into a write (the flag is read at
  // completion) and the copy that read was to bring in would never be looked at, so the
  // write waits until the reads in flight have ended.
  void SaveCloudDataAfterReads();
  // For a reset: the record written now is the player's progress wherever the cloud is,
  // so nothing the opens and reads asked for before it (the start-up read, say), nor a
  // conflict of its own write, brings the older progress back.
  void OverwriteCloudData();
  // The conflict rule: the higher level wins, at equal levels the fewer coins; a copy
  // with no data loses.
  void ResolveConflict(const std::shared_ptr<ConflictResolver>& resolver, const SavedGame& original,
                       const std::optional<Bytes>& originalData, const SavedGame& unmerged,
                       const std::optional<Bytes>& unmergedData);
  // An open's completion: reads or writes by isSaving as it stands now, so the latest of
  // LoadCloudDate and SaveCloudData decides for every open in flight. Failures are
  // dropped without a word.
  void OnSavedGameOpened(ServicesStatus status, const SavedGame& game);
  void LoadGame(const SavedGame& game);
  void SaveGame(const SavedGame& game);
  // A copy read that is further ahead than the game replaces its progress; one that is
  // not a record is ignored.
  void OnSavedGameDataRead(ServicesStatus status, const Bytes& savedData);
  void OnSavedGameDataWritten(ServicesStatus status, const SavedGame& game);

  // Reports every level achievement the level just won has reached, toasting those that
  // unlock now. The misspelt name is the game's given one and stays.
  void UnlockArchievents();
  // Reports the level just won as the leaderboard score.
  void UpdateLeaderboard();
  // One step on each hint achievement, for a hint that revealed something.
  void IncrementTapHint();
  // Open the client's screen, signing in first when signed out.
  void OpenLeaderboard();
  void OpenAchievementsPanel();

  // The quit and the background: the calls in flight (the save just made among them) are
  // finished now, since no frame may run after; a cloud that does not answer within
  // kFinishBudget is given up on.
  void FinishCloudCalls();
  // Before the save made on leaving: its cloud calls count against the same budget.
  void BeginLeaving();

  // Hands completions to the game on the main thread, once a frame.
  void Update() override;
  // The return from the background signs in again where saved games could not be reached.
  void OnApplicationPause(bool paused) override;

  // A cloud copy as a record: nullopt (the reason in *why) for bytes that are too many,
  // not ASCII or not a record.
  std::optional<Data> DecodeCloudCopy(const Bytes& bytes, std::string* why);

 private:
  GameServicesClient* client() const { return platform; }
  // The read path's step: a record further ahead than the game replaces its progress.
  bool TakeIfAhead(const Data& record);
  // The copy the conflict rule chose, while the open it settled completes.
  std::optional<Data> chosenCopy;
  // Resets made so far: an open or a read asked before the latest one takes no copy.
  std::uint32_t resets_ = 0;
  // Whether the open completing now may replace the local progress.
  bool openMayTake_ = true;
  // Reads asked and not ended (their open or their read still to complete), and whether a
  // write waits for them.
  int readsInFlight_ = 0;
  bool writeOwed_ = false;
  // A reset made before the sign-in went through: the sign-in writes instead of reading.
  bool resetOwed_ = false;
  void ReadEnded();
  void OpenSavedGame(bool asRead, bool mayTake = true);
  bool Unlocked(const std::string& id) const;
  void Toast(const std::string& id);
  std::function<void()> ToastOnceUnlocked(const std::string& id);
};

}  // namespace qm
