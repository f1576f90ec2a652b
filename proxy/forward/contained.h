#pragma once
// Work on the upstream client's own threads whose failures have no transfer to go to: they are
// reported on standard error, one line each, and the thread goes on.

#include <cstdio>
#include <exception>
#include <string_view>

namespace nesk::proxy::forward {

inline void report(std::string_view what) noexcept {
  std::fprintf(stderr, "upstream client: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

// Runs `work`; an exception from it is reported, as the event loops report a failed handler, and
// goes no further.
template <class Work>
void contained(Work&& work) noexcept {
  try {
    work();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upstream client: a handler failed: %s\n", error.what());
  } catch (...) {
    report("a handler failed");
  }
}

}  // namespace nesk::proxy::forward
