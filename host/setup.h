#pragma once
// The start-up hook: runs once on the main thread after the window exists and navigates. It fixes
// the upstream server and the UI directory, names both on standard output, starts the local server
// on its own thread, waits a bounded time for it to listen, and installs the menu.

#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/app/app.h"
#include "platform/core/env.h"
#include "platform/core/result.h"
#include "proxy/proxy_thread.h"

namespace nesk::host {

// The longest the hook waits for the local server's ready signal.
inline constexpr std::chrono::seconds READY_WAIT{3};

// What the hook reaches outside itself; the real program passes the real ones.
struct SetupSeams {
  const platform::Env& env;
  // Starts the local server's thread, which owns the arguments from then on.
  std::function<void(proxy::ProxyThreadArgs)> start_proxy;
  std::chrono::steady_clock::duration ready_wait = READY_WAIT;
  std::FILE* out = stdout;
};

Result<void> setup_app(platform::AppHandle& app, const SetupSeams& seams);

// With the process environment, the real proxy thread and standard output.
Result<void> setup_app(platform::AppHandle& app);

// Starts the detached proxy thread; a thread that cannot start ends the program.
void start_proxy_thread(proxy::ProxyThreadArgs args);

}  // namespace nesk::host
