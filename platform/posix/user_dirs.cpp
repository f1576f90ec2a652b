#include "platform/posix/user_dirs.h"

#include "platform/core/path_components.h"

namespace nesk::platform {
namespace {

bool is_absolute(const std::optional<std::string>& path) { return path && path->starts_with('/'); }

}  // namespace

std::optional<std::string> user_config_home(const Env& env) {
  // The conventions ignore a relative value: it would depend on the current directory.
  if (auto config_home = env.get("XDG_CONFIG_HOME"); is_absolute(config_home)) return config_home;
  if (auto home = env.get("HOME"); is_absolute(home)) return join_path(*home, ".config");
  return std::nullopt;
}

}  // namespace nesk::platform
