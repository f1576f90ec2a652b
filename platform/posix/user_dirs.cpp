/*
 * Resolves the per-user XDG base directories from the given environment: a variable whose value
 * starts with "/" wins, else HOME joined with the usual subdirectory, and none when HOME is unset
 * or relative too.
 */
#include "platform/posix/user_dirs.h"

#include <string_view>

#include "platform/core/path_components.h"

namespace nesk::platform {
namespace {

bool is_absolute(const std::optional<std::string>& path) { return path && path->starts_with('/'); }

std::optional<std::string> base_dir(const Env& env, std::string_view variable, std::string_view under_home) {
  // The conventions ignore a relative value: it would depend on the current directory.
  if (auto dir = env.get(variable); is_absolute(dir)) return dir;
  // For example, XDG_CACHE_HOME="cache" with HOME="/home/u" gives HOME joined with ".cache".
  if (auto home = env.get("HOME"); is_absolute(home)) return join_path(*home, under_home);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> user_config_home(const Env& env) { return base_dir(env, "XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> user_data_home(const Env& env) { return base_dir(env, "XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> user_cache_home(const Env& env) { return base_dir(env, "XDG_CACHE_HOME", ".cache"); }

}  // namespace nesk::platform
