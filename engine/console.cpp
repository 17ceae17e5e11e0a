/*
 * Writes each message to standard error as a line, passing its length explicitly because a
 * string_view need not end in a null character.
 */
#include "engine/console.hpp"

#include <cstdio>

namespace qm {

void StderrConsole::Log(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}
void StderrConsole::Warning(std::string_view text) {
  std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(text.size()), text.data());
}
void StderrConsole::Error(std::string_view text) {
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace qm
