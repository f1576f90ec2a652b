#pragma once
// The end of a failure the program cannot go on from: the message on standard error, then the
// process ends at once with a failure status, whatever other threads are doing.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nesk::platform {

[[noreturn]] inline void fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace nesk::platform
