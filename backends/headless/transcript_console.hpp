#pragma once
// The console of the headless backend: every line becomes a transcript line.
#include <ostream>

#include "engine/console.hpp"

namespace qm {

class TranscriptConsole final : public Console {
 public:
  explicit TranscriptConsole(std::ostream& out) : out_(out) {}
  void Log(std::string_view text) override { out_ << "console: " << text << '\n'; }
  void Warning(std::string_view text) override { out_ << "console-warning: " << text << '\n'; }
  void Error(std::string_view text) override { out_ << "console-error: " << text << '\n'; }

 private:
  std::ostream& out_;
};

}  // namespace qm
