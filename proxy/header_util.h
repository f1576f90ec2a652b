#pragma once
// Small helpers over header fields: lookups by name (without regard to case) and validity.

#include <cstdint>
#include <optional>
#include <string_view>

#include "proxy/exchange.h"

namespace nesk::proxy {

// The value of the first field named `name` (compared without regard to case).
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// Fields that describe one HTTP/1.1 connection or its framing (Connection, Transfer-Encoding, ...):
// the session that writes an answer sets its own, HTTP/2 forbids them.
bool connection_specific_field(std::string_view name);

// The one length all Content-Length fields agree on, if there are any and all are clean numbers.
std::optional<std::uint64_t> declared_length(const HeaderList& headers);

// Whether a name is an HTTP token and a value has no control characters but HTAB: what may be
// written into an answer's head without changing its meaning.
bool valid_field_name(std::string_view name);
bool valid_field_value(std::string_view value);

// The refusal of a request whose method is not an HTTP token, which the upstream client cannot send.
// The HTTP/1.1 parser meets such a method first and answers with the forwarder's own text.
inline constexpr std::string_view INVALID_METHOD_TEXT = "invalid HTTP method";

}  // namespace nesk::proxy
