#pragma once
// The one settings file: "server.url" in the per-user application configuration directory, holding
// the stored upstream URL as plain UTF-8 text without a line end.

#include <optional>
#include <string>
#include <string_view>

#include "config/identity.h"
#include "platform/core/env.h"

namespace nesk::host {

inline constexpr std::string_view APP_IDENTIFIER = config::kIdentifier;
inline constexpr std::string_view SETTINGS_FILE_NAME = "server.url";

// The per-user application configuration directory: the user's configuration home
// ($XDG_CONFIG_HOME, else ~/.config) joined with the application identifier.
std::optional<std::string> app_config_dir(const platform::Env& env);

std::optional<std::string> settings_file_path(const std::optional<std::string>& app_config_dir);

// The stored URL trimmed of white space, or none when the file is missing, unreadable, not UTF-8 or
// blank; none of these is an error.
std::optional<std::string> read_stored_server_url(const std::optional<std::string>& app_config_dir);

}  // namespace nesk::host
