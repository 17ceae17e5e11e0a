/*
 * Holds the parts of the game services that do not depend on a particular client. FinishPending
 * drives a client through its own virtual calls until its answers are in or time runs out. The two
 * screen builders work from their arguments alone and return a description ready to paint.
 */
#include "engine/game_services.hpp"

#include <thread>

namespace qm {

std::string_view ServicesStatusName(ServicesStatus status) {
  switch (status) {
    case ServicesStatus::Success: return "success";
    case ServicesStatus::Timeout: return "timeout";
    case ServicesStatus::InternalError: return "internal-error";
    case ServicesStatus::AuthenticationError: return "authentication-error";
    case ServicesStatus::BadInput: return "bad-input";
  }
  return "unknown";
}

void GameServicesClient::FinishPending(std::chrono::milliseconds budget) {
  // A steady clock, so a change of the system time cannot stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + budget;
  // Runs before any check of the time, so even a zero budget delivers what is already queued.
  // Completions may make new calls, hence the fresh look each round; the deadline is tested only
  // between rounds.
  DispatchCompletions();
  while (HasPendingCompletions() && std::chrono::steady_clock::now() < deadline) {
    // A client whose answers come from elsewhere gets a moment for them to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    DispatchCompletions();
  }
}

}  // namespace qm

#include <algorithm>

namespace qm {

ServicesScreen AchievementsScreen(const std::vector<AchievementDefinition>& definitions,
                                  const std::vector<ServicesAchievementState>& states, const std::string& account) {
  ServicesScreen screen;
  screen.kind = ServicesScreen::Kind::Achievements;
  screen.title = "Achievements";
  screen.subtitle = account;
  for (const AchievementDefinition& d : definitions) {
    // An achievement without a stored state keeps these defaults and shows as locked with no
    // steps. If an id occurs twice, the last state wins.
    ServicesAchievementState state;
    for (const auto& s : states)
      if (s.id == d.id) state = s;
    ServicesScreen::Row row;
    row.title = d.title;
    row.highlighted = state.unlocked;
    row.levels = d.levels;
    if (state.unlocked) {
      row.detail = "Unlocked";
      row.progress = 1;
    } else if (d.totalSteps > 0) {
      // Clamped so the text and the bar stay in range: 30 steps of 25 show as "25 / 25", while 12
      // give 0.48.
      const std::int32_t steps = std::clamp(state.steps, 0, d.totalSteps);
      row.detail = std::to_string(steps) + " / " + std::to_string(d.totalSteps);
      row.progress = static_cast<float>(steps) / static_cast<float>(d.totalSteps);
    } else {
      row.detail = "Locked";
    }
    screen.rows.push_back(std::move(row));
  }
  return screen;
}

ServicesScreen LeaderboardScreen(std::vector<LeaderboardEntry> entries, const std::string& account) {
  ServicesScreen screen;
  screen.kind = ServicesScreen::Kind::Leaderboard;
  screen.title = "Leaderboard: level";
  screen.subtitle = entries.empty() ? "No scores yet: win a level" : account;
  // Taken by value because it is sorted here. Equal scores keep their incoming order but still get
  // successive ranks.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LeaderboardEntry& a, const LeaderboardEntry& b) { return a.score > b.score; });
  // At least 1, so the division below is defined when the best score is 0. With scores 8 and 2 the
  // bars are 1 and 0.25; negative scores clamp to 0.
  const std::int64_t top = entries.empty() ? 0 : std::max<std::int64_t>(entries.front().score, 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    ServicesScreen::Row row;
    row.title = "#" + std::to_string(i + 1) + " " + entries[i].account;
    row.detail = std::to_string(entries[i].score);
    row.progress = static_cast<float>(std::clamp<double>(static_cast<double>(entries[i].score) / static_cast<double>(top), 0, 1));
    row.highlighted = entries[i].account == account;
    screen.rows.push_back(std::move(row));
  }
  return screen;
}

}  // namespace qm
