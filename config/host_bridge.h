#pragma once
// This program's host bridge: the page script (bridge_script) that defines
// window.__NESK__.core.invoke(name, args) over the bridge protocol of the window layer. The promise
// resolves with the command's value or rejects with its error text as a plain string.

#include <string>
#include <string_view>

#include "platform/app/bridge_protocol.h"

namespace nesk::config {

using platform::admit_bridge_message;
using platform::bridge_reply_error;
using platform::bridge_reply_value;
using platform::BridgeCall;
using platform::new_bridge_token;

inline constexpr std::string_view kBridgeHandlerName = "neskHost";
inline constexpr std::string_view kBridgeGlobal = "__NESK__";

// The page script, with `token` (hexadecimal digits only) in its closure; it defines the bridge only
// in pages of the local server's origins and of the app's own scheme.
std::string bridge_script(std::string_view token);

}  // namespace nesk::config
