#pragma once
// Local date and time as the player's device shows it. The desktop clock reads the
// system's local time; the scenario runner's clock is set by the script and moves on
// with the frames it runs, so stamped log lines are reproducible.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  friend constexpr bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
  // Fields run from the year down to the millisecond, so this is the order of time.
  friend constexpr auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual LocalDateTime Now() const = 0;
  // Called by the frame loop with each frame's duration; clocks that follow real time
  // ignore it.
  virtual void Advance(double seconds) = 0;
};

class SystemLocalClock final : public LocalClock {
 public:
  LocalDateTime Now() const override;
  void Advance(double) override {}
};

// A clock that starts at a given local time and moves only with Advance.
class ManualLocalClock final : public LocalClock {
 public:
  explicit ManualLocalClock(LocalDateTime start);
  void Set(LocalDateTime now);
  LocalDateTime Now() const override;
  void Advance(double seconds) override;

 private:
  std::chrono::local_time<std::chrono::milliseconds> now_;
  double carry_ = 0;  // sub-millisecond rest of Advance
};

// Parses "YYYY-MM-DDTHH:MM:SS"; nullopt when the text is not such a valid date and time.
std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text);
std::string FormatLocalDateTime(const LocalDateTime& t);
// t moved on by a (possibly negative) number of seconds, across days and months.
LocalDateTime AddSeconds(const LocalDateTime& t, double seconds);

}  // namespace qm
