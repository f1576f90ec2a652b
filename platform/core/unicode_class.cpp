/*
 * Classifies one code point: White_Space by a switch over single points plus two ranges, controls
 * by the C0 range and 7F..9F.
 */
#include "platform/core/unicode_class.h"

namespace nesk::platform {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (c >= 0x0009 && c <= 0x000D) || (c >= 0x2000 && c <= 0x200A);
  }
}

bool is_control(char32_t c) { return c <= 0x001F || (c >= 0x007F && c <= 0x009F); }

}  // namespace nesk::platform
