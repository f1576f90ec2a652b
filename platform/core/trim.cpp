/*
 * Trims Unicode white space from both ends by decoding the text as UTF-8 and keeping the span from
 * the first to the last code point that is not white space.
 */
#include "platform/core/trim.h"

#include "platform/core/unicode_class.h"
#include "platform/core/utf8.h"

namespace nesk::platform {

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_at(text, pos);
    // Bytes that do not decode are kept as content and never trimmed. Text that is all white space
    // gives an empty view.
    if (!step.valid || !is_white_space(step.code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + step.length;
    }
    pos += step.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace nesk::platform
