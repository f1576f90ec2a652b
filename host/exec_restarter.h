#pragma once
// The real restart: the window layer's clean-up, which hands the web view's session over and may
// take a while, then the process executes its own image again with the original arguments and the
// variables that the clean-up handed over.

#include <functional>
#include <string>
#include <vector>

#include "host/restarter.h"
#include "platform/posix/restart.h"

namespace nesk::host {

class ExecRestarter final : public Restarter {
 public:
  // Runs the clean-up and, when it is done, the exec with the variables it gives.
  using CleanUp = std::function<void(std::function<void(std::vector<std::string> environment)> then)>;

  // Without a clean-up the exec follows at once.
  explicit ExecRestarter(platform::ProcessImage image, CleanUp before_restart = {});

  void restart() override;

 private:
  platform::ProcessImage image_;
  CleanUp before_restart_;
};

}  // namespace nesk::host
