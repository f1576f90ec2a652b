/*
 * Decodes percent escapes in one pass and checks that every "%" begins a complete escape. Both go
 * through escape_at, so they agree on what counts as an escape.
 */
#include "platform/core/percent_decode.h"

namespace nesk::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that an escape at `at` stands for, or -1 when no escape starts there.
int escape_at(std::string_view text, std::size_t at) {
  // Fewer than two characters after the "%" means no escape, so "%4" at the end is kept.
  if (text[at] != '%' || at + 2 >= text.size()) return -1;
  const int high = hex_value(text[at + 1]);
  const int low = hex_value(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int byte = escape_at(text, i);
    if (byte < 0) {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(static_cast<char>(byte));
    // Skips the two hex digits. The output is never rescanned, so "%2541" gives "%41".
    i += 2;
  }
  return out;
}

bool has_only_valid_escapes(std::string_view text) {
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (escape_at(text, i) < 0) return false;
  }
  return true;
}

}  // namespace nesk::platform
