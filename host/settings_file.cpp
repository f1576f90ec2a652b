#include "host/settings_file.h"

#include "platform/core/files.h"
#include "platform/core/path_components.h"
#include "platform/core/trim.h"
#include "platform/core/utf8.h"
#include "platform/posix/user_dirs.h"

namespace nesk::host {

std::optional<std::string> app_config_dir(const platform::Env& env) {
  const std::optional<std::string> config_home = platform::user_config_home(env);
  if (!config_home) return std::nullopt;
  return platform::join_path(*config_home, APP_IDENTIFIER);
}

std::optional<std::string> settings_file_path(const std::optional<std::string>& app_config_dir) {
  if (!app_config_dir) return std::nullopt;
  return platform::join_path(*app_config_dir, SETTINGS_FILE_NAME);
}

std::optional<std::string> read_stored_server_url(const std::optional<std::string>& app_config_dir) {
  const std::optional<std::string> path = settings_file_path(app_config_dir);
  if (!path) return std::nullopt;
  const Result<std::string> content = platform::read_file(*path);
  if (!content || !platform::is_valid_utf8(*content)) return std::nullopt;
  const std::string_view url = platform::trim_white_space(*content);
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

}  // namespace nesk::host
