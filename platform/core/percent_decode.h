#pragma once
// Percent-decoding of URL text ("%41" is "A"), byte for byte: nothing is checked or changed beyond
// the escapes themselves.

#include <string>
#include <string_view>

namespace nesk::platform {

// Each "%" followed by two hex digits becomes that byte. A "%" without them stays as it is, as URL
// readers do.
std::string percent_decode(std::string_view text);

// Whether every "%" in `text` starts an escape of two hex digits.
bool has_only_valid_escapes(std::string_view text);

}  // namespace nesk::platform
