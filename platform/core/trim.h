#pragma once
// Trimming. Of Unicode White_Space, code point by code point, where the host reads text people
// wrote (ill-formed bytes count as text, so they are never trimmed away); of bytes chosen by a rule,
// where a protocol names the blanks (the spaces and tabs around an HTTP field value).

#include <string_view>

namespace nesk::platform {

std::string_view trim_white_space(std::string_view text);

// True when the text is empty or white space only.
bool is_blank(std::string_view text);

// `text` without the bytes around it for which `trimmed(byte)` holds.
template <class Predicate>
constexpr std::string_view trim_bytes(std::string_view text, Predicate trimmed) {
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

// `text` without the spaces and tabs around it.
constexpr std::string_view trim_blanks(std::string_view text) {
  return trim_bytes(text, [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace nesk::platform
