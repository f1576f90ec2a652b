#pragma once
// Which pages may call which host commands. An application's permission manifest grants one host
// command each; a window's capability gives those permissions to a window when it shows a page of
// one of its origins (any path, query or fragment) or, when it includes local pages, a page of the
// framework's own scheme. The two are resolved into one table, looked up on every host-command call
// before the dispatcher sees it. The application fills these with its own values.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace nesk::platform {

struct Permission {
  std::string_view identifier;
  std::string_view command;  // the one host command it allows
};

// Every URL of one origin, whatever its path, query or fragment ("http://127.0.0.1:1420/*").
struct RemoteOrigin {
  std::string_view scheme;
  std::string_view host;
  std::uint16_t port = 0;
};

struct Capability {
  std::string_view identifier;
  std::string_view window;  // a window label, matched exactly
  bool local_pages = false;
  std::string_view local_scheme;  // the framework's own scheme, whose pages are the local ones
  std::span<const RemoteOrigin> remote_pages;
  std::span<const Permission> permissions;
};

// A grant admits a call from its window when the page is local (remote empty) or of its origin.
struct Grant {
  std::string window;
  bool local = false;
  RemoteOrigin remote;
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> commands;
  std::string local_scheme;
};

PermissionTable resolve_permissions(const Capability& capability);

// "Command {name} not allowed by ACL": the one refusal text for an unknown or unpermitted call.
std::string acl_refusal(std::string_view command);

// Admits the call, or refuses it with the ACL text. The page URL is read by its parsed scheme, host
// and port at every call.
Result<void> check_command(const PermissionTable& table, std::string_view window_label,
                           std::string_view page_url, std::string_view command);

}  // namespace nesk::platform
