#pragma once
// What the host commands reach outside themselves. DesktopHostServices owns the real ones; tests
// pass fakes.

#include <optional>
#include <string>

#include "host/background.h"
#include "host/launcher.h"
#include "host/restarter.h"
#include "platform/core/env.h"

namespace nesk::host {

struct HostServices {
  const platform::Env& env;
  std::optional<std::string> app_config_dir;  // none: the settings file has no place
  Launcher& launcher;
  Restarter& restarter;
  Background& background;
};

}  // namespace nesk::host
