#pragma once
// Percent-encoding of URL text, byte for byte and whatever the locale: a byte that may not stand as
// it is becomes "%" and two upper-case hex digits.

#include <string>
#include <string_view>

namespace nesk::platform {

// Appends `text` to `out`, each byte for which `stands(byte)` does not hold encoded.
template <class Stands>
void append_percent_encoded(std::string& out, std::string_view text, Stands stands) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (stands(c)) {
      out += raw;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace nesk::platform
