#include "host/dispatch_command.h"

#include "host/command_arguments.h"
#include "host/file_commands.h"
#include "host/server_url_commands.h"

namespace nesk::host {
namespace {

using Handler = CommandAnswer (*)(const nlohmann::json& arguments, HostServices& services);

CommandAnswer null_or_refusal(const Result<void>& done) {
  if (!done) return done.error();
  return nlohmann::json(nullptr);
}

CommandAnswer run_open_file(const nlohmann::json& arguments, HostServices& services) {
  const Result<std::string> path = string_argument("open_file", arguments, "path");
  if (!path) return path.error();
  return null_or_refusal(open_file(*path, services.env, services.launcher));
}

CommandAnswer run_reveal_file(const nlohmann::json& arguments, HostServices& services) {
  const Result<std::string> path = string_argument("reveal_file", arguments, "path");
  if (!path) return path.error();
  return null_or_refusal(reveal_file(*path, services.env, services.launcher));
}

CommandAnswer run_get_server_url(const nlohmann::json&, HostServices& services) {
  return to_json(get_server_url(services.env, services.app_config_dir));
}

CommandAnswer run_set_server_url(const nlohmann::json& arguments, HostServices& services) {
  const Result<std::string> url = string_argument("set_server_url", arguments, "url");
  if (!url) return url.error();
  Result<std::string> stored = set_server_url(*url, services.app_config_dir);
  if (!stored) return stored.error();
  return nlohmann::json(std::move(stored).value());
}

CommandAnswer run_clear_server_url(const nlohmann::json&, HostServices& services) {
  return null_or_refusal(clear_server_url(services.app_config_dir));
}

CommandAnswer run_relaunch_app(const nlohmann::json&, HostServices& services) {
  services.restarter.restart();
  return nlohmann::json(nullptr);
}

constexpr std::pair<std::string_view, Handler> kCommands[] = {
    {"open_file", run_open_file},
    {"reveal_file", run_reveal_file},
    {"get_server_url", run_get_server_url},
    {"set_server_url", run_set_server_url},
    {"clear_server_url", run_clear_server_url},
    {"relaunch_app", run_relaunch_app},
};

}  // namespace

std::optional<CommandAnswer> dispatch_command(std::string_view command, const nlohmann::json& arguments,
                                              HostServices& services) {
  for (const auto& [name, handler] : kCommands) {
    if (name == command) return handler(arguments, services);
  }
  return std::nullopt;
}

}  // namespace nesk::host
