#pragma once
// The dispatcher of the six host commands. The window layer calls it on the main thread for every
// call that passed the permission check and hands the answer back to the page: the JSON value, or
// the refusal's message as a plain string.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/host_services.h"
#include "platform/core/result.h"

namespace nesk::host {

using CommandAnswer = Result<nlohmann::json>;

// Runs the command to completion and answers it; none when `command` is not one of
// open_file, reveal_file, get_server_url, set_server_url, clear_server_url, relaunch_app (matched
// exactly). Argument errors refuse the call without running the command. relaunch_app answers null
// once the restart has begun; the window layer answers no call from then on, so the page never sees
// that answer.
std::optional<CommandAnswer> dispatch_command(std::string_view command, const nlohmann::json& arguments,
                                              HostServices& services);

}  // namespace nesk::host
