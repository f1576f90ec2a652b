// The HTTP/2 side of a local server connection: everything a client sends after the connection
// preface (frames, header compression, flow control, stream states), with static and forwarded
// answers going back.

#include <cstdint>
#include <string>

#include "connection_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  bytes.append(reinterpret_cast<const char*>(data), size);
  nesk::proxy::fuzz::run_connection(bytes);
  return 0;
}
