// A fresh temporary folder that is removed, with everything in it, when it goes out of
// scope; and the whole of a file read as a string. Free of gtest, so the benchmarks use
// it as well as the tests.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qm::testing_support {

// Where scratch folders go: $TEST_TMPDIR, else $TMPDIR, else /tmp, the order
// testing::TempDir() follows.
inline std::filesystem::path TempRoot() {
  for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* dir = std::getenv(name);
    if (dir != nullptr && dir[0] != '\0') return dir;
  }
  return "/tmp";
}

class ScratchDir {
 public:
  // Makes <parent>/<prefix>_XXXXXX, or throws std::runtime_error if it cannot (gtest
  // reports the exception as the test's failure).
  explicit ScratchDir(std::string_view prefix, const std::filesystem::path& parent = TempRoot())
      : ScratchDir(std::nothrow, prefix, parent) {
    if (path_.empty()) throw std::runtime_error(error_);
  }
  // The same, but if the folder cannot be made, path() is empty and error() says why.
  ScratchDir(std::nothrow_t, std::string_view prefix, const std::filesystem::path& parent = TempRoot()) {
    const std::string name = (parent / prefix).string() + "_XXXXXX";
    std::string pattern = name;
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      error_ = "mkdtemp " + name + " failed: " + std::strerror(error);
      return;
    }
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // A forked child that leaves by _exit never runs this, so only the parent removes it.
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// The file's bytes as they are; empty if it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace qm::testing_support
