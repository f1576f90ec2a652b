#pragma once
// A job run on a thread of its own with a stack of a chosen size, waited for before the caller goes
// on: for work that needs more stack than the caller's thread may have.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/core/result.h"

namespace nesk::platform {

// Runs `job` on a new thread named `name` (at most 15 bytes are kept) with `stack_size` bytes of
// stack, and joins it. Fails with the system's error text when the thread cannot be started.
Result<void> run_on_sized_thread(const std::string& name, std::size_t stack_size, std::function<void()> job);

}  // namespace nesk::platform
