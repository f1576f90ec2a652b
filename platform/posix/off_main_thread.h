#pragma once
// Work that may block for long (a network share that does not answer) done away from the window's
// event loop, which goes on meanwhile; what follows from it runs back on the loop's thread.

#include <functional>

#include "platform/core/result.h"

namespace nesk::platform {

// Runs `work` on a thread of its own, then `then` on the thread that runs the default main context.
// Fails with the system's error text, running neither, when no thread can be started. Nothing waits
// for the thread: work that never ends holds only it.
Result<void> run_off_main_thread(std::function<void()> work, std::function<void()> then);

}  // namespace nesk::platform
