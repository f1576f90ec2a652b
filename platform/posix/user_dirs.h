#pragma once
// The per-user base directories of the XDG conventions.

#include <optional>
#include <string>

#include "platform/core/env.h"

namespace nesk::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; none when neither is usable.
std::optional<std::string> user_config_home(const Env& env);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::optional<std::string> user_data_home(const Env& env);

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache.
std::optional<std::string> user_cache_home(const Env& env);

}  // namespace nesk::platform
