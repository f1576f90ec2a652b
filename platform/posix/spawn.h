#pragma once
// Starting other programs without a shell. The program is looked up in PATH when `argv[0]` holds no
// "/"; the child keeps only the standard streams (every other descriptor is closed in it), starts
// with default signal handling and an empty signal mask, and leads a session of its own, so it
// outlives us and never holds our files or sockets.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/core/result.h"

namespace nesk::platform {

// The caller waits for the child (waitpid).
Result<pid_t> spawn_process(const std::vector<std::string>& argv);

// Nobody waits: the child is reaped in the background when it ends, so no zombie is left.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace nesk::platform
