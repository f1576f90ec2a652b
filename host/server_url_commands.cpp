#include "host/server_url_commands.h"

#include "host/server_url.h"
#include "host/settings_file.h"
#include "platform/core/files.h"
#include "platform/core/trim.h"
#include "platform/core/unicode_class.h"
#include "platform/core/utf8.h"

namespace nesk::host {
namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

nlohmann::json or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string normalise(std::string_view url) {
  std::string_view s = platform::trim_white_space(url);
  while (s.ends_with('/')) s.remove_suffix(1);
  return std::string(s);
}

bool holds_white_space_or_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const platform::Utf8Step step = platform::decode_utf8_at(text, pos);
    if (platform::is_white_space(step.code_point) || platform::is_control(step.code_point)) return true;
    pos += step.length;
  }
  return false;
}

}  // namespace

nlohmann::json to_json(const ServerUrlInfo& info) {
  // nlohmann::json keeps object keys sorted, which is the order the page is promised.
  return nlohmann::json{
      {"config_path", or_null(info.config_path)},
      {"default", info.default_url},
      {"effective", info.effective},
      {"env", or_null(info.env)},
      {"source", info.source},
      {"stored", or_null(info.stored)},
  };
}

ServerUrlInfo get_server_url(const platform::Env& env, const std::optional<std::string>& app_config_dir) {
  ServerUrlInfo info;
  info.env = env_server_url(env);
  info.stored = read_stored_server_url(app_config_dir);
  const EffectiveServerUrl effective = effective_server_url(info.env, info.stored);
  info.effective = effective.url;
  info.source = std::string(source_name(effective.source));
  info.default_url = std::string(DEFAULT_SERVER_URL);
  if (auto path = settings_file_path(app_config_dir)) info.config_path = platform::to_lossy_utf8(*path);
  return info;
}

Result<std::string> set_server_url(std::string_view url, const std::optional<std::string>& app_config_dir) {
  std::string s = normalise(url);
  if (s.empty()) return make_error("Server URL cannot be empty.");
  if (!s.starts_with("http://") && !s.starts_with("https://")) {
    return make_error("Server URL must start with http:// or https:// .");
  }
  if (holds_white_space_or_control(s)) return make_error("Server URL cannot contain whitespace.");

  const std::optional<std::string> path = settings_file_path(app_config_dir);
  if (!path) return make_error("no app config dir available");
  if (Result<void> made = platform::create_directories(*app_config_dir, kDirectoryMode); !made) {
    return make_error("create config dir: " + made.message());
  }
  // Also a directory that was there before, made by hand or by another program's umask.
  if (Result<void> made_private = platform::set_mode(*app_config_dir, kDirectoryMode); !made_private) {
    return make_error("create config dir: " + made_private.message());
  }
  if (Result<void> written = platform::replace_file_atomically(*path, s, kFileMode); !written) {
    return make_error("write " + platform::to_lossy_utf8(*path) + ": " + written.message());
  }
  return s;
}

Result<void> clear_server_url(const std::optional<std::string>& app_config_dir) {
  const std::optional<std::string> path = settings_file_path(app_config_dir);
  if (!path || !platform::path_exists(*path)) return {};
  if (Result<void> removed = platform::remove_file(*path); !removed) {
    return make_error("remove " + platform::to_lossy_utf8(*path) + ": " + removed.message());
  }
  return {};
}

}  // namespace nesk::host
