/*
 * Builds the page's bridge script by substituting the handler name, token, permitted remote
 * origins and local scheme into a template embedded at build time.
 */
#include "config/host_bridge.h"

#include <nlohmann/json.hpp>

#include "config/permissions.h"

namespace nesk::config {

// The script source with its placeholders, generated from host_bridge.js at build time.
extern const std::string_view kBridgeTemplate;

namespace {

using nlohmann::json;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains the
  // placeholder is not expanded again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script(std::string_view token) {
  json origins = json::array();
  for (const platform::RemoteOrigin& origin : main_window_capability().remote_pages) {
    origins.push_back(std::string(origin.scheme) + "://" + std::string(origin.host) + ":" + std::to_string(origin.port));
  }
  std::string script(kBridgeTemplate);
  replace_all(script, "@NESK_BRIDGE_HANDLER@", kBridgeHandlerName);
  replace_all(script, "@NESK_BRIDGE_TOKEN@", token);
  replace_all(script, "@NESK_BRIDGE_ORIGINS@", origins.dump());
  // Example: the scheme nesk is inserted as "nesk:".
  replace_all(script, "@NESK_BRIDGE_LOCAL_SCHEME@", std::string(kAppScheme) + ":");
  return script;
}

}  // namespace nesk::config
