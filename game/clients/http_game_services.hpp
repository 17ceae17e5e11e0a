#pragma once
// The game-services client for a quillmarch-services server (docs/services.md): the same
// calls as the local file client, over HTTP through a ServicesTransport, so the game's main
// thread never waits on the network. The desktop's transport is libcurl on a worker thread
// (curl_services_transport.cpp), the web page's the browser's fetch. Completions are queued
// and handed over in DispatchCompletions, as the interface asks.
//
// The device's token is kept in the data folder, one file per server
// (`services-device-HASH.json`, readable by the player alone), so that playing on another
// server costs the device nothing on the first; the first sign-in on a server with no token
// for it makes a new anonymous account there.
// `quillmarch account` links a second device to it with a one-time code.
//
// Offline: a request that finds no server, or a server that asks to wait (429, 503), is
// tried again with back-off for a few seconds (by the transport), then completes with
// Timeout; the game keeps its local record and writes it again at its next save.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_services.hpp"
#include "engine/services_transport.hpp"

namespace qm {

class HttpGameServices final : public GameServicesClient {
 public:
  // The one device file of earlier versions, whichever server it was for.
  static constexpr std::string_view kOldDeviceFile = "services-device.json";
  // The device file for a server: services-device-HASH.json, HASH the FNV-1a hash of the
  // address (trailing slashes left out), the same in every build and on the page.
  static std::string DeviceFileName(const std::string& url);
  // The device file for a server in a data folder. The old single file becomes the file of
  // the server it names (of this one when it names none), so no account is lost.
  static std::filesystem::path DeviceFileIn(const std::filesystem::path& dataDir, const std::string& url);

  struct Options {
    std::string url;                       // the server, e.g. https://services.example.org
    std::filesystem::path deviceFile;      // where the token is kept; empty: this run only
    std::string accountName = "Player";    // the name a new account gets
    std::vector<AchievementDefinition> achievements;
    std::string leaderboardId;
    // The progress a saved game holds (its level): the server never takes a copy below
    // the stored one, so every write names it.
    std::function<std::int64_t(const Bytes&)> levelOf;
    // Dispatching waits (bounded) for the requests in flight first: for the scenario
    // runner, whose frames do not wait for the network as a player's do.
    bool settleBeforeDispatch = false;
    // A one-time code (`quillmarch account` shows one): the first sign-in joins that
    // account, and this device's own account, if it had one, is left.
    std::string joinCode;
    // Called after the device file was written (the page copies its storage then).
    std::function<void()> deviceSaved;
    // Each new reason a call failed, in the dispatch that heard of it (the game says it on
    // its console): the answers come frames after the calls, so a failure is said as it comes.
    std::function<void(const std::string&)> failed;
  };

  // The desktop's: libcurl on a worker thread (defined with it, so the page links none).
  explicit HttpGameServices(Options options);
  HttpGameServices(Options options, std::unique_ptr<ServicesTransport> transport);
  ~HttpGameServices() override;  // the desktop's transport gives the writes in flight 1 s

  void Initialize(const Configuration& configuration) override;
  void SetDebugLogging(bool on) override;
  GameServicesClient* Activate() override;
  bool activated() const override;
  void Authenticate(SignInDone done) override;
  bool IsAuthenticated() const override;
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
  std::optional<Bytes> StoredCopy(const std::string& name) const override;
  std::vector<ServicesAchievementState> AchievementStates() const override;
  std::optional<std::int64_t> BestScore(const std::string& leaderboardId) const override;

  // Why the last request failed; empty when fine.
  std::string lastError() const;

  // The account commands (`quillmarch account`), made at once on the calling thread.
  struct Device {
    std::int64_t account = 0;
    std::string name;
    std::string token;
  };
  // The device kept in file for this server, made (a new account) when there is none.
  static std::optional<Device> EnsureDevice(const std::string& url, const std::filesystem::path& file,
                                            const std::string& name, std::string* why);
  // A fresh one-time code for a second device to join this device's account.
  static std::optional<std::string> NewLinkCode(const std::string& url, const Device& device, std::string* why);
  // Joins the account a code was made for; the device file then holds the new token.
  static std::optional<Device> Join(const std::string& url, const std::string& code, const std::filesystem::path& file,
                                    std::string* why);

  // The device file: the one for this server (another server's token is not used there),
  // and written aside and renamed over, readable by the player alone.
  static std::optional<Device> LoadDevice(const std::filesystem::path& file, const std::string& url);
  static bool SaveDevice(const std::filesystem::path& file, const std::string& url, const Device& device,
                         std::string* why);
  // The device an account or join answer names, when its token is well formed.
  static std::optional<Device> DeviceFrom(const std::string& replyBody);
  static std::string Trimmed(std::string url);

 private:
  struct Impl;
  class Resolver;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
