// The stored progress as the game reads it at start-up: any bytes under the "data" key.
#include <cstddef>
#include <cstdint>

#include "fuzz/record_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::fuzz::CheckRecordParse(std::string_view(reinterpret_cast<const char*>(data), size),
                             [](std::string_view text) { return qm::SaveLoadManager::ParseJsonText(text); });
  return 0;
}
