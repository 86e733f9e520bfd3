/*
 * Tests the JSON writer: canonical text for parsed values, output for values built in code, the
 * error it throws for values with no JSON form, and surrogate pairs. Parsed inputs go through
 * load_json and then dump_json, so each expected string pins both what the reader keeps and how
 * the writer spells it. For the randomized escaping test, escaped_slowly and utf8 build the
 * expected output and the writer's input from the same list of code points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"

namespace corvane::recover {
namespace {

// One load-then-dump check; the input may use any spelling the reader accepts.
struct DumpCase {
  std::string input;     // parsed with load_json
  std::string expected;  // dump_json of the parsed value
};

TEST(JsonWrite, CanonicalFormOfParsedValues) {
  const std::vector<DumpCase> cases = {
      {" null ", "null"},
      {"true", "true"},
      {"false", "false"},
      // integers: exact, whatever their size
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"-0", "0"},
      // floats: shortest round trip, fixed in [1e-4, 1e16), exponent form otherwise
      {"1e2", "100.0"},
      {"1.0", "1.0"},
      {"100.000", "100.0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"0.000123", "0.000123"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"1.5e16", "1.5e+16"},
      {"123456789012345678", "123456789012345678"},
      {"123456789012345678.0", "1.2345678901234568e+17"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"0.1", "0.1"},
      {"2.5", "2.5"},
      {"1234.5678", "1234.5678"},
      {"1e100", "1e+100"},
      {"-1.25e-7", "-1.25e-07"},
      {"9999999999999998.0", "9999999999999998.0"},
      // strings: escapes, lower-case \u, pairs for astral code points, slash kept
      {R"("a/b")", R"("a/b")"},
      {R"("\u00e9\n\ud83d\ude00")", R"("\u00e9\n\ud83d\ude00")"},
      {"\"\xC3\xA9\"", R"("\u00e9")"},
      {"\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
      {"\"\x7F\"", R"("\u007f")"},
      {R"("\u0000\u001f\u0001")", R"("\u0000\u001f\u0001")"},
      {R"("\"\\\b\f\n\r\t")", R"("\"\\\b\f\n\r\t")"},
      {R"("\uFFFF\u2028")", R"("\uffff\u2028")"},
      {R"("\ud800")", R"("\ud800")"},
      {R"("\udc00\ud800")", R"("\udc00\ud800")"},
      // structure: no white space, members in their own order
      {R"( { "z" : 1 , "a" : [ 1 , { } , [ ] ] } )", R"({"z":1,"a":[1,{},[]]})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"\u00e9":"\u00e9"})", R"({"\u00e9":"\u00e9"})"},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.input);
    // Loading decides the kind: "-0" has no point or exponent and dumps as the integer 0, while
    // "-0.0" is a float and keeps its sign.
    EXPECT_EQ(dump_json(load_json(c.input)), c.expected);
  }
}

TEST(JsonWrite, ProgramBuiltValues) {
  const Json value = JsonObject{{"b", JsonArray{Json(1), Json(2.0), Json(nullptr)}},
                                {"a", Json(std::string("x"))},
                                {"t", Json(true)}};
  // Members keep their insertion order ("b" before "a"), and Json(2.0) dumps with a point so it
  // stays apart from Json(1).
  EXPECT_EQ(dump_json(value), R"({"b":[1,2.0,null],"a":"x","t":true})");
  EXPECT_EQ(dump_json(Json(-42)), "-42");
  // The most negative int64 has no positive counterpart, so this checks its digits are written
  // without negating it.
  EXPECT_EQ(dump_json(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

TEST(JsonWrite, FailsWithTheLowerLevelErrorForWhatHasNoJsonForm) {
  // "[1e400]" loads without throwing, but its number cannot be dumped; the JsonInteger cases are
  // digit texts with a leading zero, a negative zero, no digits, or a fraction.
  const std::vector<Json> cases = {
      Json(std::numeric_limits<double>::infinity()),
      Json(-std::numeric_limits<double>::infinity()),
      Json(std::nan("")),
      load_json("[1e400]"),
      Json(std::string("\xFF")),
      Json(JsonInteger{"007"}),
      Json(JsonInteger{"-0"}),
      Json(JsonInteger{""}),
      Json(JsonInteger{"1.5"}),
  };
  for (const Json& value : cases) {
    EXPECT_THROW((void)dump_json(value), MalformedData);
    // The RecoveryError handler comes first, so it catches a MalformedData that is also a
    // RecoveryError and fails the test.
    try {
      (void)dump_json(value);
    } catch (const RecoveryError&) {
      ADD_FAILURE() << "a failed dump must not be a RecoveryError";
    } catch (const MalformedData&) {
    }
  }
}

// The writer's escaping, one code point at a time, as plainly as it can be said.
std::string escaped_slowly(const std::u32string& code_points) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  const auto unit = [&](std::uint32_t u) {
    out += "\\u";
    for (const int shift : {12, 8, 4, 0}) out += HEX[(u >> shift) & 0xF];
  };
  for (const char32_t c : code_points) {
    // Code points with a short escape take it and skip the generic branch below; '/' is not among
    // them and is copied as is.
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
      // For U+1F600, c - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF =
      // 0x200 gives 0xDE00, matching the pair in the table.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out + "\"";
}

// Encodes each code point without range checks; U+00E9 becomes 0xC3 0xA9, as in the "\xC3\xA9"
// case above.
std::string utf8(const std::u32string& code_points) {
  std::string text;
  for (const char32_t c : code_points) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// Long runs of plain text are written eight bytes a step; every mix of plain runs
// and bytes to escape, short texts and ones long enough to be measured first,
// comes out byte for byte as escaping one code point at a time would write it.
TEST(JsonWrite, TextsOfEveryMixAreEscapedAsOneCodePointAtATime) {
  std::mt19937 random(1217);
  const char32_t specials[] = {U'"', U'\\', U'\n', U'\t', 0x01, 0x1F, 0x7F, 0xE9, 0x20AC, 0x1F600};
  for (int round = 0; round < 300; ++round) {
    // Every third round is 5000 to 13999 code points long, so the long-text path is used; the
    // other rounds stay under 40.
    const std::size_t length = round % 3 == 0 ? 5000 + random() % 9000 : random() % 40;
    // Runs of plain text average special_every code points; a value of 1 makes every code point
    // special.
    const unsigned special_every = 1 + random() % 64;
    std::u32string code_points;
    for (std::size_t i = 0; i < length; ++i) {
      // Plain code points fall in 0x20..0x7E, which both escapers copy unchanged.
      code_points += random() % special_every == 0 ? specials[random() % std::size(specials)]
                                                   : static_cast<char32_t>(0x20 + random() % 0x5F);
    }
    EXPECT_EQ(dump_json(Json(utf8(code_points))), escaped_slowly(code_points)) << round;
  }
}

TEST(JsonWrite, SeparateHighAndLowSurrogatesReadBackAsOneCodePoint) {
  // Two code points that only escapes can tell apart from one astral code point.
  const std::string separate = "\xED\xA0\xBD\xED\xB8\x80";
  // Each three-byte sequence holds one lone surrogate, so the writer escapes each one, and the two
  // escapes form the same pair as U+1F600.
  EXPECT_EQ(dump_json(Json(separate)), R"("\ud83d\ude00")");
  // The reader joins the pair, so the text comes back as the four-byte form of U+1F600 and differs
  // from `separate`.
  EXPECT_EQ(*load_json(dump_json(Json(separate))).as_text(), "\xF0\x9F\x98\x80");
}

TEST(JsonWrite, ShortestFloatsReadBackExactly) {
  // The samples sit at edges of the format: 1e-4 is the lowest fixed-form value, 9.999999999e15
  // lies just below the switch at 1e16, and the limits cover subnormal, smallest normal and
  // largest.
  const std::vector<double> samples = {0.1 + 0.2,
                                       1.0 / 3.0,
                                       2.0 / 3.0 * 1e-5,
                                       123456.789e10,
                                       std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::min(),
                                       std::numeric_limits<double>::max(),
                                       1e-4,
                                       9.999999999e15};
  for (const double sample : samples) {
    for (const double value : {sample, -sample}) {
      SCOPED_TRACE(value);
      const Json back = load_json(dump_json(Json(value)));
      // The value must come back as a float, not as an integer; a dump like "100.0" keeps the
      // point for this.
      ASSERT_NE(back.as_float(), nullptr);
      EXPECT_EQ(*back.as_float(), value);
    }
  }
}

}  // namespace
}  // namespace corvane::recover
