#pragma once
// Runs the default main context in tests that wait for the web view.

#include <glib.h>

#include <functional>

namespace nesk::platform::gtk {

// Iterates the main loop until `done` or the time is up; false on time-out.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 60000) {
  const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace nesk::platform::gtk
