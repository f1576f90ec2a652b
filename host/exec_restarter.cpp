/*
 * Restarts by running the window layer's clean-up and, from its continuation, executing a copy of
 * the image with the environment the clean-up supplies.
 */
#include "host/exec_restarter.h"

namespace nesk::host {

ExecRestarter::ExecRestarter(platform::ProcessImage image, CleanUp before_restart)
    : image_(std::move(image)), before_restart_(std::move(before_restart)) {}

void ExecRestarter::restart() {
  if (!before_restart_) platform::restart_in_place(image_);
  before_restart_([image = image_](std::vector<std::string> environment) {
    platform::restart_in_place(image, environment);
  });
}

}  // namespace nesk::host
