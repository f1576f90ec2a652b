#pragma once
// Restarts the whole program, which is how a changed server setting reaches the local proxy.

namespace nesk::host {

class Restarter {
 public:
  virtual ~Restarter() = default;
  // The real restart does not return: the process becomes the new run.
  virtual void restart() = 0;
};

}  // namespace nesk::host
