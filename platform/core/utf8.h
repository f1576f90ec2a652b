#pragma once
// UTF-8 decoding by code point, as the Unicode standard's table of well-formed byte sequences has it:
// no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace nesk::platform {

struct Utf8Step {
  char32_t code_point;  // U+FFFD when the sequence is ill-formed
  std::size_t length;   // bytes taken: the sequence, or its maximal ill-formed subpart (at least 1)
  bool valid;
};

// Decodes the code point that starts at `pos` (which must be inside `text`).
Utf8Step decode_utf8_at(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// Every maximal ill-formed subpart becomes one U+FFFD, so any bytes can be shown as text.
std::string to_lossy_utf8(std::string_view bytes);

}  // namespace nesk::platform
