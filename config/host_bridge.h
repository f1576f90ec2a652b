#pragma once
// This program's host bridge: the page script (bridge_script) that defines
// window.__NESK__.core.invoke(name, args) over the bridge protocol of the window layer. The promise
// resolves with the command's value or rejects with its error text as a plain string.

#include <string>
#include <string_view>

namespace nesk::config {

inline constexpr std::string_view kBridgeHandlerName = "neskHost";

// The page script, with `token` (hexadecimal digits only) in its closure; it defines the bridge only
// in pages of the local server's origins and of the app's own scheme.
std::string bridge_script(std::string_view token);

}  // namespace nesk::config
