/*
 * Filters what crosses the proxy: request fields lose invalid names or values, hop-by-hop fields
 * and Host, and have their values trimmed; answer fields lose the same except Host and are not
 * trimmed; statuses outside 100..999 become 200.
 */
#include "proxy/forward/field_rules.h"

#include <array>
#include <string>

#include "platform/core/ascii.h"
#include "platform/core/trim.h"
#include "proxy/header_util.h"

namespace nesk::proxy::forward {
namespace {

// Written in lower case and matched case-insensitively, so "Keep-Alive" or "TE" are caught too.
constexpr std::array<std::string_view, 9> kHopByHop = {
    "connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "proxy-connection",
    "te",         "trailer",    "transfer-encoding",  "upgrade"};

}  // namespace

bool is_hop_by_hop(std::string_view name) {
  for (auto hop_by_hop : kHopByHop) {
    if (platform::iequals(name, hop_by_hop)) return true;
  }
  return false;
}

HeaderList upstream_request_fields(const HeaderList& page_fields) {
  HeaderList out;
  out.reserve(page_fields.size());
  for (const auto& [name, value] : page_fields) {
    if (!valid_field_name(name) || is_hop_by_hop(name) || platform::iequals(name, "host")) continue;
    auto trimmed = platform::trim_blanks(value);
    // The value is checked after trimming, so the text tested is exactly what goes upstream.
    if (!valid_field_value(trimmed)) continue;
    out.emplace_back(name, std::string(trimmed));
  }
  return out;
}

HeaderList page_answer_fields(HeaderList fields) {
  std::erase_if(fields, [](const auto& field) {
    return !valid_field_name(field.first) || is_hop_by_hop(field.first) ||
           !valid_field_value(field.second);
  });
  return fields;
}

int page_status(int upstream_status) {
  // For example, 404 passes unchanged, while 42 or 1000 becomes 200.
  return upstream_status >= 100 && upstream_status <= 999 ? upstream_status : 200;
}

}  // namespace nesk::proxy::forward
