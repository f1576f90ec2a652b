#pragma once
// The page's view of the upstream server setting: read it, store a new URL, clear the stored one.
// A change takes effect at the next start; the running local proxy keeps its URL.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/env.h"
#include "platform/core/result.h"

namespace nesk::host {

// Everything is recomputed at each call, so after a change `effective` names the URL of the next
// start.
struct ServerUrlInfo {
  std::optional<std::string> config_path;  // the settings file, or none without a config directory
  std::string default_url;
  std::string effective;
  std::optional<std::string> env;     // NESK_SERVER_URL, untrimmed, when it counts
  std::string source;                 // "env", "file" or "default"
  std::optional<std::string> stored;  // the stored URL, trimmed
};

// A JSON object with the keys in sorted order: config_path, default, effective, env, source, stored.
nlohmann::json to_json(const ServerUrlInfo& info);

ServerUrlInfo get_server_url(const platform::Env& env, const std::optional<std::string>& app_config_dir);

// Stores the URL trimmed of white space and of every trailing "/", and answers what it stored. The
// file is replaced atomically with mode 0600; new directories get 0700.
Result<std::string> set_server_url(std::string_view url, const std::optional<std::string>& app_config_dir);

// Removes the stored URL; nothing stored is not an error.
Result<void> clear_server_url(const std::optional<std::string>& app_config_dir);

}  // namespace nesk::host
