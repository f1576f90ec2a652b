#pragma once
// What the host commands reach outside themselves. The window layer builds the real bundle once
// (ProcessEnv, app_config_dir of it, DesktopLauncher, ExecRestarter); tests pass fakes.

#include <optional>
#include <string>

#include "host/launcher.h"
#include "host/restarter.h"
#include "platform/core/env.h"

namespace nesk::host {

struct HostServices {
  const platform::Env& env;
  std::optional<std::string> app_config_dir;  // none: the settings file has no place
  Launcher& launcher;
  Restarter& restarter;
};

}  // namespace nesk::host
