// The HTTP/1.1 side of a local server connection: the head reader (line ends, folding, size
// limits, the HTTP/2 preface), request parsing and body framing, pipelined requests, and the
// answers written back, static and forwarded.

#include <cstdint>
#include <string_view>

#include "connection_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nesk::proxy::fuzz::run_connection(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
