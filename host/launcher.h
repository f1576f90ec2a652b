#pragma once
// Hands a resolved local path to the desktop: open it with its default application, or show it in
// the file manager. Neither waits for the program it starts.

#include <string>

#include "platform/core/result.h"

namespace nesk::host {

class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual Result<void> open(const std::string& path) = 0;
  virtual Result<void> reveal(const std::string& path) = 0;
};

}  // namespace nesk::host
