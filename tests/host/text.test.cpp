// UTF-8 decoding, the White_Space and control classes, and trimming by code point.

#include <gtest/gtest.h>

#include <string>

#include "platform/core/trim.h"
#include "platform/core/unicode_class.h"
#include "platform/core/utf8.h"

namespace nesk::platform {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  const struct {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xC4\x80 \xE2\x86\x92 \xF0\x9F\x8E\xA8", true, "\xC4\x80 \xE2\x86\x92 \xF0\x9F\x8E\xA8"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"a\xC0\xAF", false, "a" + R + R},              // overlong "/"
      {"\xE0\x80\xAF", false, R + R + R},             // overlong, 3 bytes
      {"\xED\xA0\x80", false, R + R + R},             // surrogate U+D800
      {"\xF4\x90\x80\x80", false, R + R + R + R},     // above U+10FFFF
      {"\xE2\x86", false, R},                          // cut short at the end
      {"\xE2\x86x", false, R + "x"},                   // cut short inside
      {"\x80", false, R},                              // lone continuation byte
      {"\xFF\xFE", false, R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.lossy);
  }
}

TEST(Utf8, DecodesCodePointsAndLengths) {
  const std::string text = "a\xC2\x85\xE3\x80\x80\xF0\x9F\x8E\xA8";
  const Utf8Step a = decode_utf8_at(text, 0);
  const Utf8Step nel = decode_utf8_at(text, 1);
  const Utf8Step ideographic = decode_utf8_at(text, 3);
  const Utf8Step palette = decode_utf8_at(text, 6);
  EXPECT_EQ(a.code_point, U'a');
  EXPECT_EQ(nel.code_point, 0x85u);
  EXPECT_EQ(nel.length, 2u);
  EXPECT_EQ(ideographic.code_point, 0x3000u);
  EXPECT_EQ(palette.code_point, 0x1F3A8u);
  EXPECT_EQ(palette.length, 4u);
}

TEST(UnicodeClass, WhiteSpaceIsExactlyTheUnicodeSet) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000,
                            0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Zero-width space and the byte-order mark look blank but are not white space.
  const char32_t other[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x7F, 0x84, 0x86, 0x200B, 0x2060, 0xFEFF};
  for (const char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(UnicodeClass, ControlIsC0DelAndC1) {
  for (const char32_t c : {0x00, 0x1F, 0x7F, 0x80, 0x9F}) EXPECT_TRUE(is_control(c));
  for (const char32_t c : {0x20, 0x7E, 0xA0, 0x200B}) EXPECT_FALSE(is_control(c));
}

TEST(Trim, RemovesWhiteSpaceByCodePoint) {
  EXPECT_EQ(trim_white_space("  \t http://h \r\n"), "http://h");
  EXPECT_EQ(trim_white_space("\xC2\x85\xE3\x80\x80x y\xC2\xA0\xE2\x80\xA8"), "x y");
  // "Ā" (C4 80) ends in a byte that is the second half of U+0080's encoding; it must stay.
  EXPECT_EQ(trim_white_space("\xC4\x80"), "\xC4\x80");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
  // Ill-formed bytes are text, not space.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \xE3\x80\x80\xC2\x85\n"));
  EXPECT_FALSE(is_blank(" . "));
}

}  // namespace
}  // namespace nesk::platform
