/*
 * Chooses the server URL in a fixed order (environment, then settings file, then default) and
 * names each source for the page.
 */
#include "host/server_url.h"

#include "host/settings_file.h"
#include "platform/core/trim.h"

namespace nesk::host {

std::string_view source_name(ServerUrlSource source) {
  switch (source) {
    case ServerUrlSource::env:
      return "env";
    case ServerUrlSource::file:
      return "file";
    case ServerUrlSource::default_url:
      // Breaking out to the return below means that any value not listed also reads "default".
      break;
  }
  return "default";
}

std::optional<std::string> env_server_url(const platform::Env& env) {
  std::optional<std::string> value = env.get(SERVER_URL_VARIABLE);
  // An unset or blank variable counts as absent, so a value of only spaces falls through to the
  // stored setting.
  if (!value || platform::is_blank(*value)) return std::nullopt;
  return value;
}

EffectiveServerUrl effective_server_url(const std::optional<std::string>& env_url,
                                        const std::optional<std::string>& stored_url) {
  if (env_url) return {*env_url, ServerUrlSource::env};
  if (stored_url) return {*stored_url, ServerUrlSource::file};
  return {std::string(DEFAULT_SERVER_URL), ServerUrlSource::default_url};
}

EffectiveServerUrl effective_server_url(const platform::Env& env,
                                        const std::optional<std::string>& app_config_dir) {
  std::optional<std::string> env_url = env_server_url(env);
  // Passing no stored value here leaves the settings file unread when the environment decides.
  if (env_url) return effective_server_url(env_url, std::nullopt);
  return effective_server_url(std::nullopt, read_stored_server_url(app_config_dir));
}

}  // namespace nesk::host
