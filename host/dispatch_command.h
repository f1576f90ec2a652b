#pragma once
// The dispatcher of the six host commands. The window layer calls it on the main thread for every
// call that passed the permission check and hands the answer back to the page: the JSON value, or
// the refusal's message as a plain string.

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/host_services.h"
#include "platform/core/result.h"

namespace nesk::host {

using CommandAnswer = Result<nlohmann::json>;
using CommandReply = std::function<void(CommandAnswer)>;

// Runs the command and answers it through `reply`, on the main thread: at once, or for open_file and
// reveal_file once the path has been checked away from it. False, with `reply` unused, when
// `command` is not one of open_file, reveal_file, get_server_url, set_server_url, clear_server_url,
// relaunch_app (matched exactly). Argument errors refuse the call without running the command.
// relaunch_app answers null once the restart has begun; the window layer answers no call from then
// on, so the page never sees that answer.
bool dispatch_command(std::string_view command, const nlohmann::json& arguments, HostServices& services,
                      CommandReply reply);

}  // namespace nesk::host
