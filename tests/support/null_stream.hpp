// An output stream that throws away everything written to it, for transcripts nobody
// reads. Free of gtest, so the benchmarks use it as well as the tests.
#pragma once

#include <ostream>
#include <streambuf>

namespace qm::testing_support {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

namespace detail {
// Holds the buffer in a base that is built before the std::ostream that writes to it.
struct NullBufferHolder {
  NullBuffer buffer;
};
}  // namespace detail

class NullStream : private detail::NullBufferHolder, public std::ostream {
 public:
  NullStream() : std::ostream(&buffer) {}
  NullStream(const NullStream&) = delete;
  NullStream& operator=(const NullStream&) = delete;
};

}  // namespace qm::testing_support
