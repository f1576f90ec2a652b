/*
 * Header helpers: lookup by name without regard to case, recognition of connection-specific
 * fields, agreement among Content-Length values, and token and control-character checks. Each
 * function is one pass over its input, with no shared state.
 */
#include "proxy/header_util.h"

#include <array>
#include <charconv>

#include "platform/core/ascii.h"

namespace nesk::proxy {

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [field, value] : headers) {
    // Only the first match counts; later fields of the same name are ignored.
    if (platform::iequals(field, name)) return std::string_view(value);
  }
  return std::nullopt;
}

bool connection_specific_field(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kFields{
      "connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "te", "trailer"};
  for (const auto field : kFields) {
    if (platform::iequals(name, field)) return true;
  }
  return false;
}

std::optional<std::uint64_t> declared_length(const HeaderList& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    if (!platform::iequals(name, "content-length")) continue;
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // Empty values, non-digits, trailing bytes ("12 ") and values past uint64 (out of range) all
    // reject the whole list.
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    // Repeats must agree: "5","5" gives 5; "5","6" gives nullopt.
    if (length && *length != parsed) return std::nullopt;
    length = parsed;
  }
  // With no Content-Length field this is nullopt too, the same as an invalid one.
  return length;
}

bool valid_field_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool valid_field_value(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass.
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

}  // namespace nesk::proxy
