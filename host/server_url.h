#pragma once
// The effective server URL: which upstream server the local proxy forwards to. The environment
// wins when it holds a non-blank value, then the stored setting, then the built-in default.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/env.h"

namespace nesk::host {

inline constexpr std::string_view DEFAULT_SERVER_URL = "http://art-nas.local:4317";
inline constexpr std::string_view SERVER_URL_VARIABLE = "NESK_SERVER_URL";

enum class ServerUrlSource { env, file, default_url };

// "env", "file" or "default", as the page reads them.
std::string_view source_name(ServerUrlSource source);

struct EffectiveServerUrl {
  std::string url;
  ServerUrlSource source;
};

// NESK_SERVER_URL when it counts: set, valid UTF-8 and not blank. The value is returned untrimmed.
std::optional<std::string> env_server_url(const platform::Env& env);

// Neither value is checked for its form; whatever the environment or the file says is used.
EffectiveServerUrl effective_server_url(const std::optional<std::string>& env_url,
                                        const std::optional<std::string>& stored_url);

// The rule as the start-up applies it; the settings file is read only when the environment does
// not count.
EffectiveServerUrl effective_server_url(const platform::Env& env,
                                        const std::optional<std::string>& app_config_dir);

}  // namespace nesk::host
