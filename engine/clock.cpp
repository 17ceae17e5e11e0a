/*
 * Converts between calendar fields and a count of local milliseconds, and builds the clocks, the
 * parser and the arithmetic around that pair. Moving a time means ToLocal, an addition, then
 * FromLocal, so month lengths and leap years are left to chrono. No time zone enters this
 * arithmetic; only the system clock consults one.
 */
#include "engine/clock.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qm {
namespace {

using LocalMs = std::chrono::local_time<std::chrono::milliseconds>;

// The time of day may overflow its fields and rolls on: hour 25 on 1 March becomes 01:00 on 2
// March. The month must be 1 to 12.
LocalMs ToLocal(const LocalDateTime& t) {
  using namespace std::chrono;
  const auto days = local_days{year{t.year} / month{static_cast<unsigned>(t.month)} /
                               day{static_cast<unsigned>(t.day)}};
  return LocalMs{days.time_since_epoch()} + hours{t.hour} + minutes{t.minute} +
         seconds{t.second} + milliseconds{t.millisecond};
}

LocalDateTime FromLocal(LocalMs t) {
  using namespace std::chrono;
  // floor, not a truncating cast, keeps the rest non-negative before 1970: -1 ms becomes
  // 1969-12-31 23:59:59.999.
  const auto days = floor<std::chrono::days>(t);
  const year_month_day ymd{days};
  const hh_mm_ss hms{t - days};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
          static_cast<int>(hms.subseconds().count())};
}

}  // namespace

LocalDateTime SystemLocalClock::Now() const {
  using namespace std::chrono;
  // Seconds and milliseconds both come from this one reading, so they cannot belong to different
  // moments.
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
          tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

ManualLocalClock::ManualLocalClock(LocalDateTime start) : now_(ToLocal(start)) {}
void ManualLocalClock::Set(LocalDateTime now) { now_ = ToLocal(now); }
LocalDateTime ManualLocalClock::Now() const { return FromLocal(now_); }
void ManualLocalClock::Advance(double seconds) {
  // Frames are whole fractions of a second; accumulate in double so 60 frames of
  // 1/60 s land on exactly one second.
  carry_ += seconds * 1000.0;
  // Only whole milliseconds move the clock. Frames of 1/60 s add 16.67: the first moves it 16 and
  // carries 0.67, the second makes 17.33 and moves it 17.
  const auto whole = static_cast<long long>(carry_);
  carry_ -= static_cast<double>(whole);
  now_ += std::chrono::milliseconds{whole};
}

std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text) {
  // Exactly YYYY-MM-DDTHH:MM:SS.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  // Digits are checked first because from_chars would accept a minus sign, as in a month of "-5".
  auto num = [&](size_t pos, size_t len, int& out) {
    const char* b = text.data() + pos;
    for (size_t i = 0; i < len; ++i)
      if (b[i] < '0' || b[i] > '9') return false;
    return std::from_chars(b, b + len, out).ec == std::errc{};
  };
  LocalDateTime t;
  if (!num(0, 4, t.year) || !num(5, 2, t.month) || !num(8, 2, t.day) || !num(11, 2, t.hour) ||
      !num(14, 2, t.minute) || !num(17, 2, t.second))
    return std::nullopt;
  using namespace std::chrono;
  // ok() knows the calendar: 2024-02-29 passes, 2023-02-29 does not.
  const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                           day{static_cast<unsigned>(t.day)}};
  if (!ymd.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

// Milliseconds are dropped, so parsing the result gives back the time only to the second.
std::string FormatLocalDateTime(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

}  // namespace qm

namespace qm {

LocalDateTime AddSeconds(const LocalDateTime& t, double seconds) {
  // Rounds to the nearest millisecond and carries no rest between calls, unlike Advance. Adding
  // -0.5 s to midnight gives 23:59:59.500 of the day before.
  return FromLocal(ToLocal(t) + std::chrono::milliseconds{std::llround(seconds * 1000.0)});
}

}  // namespace qm
