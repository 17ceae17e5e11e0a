// A scenario script of any bytes, replayed on the whole game with in-memory stores: the
// runner refuses a line with a message or runs it, and nothing the commands can reach
// crashes, leaks or trips a sanitizer.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/scenario_runner.hpp"

namespace {

// Lines that only make a run long (frames 9999999) teach the fuzzer nothing about
// parsing and would time every run out; scripts asking for more than a few seconds of
// frames are skipped.
bool TooLong(const std::string& script) {
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string command, count, third;
    words >> command >> count >> third;
    const std::string& n = command == "drag" ? third : count;
    if (command != "frames" && command != "wait" && command != "drag") continue;
    double value = 0;
    try {
      value = std::stod(n);
    } catch (...) {
      continue;
    }
    if (value > 600) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;
  const std::string script(reinterpret_cast<const char*>(data), size);
  if (TooLong(script)) return -1;
  std::ostringstream transcript, errors;
  std::istringstream in(script);
  qm::ScenarioRunner runner(transcript);
  const int status = runner.Run(in, errors);
  if (status != 0 && status != 2) __builtin_trap();
  if (status == 2 && errors.str().rfind("line ", 0) != 0) __builtin_trap();
  return 0;
}
