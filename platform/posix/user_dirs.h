#pragma once
// The per-user base directories of the XDG conventions.

#include <optional>
#include <string>

#include "platform/core/env.h"

namespace nesk::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; none when neither is usable.
std::optional<std::string> user_config_home(const Env& env);

}  // namespace nesk::platform
