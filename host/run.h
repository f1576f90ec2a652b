#pragma once
// The program's entry: builds the app context on its own thread, builds the application with the
// command dispatcher and the start-up hook, and runs the event loop until the program ends.

#include <cstddef>

#include "platform/posix/restart.h"

namespace nesk::host {

// The stack of the thread that builds the app context.
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// `image` is what a relaunch starts again: this executable with the arguments it was given. Does not
// return: the process ends from inside the event loop.
void run(platform::ProcessImage image);

}  // namespace nesk::host
