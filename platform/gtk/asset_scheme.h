#pragma once
// The framework's own URL scheme: serves the embedded copy of the front end to local pages
// ("<scheme>://localhost/index.html"). Nothing opens such a page by itself; the scheme exists so the
// embedded copy can be shown without the local server.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/app_context.h"

namespace nesk::platform::gtk {

// The store key that a request path asks for: percent-decoded, with "index.html" added to a path
// that ends in "/"; nothing when the path cannot be decoded or would hold a NUL.
std::optional<std::string> asset_key_for(std::string_view request_path);

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, AssetLookup lookup);

}  // namespace nesk::platform::gtk
