#pragma once
// The advertising client: what the game needs of an advertising package. Two
// implementations: the desktop one fills placements after a simulated load and plays our
// own house ads as a full-screen overlay (game/clients/local_ads.hpp); the scripted twin
// of the scenario runner writes every call to the transcript and does what the script
// says (backends/headless/scripted_ads.hpp). A phone's network package slots in behind
// the same class.
//
// Threads. Every call, and every report to the listener, happens on the main thread: a
// client whose package reports from elsewhere queues the reports and hands them over in
// Update, which the game calls once a frame. A client belongs to the app and outlives
// every scene; a listener removes itself before it goes away.
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The five states a placement can be in, as the client names them ("ready", ...).
enum class AdPlacementState { Ready, NotAvailable, Disabled, Waiting, NoFill };
std::string_view AdPlacementStateName(AdPlacementState state);
// The state of that name; nullopt for any other text.
std::optional<AdPlacementState> ParseAdPlacementState(std::string_view name);

// How a shown ad ended: with an error, closed before its end, or watched to the end.
enum class AdResult { Failed, Skipped, Finished };
std::string_view AdResultName(AdResult result);  // "failed", "skipped", "finished"
std::optional<AdResult> ParseAdResult(std::string_view name);

// The four reports of a client, in the order the game registers them.
class AdsListener {
 public:
  virtual ~AdsListener() = default;
  virtual void OnAdsReady(std::string_view placement) = 0;
  virtual void OnAdsDidError(std::string_view message) = 0;
  virtual void OnAdsDidStart(std::string_view placement) = 0;
  virtual void OnAdsDidFinish(std::string_view placement, AdResult result) = 0;
};

// What a desktop draws while an ad plays, with no engine type in it, so that the window
// and the screenshot tool paint the same thing and a test can read it.
struct AdOverlay {
  std::string placement;
  bool rewarded = false;      // pays only when watched to the end
  std::string headline;       // the house ad's two texts
  std::string body;
  int artwork = 0;            // which of the drawn pictures goes with them
  double length = 0;          // seconds the ad runs
  double elapsed = 0;         // seconds it has run
  double skippableAfter = 0;  // seconds after which the close control works (0: at once)
  bool testMode = false;      // shown as a test ad

  bool ended() const { return elapsed >= length; }
  bool closable() const { return ended() || elapsed >= skippableAfter; }
  // Whole seconds left, rounded up, as the countdown shows them.
  int secondsLeft() const;
  // Closing now: watched to the end, or a skip.
  AdResult resultIfClosed() const { return ended() ? AdResult::Finished : AdResult::Skipped; }
};

// The close control of the overlay, in pixels of a screen of that size: one square in the
// top right corner. The painter and the press routing both use it.
struct AdCloseBox {
  float x = 0, y = 0, size = 0;
  bool Contains(float px, float py) const { return px >= x && px < x + size && py >= y && py < y + size; }
};
AdCloseBox AdCloseBoxFor(int pixelWidth, int pixelHeight);

// The n-th of our own house ads (they take turns), ready to play in that placement.
AdOverlay HouseAd(int n, std::string placement, bool rewarded, double length, double skippableAfter, bool testMode);

class AdsClient {
 public:
  AdsClient() = default;
  AdsClient(const AdsClient&) = delete;
  AdsClient& operator=(const AdsClient&) = delete;
  virtual ~AdsClient() = default;

  virtual bool IsSupported() = 0;
  virtual bool IsInitialized() = 0;
  // Starts the client for the app known to the network as gameId; a failure comes as an
  // error report and leaves it uninitialised.
  virtual void Initialize(std::string_view gameId, bool testMode) = 0;
  virtual void SetDebugMode(bool on) = 0;
  // One listener at a time; a later one replaces it. RemoveListener forgets it if it is
  // the current one.
  virtual void AddListener(AdsListener* listener) = 0;
  virtual void RemoveListener(AdsListener* listener) = 0;
  virtual bool IsReady(std::string_view placement) = 0;
  // Plays an ad; its outcome comes later as a finish report (failed at once when the
  // placement had nothing to show).
  virtual void Show(std::string_view placement) = 0;
  virtual void ShowBanner(std::string_view placement) = 0;
  virtual AdPlacementState GetPlacementState(std::string_view placement) = 0;

  // Called by the game once a frame on the main thread with the frame's duration: moves
  // the client's own timers on and hands queued reports to the listener.
  virtual void Update(double seconds) = 0;
  // Seconds of frame time until Update has something to do (0: at the next frame;
  // infinity: not until the game calls the client again), so that a backend whose screen
  // is still may sleep until then.
  virtual double SecondsUntilDue() const { return std::numeric_limits<double>::infinity(); }
  // The ad being played, for the desktop to draw over the game; nullptr when none.
  virtual const AdOverlay* overlay() const { return nullptr; }
  // The banner being shown, if any.
  virtual std::optional<std::string> banner() const { return std::nullopt; }
  // The player pressed the overlay's close control; ignored while it cannot be closed.
  virtual void PressClose() {}
};

}  // namespace qm
