#pragma once
// The developer console log: one line per call, at one of three levels. The desktop
// build writes it to standard error; the scenario runner turns it into transcript lines.
#include <string_view>

namespace qm {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Log(std::string_view text) = 0;
  virtual void Warning(std::string_view text) = 0;
  virtual void Error(std::string_view text) = 0;
};

// Writes "TEXT", "warning: TEXT" and "error: TEXT" lines to standard error.
class StderrConsole final : public Console {
 public:
  void Log(std::string_view text) override;
  void Warning(std::string_view text) override;
  void Error(std::string_view text) override;
};

}  // namespace qm
