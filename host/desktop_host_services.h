#pragma once
// The real services of the host commands, owned in one place: the process environment, the
// per-user configuration directory taken from it once, the desktop launcher, the in-place
// restarter and threads for work that may block. The window layer keeps one for the life of the program.

#include <functional>

#include "host/background.h"
#include "host/desktop_launcher.h"
#include "host/exec_restarter.h"
#include "host/host_services.h"
#include "platform/core/env.h"
#include "platform/posix/restart.h"

namespace nesk::host {

class DesktopHostServices {
 public:
  // `before_restart` is the window layer's clean-up before the process becomes its new run.
  DesktopHostServices(platform::ProcessImage image, ExecRestarter::CleanUp before_restart);
  DesktopHostServices(const DesktopHostServices&) = delete;
  DesktopHostServices& operator=(const DesktopHostServices&) = delete;

  HostServices& services() { return services_; }

 private:
  platform::ProcessEnv env_;
  DesktopLauncher launcher_;
  ExecRestarter restarter_;
  OffMainThread background_;
  HostServices services_;
};

}  // namespace nesk::host
