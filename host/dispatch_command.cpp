/*
 * Maps a command name to its handler by an exact, linear scan of a fixed table. Each handler reads
 * its arguments, calls the command's code with the shared HostServices and answers through the
 * single reply. The file actions answer later, from act_on_file's completion; the other commands
 * answer before returning.
 */
#include "host/dispatch_command.h"

#include <utility>

#include "host/command_arguments.h"
#include "host/file_commands.h"
#include "host/server_url_commands.h"

namespace nesk::host {
namespace {

using Handler = void (*)(const nlohmann::json& arguments, HostServices& services, CommandReply& reply);

// Turns a command's bare outcome into the page's answer: JSON null on success, the error
// otherwise.
CommandAnswer null_or_refusal(const Result<void>& done) {
  if (!done) return done.error();
  return nlohmann::json(nullptr);
}

void run_file_action(FileAction action, const char* command, const nlohmann::json& arguments,
                     HostServices& services, CommandReply& reply) {
  const Result<std::string> path = string_argument(command, arguments, "path");
  if (!path) return reply(path.error());
  // The reply is moved into the completion because act_on_file answers after dispatch_command has
  // returned and its own reply parameter is gone.
  act_on_file(action, *path, services,
              [reply = std::move(reply)](const Result<void>& done) { reply(null_or_refusal(done)); });
}

void run_open_file(const nlohmann::json& arguments, HostServices& services, CommandReply& reply) {
  run_file_action(FileAction::open, "open_file", arguments, services, reply);
}

void run_reveal_file(const nlohmann::json& arguments, HostServices& services, CommandReply& reply) {
  run_file_action(FileAction::reveal, "reveal_file", arguments, services, reply);
}

void run_get_server_url(const nlohmann::json&, HostServices& services, CommandReply& reply) {
  reply(to_json(get_server_url(services.env, services.app_config_dir)));
}

void run_set_server_url(const nlohmann::json& arguments, HostServices& services, CommandReply& reply) {
  const Result<std::string> url = string_argument("set_server_url", arguments, "url");
  if (!url) return reply(url.error());
  // Answers with the string that set_server_url returns, not the one the page sent.
  Result<std::string> stored = set_server_url(*url, services.app_config_dir);
  if (!stored) return reply(stored.error());
  reply(nlohmann::json(std::move(stored).value()));
}

void run_clear_server_url(const nlohmann::json&, HostServices& services, CommandReply& reply) {
  reply(null_or_refusal(clear_server_url(services.app_config_dir)));
}

void run_relaunch_app(const nlohmann::json&, HostServices& services, CommandReply& reply) {
  // The restart is begun before replying, so the null answer is sent only after the clean-up has
  // been started.
  services.restarter.restart();
  reply(nlohmann::json(nullptr));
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

bool dispatch_command(std::string_view command, const nlohmann::json& arguments, HostServices& services,
                      CommandReply reply) {
  for (const auto& [name, handler] : kCommands) {
    // The comparison is exact: "Open_File" or "open_file " finds no handler, and dispatch_command
    // returns false with the reply untouched.
    if (name != command) continue;
    handler(arguments, services, reply);
    return true;
  }
  return false;
}

}  // namespace nesk::host
