#pragma once
// Restarts the whole program, which is how a changed server setting reaches the local proxy.

namespace nesk::host {

class Restarter {
 public:
  virtual ~Restarter() = default;
  // Begins the restart and returns: the real one replaces the process once the window layer has
  // handed its session over, from the event loop, and the call that asked is never answered.
  virtual void restart() = 0;
};

}  // namespace nesk::host
