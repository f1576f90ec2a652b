#pragma once
// The web view's process-wide state: site data with cookies kept on disk, caches, and the app's own
// scheme that serves the embedded copy of the front end.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {

struct WebContextOptions {
  std::optional<std::string> data_dir;   // cookies and site data; kept only in memory when none
  std::optional<std::string> cache_dir;  // caches; WebKit's default place when none
  std::string scheme;                    // the app's own URL scheme
  AssetLookup assets;
};

GObjectPtr<WebKitWebContext> create_web_context(const WebContextOptions& options);

}  // namespace nesk::platform::gtk
