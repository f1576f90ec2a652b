#pragma once
// Runs an event loop on its thread until the loop is stopped. Handlers contain their own failures
// (a connection or a transfer ends); whatever still escapes one is written to standard error and
// the loop goes on with its other work, rather than ending the process and the window with it.

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <exception>

namespace nesk::proxy {

inline void run_loop(boost::asio::io_context& loop, const char* name) noexcept {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: a handler failed: %s\n", name, error.what());
    } catch (...) {
      std::fprintf(stderr, "%s: a handler failed\n", name);
    }
  }
}

}  // namespace nesk::proxy
