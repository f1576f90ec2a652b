/*
 * Expands one capability into a table of grants keyed by command, and checks each host-command
 * call against it. A call is admitted only when its command has a grant whose window label equals
 * the caller's and whose page test passes. An unknown command and a refused one get the same
 * refusal.
 */
#include "platform/app/permissions.h"

#include <optional>

#include "platform/app/page_origin.h"

namespace nesk::platform {
namespace {

// A page URL that did not parse matches nothing. Scheme and host are compared exactly against the
// parsed text, which is lower case, so a remote grant written with capitals never matches. A URL
// that names no port matches no remote grant.
bool page_matches(const Grant& grant, std::string_view local_scheme, const std::optional<PageOrigin>& page) {
  if (!page) return false;
  if (grant.local) return page->scheme == local_scheme;
  // A page address with credentials in it is never one of the window's own.
  return !page->has_userinfo && page->scheme == grant.remote.scheme && page->host == grant.remote.host &&
         page->port == grant.remote.port;
}

}  // namespace

PermissionTable resolve_permissions(const Capability& capability) {
  PermissionTable table;
  table.local_scheme = std::string(capability.local_scheme);
  for (const Permission& permission : capability.permissions) {
    // Each grant copies the string views of its remote origin, so the capability's text must
    // outlive the table.
    auto& grants = table.commands[std::string(permission.command)];
    if (capability.local_pages) grants.push_back({std::string(capability.window), true, {}});
    for (const RemoteOrigin& origin : capability.remote_pages) {
      grants.push_back({std::string(capability.window), false, origin});
    }
  }
  return table;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<void> check_command(const PermissionTable& table, std::string_view window_label,
                           std::string_view page_url, std::string_view command) {
  const auto found = table.commands.find(command);
  if (found != table.commands.end()) {
    const std::optional<PageOrigin> page = parse_page_origin(page_url);
    for (const Grant& grant : found->second) {
      if (grant.window == window_label && page_matches(grant, table.local_scheme, page)) return {};
    }
  }
  return make_error(acl_refusal(command));
}

}  // namespace nesk::platform
