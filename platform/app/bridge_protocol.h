#pragma once
// The host bridge's protocol between a page and the host commands.
//
// The page script posts one JSON text per call to the window's script-message handler and waits for
// its reply:
//
//   message  {"token": "<launch token>", "cmd": "<command name>", "args": {...} | null}
//   reply    {"ok": true, "value": <the command's JSON result>}
//            {"ok": false, "error": "<plain text shown to the user>"}
//
// The token is random per launch and lives only in the page script's closure; the window layer
// injects the script into the top frame only, so a message without the right token comes from
// somewhere else and is refused with the same text as a call the permission table does not admit.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app/permissions.h"
#include "platform/core/result.h"

namespace nesk::platform {

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // as the page sent them; none (missing or null) is an empty object
};

// 64 hexadecimal digits from the system's random source.
std::string new_bridge_token();

// Reads one message and admits it only when it carries `token` and the permission table admits the
// command for this window and page. Missing or null arguments count as an empty object; arguments of
// another type are the command's to judge.
Result<BridgeCall> admit_bridge_message(std::string_view message, std::string_view token,
                                        const PermissionTable& table,
                                        std::string_view window_label, std::string_view page_url);

std::string bridge_reply_value(const nlohmann::json& value);
std::string bridge_reply_error(std::string_view error);

}  // namespace nesk::platform
