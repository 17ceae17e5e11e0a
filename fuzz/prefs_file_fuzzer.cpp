// The preference store's file as the game finds it at start-up, whatever it holds: the
// store opens without throwing; a file it refuses or reads only in part is kept, byte for
// byte, under another name; and the store it gives can save and be opened again without
// complaint.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/prefs.hpp"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const fs::path& Folder() {
  static const fs::path dir = [] {
    const char* shm = "/dev/shm";
    const fs::path root = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
    return root / ("qm_fuzz_prefs_" + std::to_string(::getpid()));
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = Folder();
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(dir / "prefs.json", std::ios::binary) << bytes;

  std::string error;
  auto store = qm::OpenFilePreferenceStore(dir, &error);
  if (!store) __builtin_trap();
  if (!error.empty()) {
    // Refused, or read in part: before anything is written over it, another file holds
    // exactly what prefs.json held.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(dir))
      kept = kept || (entry.path().filename() != "prefs.json" && Slurp(entry.path()) == bytes);
    if (!kept) __builtin_trap();
  }
  // Whatever was read, the values survive a save and a second open.
  if (!store->SetString("fuzz", "x")) __builtin_trap();
  const bool hadData = store->HasKey("data");
  const auto dataText = store->GetString("data");
  auto reopened = qm::OpenFilePreferenceStore(dir, &error);
  if (!error.empty() || reopened->GetString("fuzz") != "x" || reopened->HasKey("data") != hadData) __builtin_trap();
  // Texts that are valid UTF-8 come back unchanged; others may get U+FFFD in the file.
  if (dataText && dataText->find_first_of("\x80\xff") == std::string::npos && reopened->GetString("data") != dataText)
    __builtin_trap();
  return 0;
}
