#include <gtest/gtest.h>

#include <string_view>

#include "recover/base/hex.h"
#include "recover/base/utf8.h"

namespace corvane::recover {
namespace {

TEST(HexDigits, EitherCaseAndNothingElse) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  for (const char c : std::string_view("gG/:@`\x80 -")) {
    EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
    EXPECT_FALSE(is_hex_digit(c));
  }
}

TEST(CodePointCount, CountsSequencesNotBytes) {
  EXPECT_EQ(utf8::code_point_count(""), 0U);
  EXPECT_EQ(utf8::code_point_count("abc"), 3U);
  // é, an em dash, an emoji and a lone surrogate in its generalised form.
  EXPECT_EQ(utf8::code_point_count("\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80\xED\xA0\xBD"), 4U);
}

}  // namespace
}  // namespace corvane::recover
