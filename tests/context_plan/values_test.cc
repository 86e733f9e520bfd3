/*
 * Tests the value predicates the renderer relies on: is_empty for JSON values, is_white_space and
 * is_blank for Unicode text, and node_type for reading a node's numeric type. Most cases go
 * through parsed JSON text, so spellings such as 0.0, -0 or 1e1 are covered.
 */
#include "context_plan/values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context_plan/render_support.h"
#include "recover/base/utf8.h"

namespace corvane::context_plan {
namespace {

using testing::parse;

// UTF-8 bytes of one code point from recover::utf8::append, so cases can name characters by
// number.
std::string code_point(std::uint32_t c) {
  std::string out;
  recover::utf8::append(out, c);
  return out;
}

// nullptr stands for an absent member; every spelling of numeric zero, including -0.0 and 0e5,
// counts as empty.
TEST(IsEmpty, AbsentNullFalseZeroAndEmptyContainersAreEmpty) {
  EXPECT_TRUE(is_empty(nullptr));
  for (const char* text : {"null", "false", "0", "-0", "0.0", "-0.0", "0e5", "\"\"", "[]", "{}"}) {
    EXPECT_TRUE(is_empty(parse(text))) << text;
  }
}

// Strings are non-empty even when blank or spelling zero or false, containers are non-empty once
// they hold any element, and an integer too large for 64 bits is still non-empty.
TEST(IsEmpty, EverythingElseIsNonEmpty) {
  for (const char* text : {"true", "1", "-1", "0.5", "1e-300", "\" \"", "\"0\"", "\"false\"",
                           "[null]", "[0]", "{\"a\":null}", "123456789012345678901234567890"}) {
    EXPECT_FALSE(is_empty(parse(text))) << text;
  }
}

// Scans every code point up to 0x10FFFF so that any extra or missing one shows in the comparison:
// 8 single points, 5 from tab to carriage return, 5 from 0x1C to space and 11 from 0x2000 to
// 0x200A make 29.
TEST(IsWhiteSpace, ExactlyTheUnicodeWhiteSpaceCodePoints) {
  std::vector<std::uint32_t> expected = {0x85,   0xA0,   0x1680, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
  for (std::uint32_t c = 0x09; c <= 0x0D; ++c) expected.push_back(c);
  for (std::uint32_t c = 0x1C; c <= 0x20; ++c) expected.push_back(c);
  for (std::uint32_t c = 0x2000; c <= 0x200A; ++c) expected.push_back(c);
  std::sort(expected.begin(), expected.end());
  std::vector<std::uint32_t> found;
  for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(static_cast<char32_t>(c))) found.push_back(c);
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(found.size(), 29u);
}

struct BlankCase {
  std::string text;
  bool blank;
};

// Blank means every decoded character is white space, and the empty string is blank. Bytes that
// fail to decode count as visible, and so do the zero-width and formatting characters listed.
TEST(IsBlank, UnicodeWhiteSpaceDecides) {
  const std::vector<BlankCase> cases = {
      {"", true},
      {" ", true},
      {" \t\n\v\f\r", true},
      {"\x1C\x1D\x1E\x1F", true},
      {code_point(0x3000), true},  // IDEOGRAPHIC SPACE
      {code_point(0x2028), true},  // LINE SEPARATOR
      {code_point(0x2029), true},  // PARAGRAPH SEPARATOR
      {code_point(0x0085), true},  // NEXT LINE
      {code_point(0x00A0), true},  // NO-BREAK SPACE
      {code_point(0x1680), true},
      {code_point(0x2000) + code_point(0x200A), true},
      {code_point(0x202F) + code_point(0x205F), true},
      {std::string(" ").append(code_point(0x3000)).append("\n"), true},
      {code_point(0x200B), false},  // ZERO WIDTH SPACE is not white space
      {code_point(0xFEFF), false},  // nor is ZERO WIDTH NO-BREAK SPACE
      {code_point(0x180E), false},  // nor MONGOLIAN VOWEL SEPARATOR
      {code_point(0x00AD), false},
      {"a", false},
      {"  x  ", false},
      {std::string(" ").append(code_point(0x200B)).append(" "), false},
      {code_point(0xD800), false},  // an unpaired surrogate is a visible character
      {"\xFF", false},              // so is a byte that does not decode
      {" \xE3\x80", false},         // and a truncated sequence
  };
  for (const BlankCase& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
}

struct TypeCase {
  const char* node;
  std::optional<int> type;
};

// Only a JSON number or boolean with a whole value in range counts. 10.0 and 1e1 give 10, and
// booleans give 0 and 1. 99 passes, while 100, negatives and fractions give nullopt. Strings,
// null, containers, a missing type member and a node that is not an object also give nullopt.
TEST(NodeType, ComparedByNumericValue) {
  const std::vector<TypeCase> cases = {
      {R"({"type":10})", 10},
      {R"({"type":10.0})", 10},
      {R"({"type":1e1})", 10},
      {R"({"type":0})", 0},
      {R"({"type":-0})", 0},
      {R"({"type":-0.0})", 0},
      {R"({"type":false})", 0},
      {R"({"type":true})", 1},
      {R"({"type":5,"x":1})", 5},
      {R"({"type":99})", 99},
      {R"({"type":"10"})", std::nullopt},
      {R"({"type":null})", std::nullopt},
      {R"({"type":[10]})", std::nullopt},
      {R"({"type":{}})", std::nullopt},
      {R"({"type":-1})", std::nullopt},
      {R"({"type":10.5})", std::nullopt},
      {R"({"type":100})", std::nullopt},
      {R"({"type":1e300})", std::nullopt},
      {R"({"type":100000000000000000000000000010})", std::nullopt},
      {R"({"kind":0})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"type":0}])", std::nullopt},
      {R"(0)", std::nullopt},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(node_type(parse(c.node)), c.type) << c.node;
}

}  // namespace
}  // namespace corvane::context_plan
