/*
 * Builds the no_proxy list that names all three loopback hosts and writes it to both spellings of
 * the variable. with_loopback_exempted scans the given list with `lists`, which trims spaces
 * around each comma-separated entry and counts "*" as covering every host. Only the hosts not
 * found are appended.
 */
#include "platform/gtk/loopback_proxy.h"

#include <cstdlib>
#include <vector>

namespace nesk::platform::gtk {
namespace {

bool lists(std::string_view list, std::string_view host) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    std::string_view entry = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry == host || entry == "*") return true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

std::string with_loopback_exempted(const std::optional<std::string>& no_proxy) {
  std::string list = no_proxy.value_or("");
  for (std::string_view host : {"localhost", "127.0.0.1", "::1"}) {
    if (lists(list, host)) continue;
    // A comma goes in only when the list does not already end with one. For example,
    // "example.com," becomes "example.com,localhost", and an empty list becomes "localhost".
    if (!list.empty() && list.back() != ',') list += ',';
    list += host;
  }
  return list;
}

void exempt_loopback_from_proxies() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* current = std::getenv(name);
    const std::string list = with_loopback_exempted(current ? std::optional<std::string>(current) : std::nullopt);
    ::setenv(name, list.c_str(), 1);
  }
}

}  // namespace nesk::platform::gtk
