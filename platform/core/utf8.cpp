/*
 * Decodes UTF-8 one code point at a time; validation and lossy conversion both walk the text by
 * calling the decoder and advancing by the length it reports, which is at least 1, so each loop
 * ends.
 */
#include "platform/core/utf8.h"

namespace nesk::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

Utf8Step decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t value = 0;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4; later bytes are 80..BF.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // Leads C0, C1 and F5..FF fall to the else branch, since they only begin overlong or
  // out-of-range forms; 80..BF are continuation bytes and cannot lead.
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut short by the end of the text takes the i bytes seen so far: E2 82 at the end
    // gives length 2 and one U+FFFD.
    if (pos + i >= text.size()) return {kReplacement, i, false};
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    const bool fits = i == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    if (!fits) return {kReplacement, i, false};
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_at(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      // One replacement per ill-formed subpart, so the output can outgrow the reserved size: a
      // lone FF byte becomes three bytes.
      out.append("\xEF\xBF\xBD");
    }
    pos += step.length;
  }
  return out;
}

}  // namespace nesk::platform
