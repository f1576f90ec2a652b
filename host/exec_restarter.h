#pragma once
// The real restart: optional clean-up (the window layer closes its window so the web view can save
// its state), then the process executes its own image again with the original arguments.

#include <functional>

#include "host/restarter.h"
#include "platform/posix/restart.h"

namespace nesk::host {

class ExecRestarter final : public Restarter {
 public:
  explicit ExecRestarter(platform::ProcessImage image, std::function<void()> before_restart = {});

  [[noreturn]] void restart() override;

 private:
  platform::ProcessImage image_;
  std::function<void()> before_restart_;
};

}  // namespace nesk::host
