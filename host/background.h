#pragma once
// Where the host commands do work that may block for long (the file system of a network share whose
// server is gone), so the window's event loop is not held up by it.

#include <functional>

#include "platform/core/result.h"

namespace nesk::host {

class Background {
 public:
  virtual ~Background() = default;
  // Runs `work` away from the main thread, then `then` back on it. Fails, running neither, when that
  // cannot be done.
  virtual Result<void> run(std::function<void()> work, std::function<void()> then) = 0;
};

// The desktop's: a thread of its own for each piece of work, and the window's event loop for what
// follows.
class OffMainThread final : public Background {
 public:
  Result<void> run(std::function<void()> work, std::function<void()> then) override;
};

}  // namespace nesk::host
