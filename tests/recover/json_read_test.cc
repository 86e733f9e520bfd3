/*
 * Checks the tree JSON reader. It covers the sentence each bad text is refused with (the document
 * reader must give the same one), how each kind reads, exact integers against double floats,
 * escapes and surrogates, the canonical-shape flag and the spans of top-level children, limits on
 * nesting and truncation, detection of byte encodings, and structural equality. The local refusal
 * helpers wrap load_json and load_json_bytes and pass the caller's source location on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/json_document.h"
#include "support/refusal.h"

namespace corvane::recover {
namespace {

// The sentence that reading `text` is refused with.
std::string refusal(std::string_view text,
                    std::source_location where = std::source_location::current()) {
  // Forwarding `where` makes a missing refusal report the calling test line rather than this
  // helper.
  return testing::refusal([&] { return load_json(text); }, where);
}

// The sentence that reading `bytes` is refused with.
std::string refusal_of_bytes(const std::vector<std::uint8_t>& bytes,
                             std::source_location where = std::source_location::current()) {
  return testing::refusal([&] { return load_json_bytes(bytes); }, where);
}

// Copies each char of the text into a byte vector for load_json_bytes.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct RefusalCase {
  std::string text;
  std::string message;
};

// Duplicate names are reported when an object closes, so an object that never closes hits the
// syntax error first. NaN, Infinity and -Infinity get their own sentence, while lower-case
// look-alikes are plain syntax errors. Undecodable UTF-8 is refused before parsing, ahead of any
// constant, and only space, tab, line feed and carriage return count as white space outside
// strings.
TEST(JsonRead, RefusesWithTheSentenceOfTheFirstProblemMet) {
  const std::vector<RefusalCase> cases = {
      // duplicate names, checked when the object closes
      {R"({"a":1,"a":1})", "Duplicate JSON key."},
      {R"({"a":1,"b":{"c":2,"c":3}})", "Duplicate JSON key."},
      {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":0})",
       "Duplicate JSON key."},
      {R"([{"a":1,"a":2}, )", "Duplicate JSON key."},  // unterminated after the object
      {R"({"a":1,"a":2)", "Invalid JSON."},            // never closes: syntax error first
      {R"([NaN, {"a":1,"a":2}])", "Invalid JSON constant."},
      // the three constants and their look-alikes
      {"NaN", "Invalid JSON constant."},
      {"[1, -Infinity]", "Invalid JSON constant."},
      {R"({"x": Infinity})", "Invalid JSON constant."},
      {"nan", "Invalid JSON."},
      {"inf", "Invalid JSON."},
      {"-inf", "Invalid JSON."},
      {"infinity", "Invalid JSON."},
      // numbers
      {"01", "Invalid JSON."},
      {"+1", "Invalid JSON."},
      {".5", "Invalid JSON."},
      {"1.", "Invalid JSON."},
      {"1e", "Invalid JSON."},
      {"1e+", "Invalid JSON."},
      {"-", "Invalid JSON."},
      {"0x10", "Invalid JSON."},
      {"-01", "Invalid JSON."},
      {std::string(JSON_MAX_INTEGER_DIGITS + 1, '7'), "Invalid JSON."},
      // strings
      {"\"a\tb\"", "Invalid JSON."},
      {"\"a\x01\"", "Invalid JSON."},
      {R"("\x41")", "Invalid JSON."},
      {R"("\u12")", "Invalid JSON."},
      {R"("\u12G4")", "Invalid JSON."},
      {R"("\)", "Invalid JSON."},
      {R"("abc)", "Invalid JSON."},
      {R"("\ud800\u12")", "Invalid JSON."},
      // structure and white space
      {"", "Invalid JSON."},
      {"   ", "Invalid JSON."},
      {"[1,]", "Invalid JSON."},
      {"{\"a\":1,}", "Invalid JSON."},
      {"{1:2}", "Invalid JSON."},
      {"[1 2]", "Invalid JSON."},
      {"{\"a\" 1}", "Invalid JSON."},
      {"1 2", "Invalid JSON."},
      {"nullx", "Invalid JSON."},
      {"tru", "Invalid JSON."},
      {"\f1", "Invalid JSON."},
      {"[1]\v", "Invalid JSON."},
      {"\xEF\xBB\xBF{}", "Invalid JSON."},  // U+FEFF at the start of text input
      // text that is not UTF-8
      {"\"\xFF\"", "Invalid JSON."},
      {"\"\xC0\xAF\"", "Invalid JSON."},          // overlong
      {"\"\xE2\x82\"", "Invalid JSON."},          // truncated sequence
      {"\"\xF4\x90\x80\x80\"", "Invalid JSON."},  // above U+10FFFF
      {"[NaN, \"\xFF\"]", "Invalid JSON."},       // undecodable before anything else
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(c.text), c.message);
    // Both readers are held to the identical sentence on every case.
    EXPECT_EQ(testing::refusal([&] { return JsonDocument::parse(c.text); }), c.message);
  }
}

// find returns a pointer, null for a missing name, and integers keep their text, as "-12" shows.
TEST(JsonRead, ReadsEachKind) {
  const Json value = load_json(R"( {"n":null,"t":true,"f":false,"i":-12,"x":1.5,"s":"a\/b",)"
                               R"("a":[1,[]],"o":{}} )");
  ASSERT_NE(value.as_object(), nullptr);
  EXPECT_TRUE(value.find("n")->is_null());
  EXPECT_EQ(*value.find("t")->as_boolean(), true);
  EXPECT_EQ(*value.find("f")->as_boolean(), false);
  EXPECT_EQ(value.find("i")->as_integer()->digits, "-12");
  EXPECT_EQ(*value.find("x")->as_float(), 1.5);
  EXPECT_EQ(*value.find("s")->as_text(), "a/b");
  EXPECT_EQ(value.find("a")->as_array()->size(), 2u);
  EXPECT_TRUE(value.find("o")->as_object()->empty());
  EXPECT_EQ(value.find("missing"), nullptr);
}

TEST(JsonRead, KeepsMemberOrderAndAllowsTheSameNameInDifferentObjects) {
  // Members keep text order, and the name "a" appears inside "z" and at top level without counting
  // as a duplicate.
  const Json value = load_json(R"({"z":{"a":1},"a":{"a":2},"m":0})");
  const JsonObject& members = *value.as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "z");
  EXPECT_EQ(members[1].name, "a");
  EXPECT_EQ(members[2].name, "m");
}

// A number with no fraction or exponent stays a digit string of up to JSON_MAX_INTEGER_DIGITS, and
// "-0" becomes "0". A number with either part becomes a double: it overflows to infinity and
// underflows to zero with its sign kept, even when the exponent is too large for any integer type.
TEST(JsonRead, IntegersAreExactAndFloatsAreDoubles) {
  EXPECT_EQ(load_json("123456789012345678901234567890").as_integer()->digits,
            "123456789012345678901234567890");
  EXPECT_EQ(load_json("-0").as_integer()->digits, "0");
  EXPECT_EQ(load_json(std::string(JSON_MAX_INTEGER_DIGITS, '9')).as_integer()->digits.size(),
            JSON_MAX_INTEGER_DIGITS);
  EXPECT_EQ(*load_json("1e2").as_float(), 100.0);
  EXPECT_EQ(*load_json("1.0").as_float(), 1.0);
  const double negative_zero = *load_json("-0.0").as_float();
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(negative_zero));
  EXPECT_EQ(*load_json("1e400").as_float(), INFINITY);
  EXPECT_EQ(*load_json("-1E+400").as_float(), -INFINITY);
  EXPECT_EQ(*load_json("1e-400").as_float(), 0.0);
  EXPECT_TRUE(std::signbit(*load_json("-0.000001e-400").as_float()));
  EXPECT_EQ(*load_json("12345678901234567890e-400").as_float(), 0.0);
  EXPECT_EQ(*load_json("0.00001e400").as_float(), INFINITY);
  // 5e-324 reads as the smallest subnormal double rather than flushing to zero.
  EXPECT_EQ(*load_json("5e-324").as_float(), 4.9406564584124654e-324);
  EXPECT_EQ(*load_json("1e99999999999999999999999").as_float(), INFINITY);
}

TEST(JsonRead, EscapesAndSurrogates) {
  // Escapes decode to UTF-8. A high surrogate followed by a low one combines into one code point,
  // and any other surrogate is written in its own three-byte form.
  EXPECT_EQ(*load_json(R"("\"\\\/\b\f\n\r\t")").as_text(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(*load_json(R"("\u00E9\u00e9")").as_text(), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(*load_json(R"("\ud83d\ude00")").as_text(), "\xF0\x9F\x98\x80");
  // unpaired surrogates are kept as their own code points
  EXPECT_EQ(*load_json(R"("\ud83d")").as_text(), "\xED\xA0\xBD");
  EXPECT_EQ(*load_json(R"("\ude00\ud83d")").as_text(), "\xED\xB8\x80\xED\xA0\xBD");
  // After an unpaired high surrogate, the next character or non-surrogate escape is read normally.
  EXPECT_EQ(*load_json(R"("\ud83dx")").as_text(), "\xED\xA0\xBDx");
  EXPECT_EQ(*load_json(R"("\ud83d\u0041")").as_text(),
            "\xED\xA0\xBD"
            "A");
  // encoded surrogates in the input text pass as unpaired surrogates
  EXPECT_EQ(*load_json("\"\xED\xA0\xBD\"").as_text(), "\xED\xA0\xBD");
}

TEST(JsonRead, LongStringsWithEscapedQuotesAndBackslashRuns) {
  // Long enough that the reader sizes the string from where it ends: the escaped
  // quotes and backslash runs must not be taken for that end.
  std::string expected;
  std::string literal = "\"";
  for (int i = 0; i < 3000; ++i) {
    // Each round adds a, an escaped quote, b, an escaped backslash, an escaped quote, c and an
    // escaped backslash. Every inner quote therefore follows an odd run of backslashes, and only
    // the closing quote follows an even run.
    expected += "a\"b\\\"c\\";
    literal += R"(a\"b\\\"c\\)";
  }
  literal += "\"";
  const Json parsed = load_json("[" + literal + "," + literal + "]");
  ASSERT_EQ(parsed.as_array()->size(), 2u);
  EXPECT_EQ(*(*parsed.as_array())[0].as_text(), expected);
  // The dump reproduces the literal byte for byte, so the writer escapes quotes and backslashes
  // the same way.
  EXPECT_EQ(dump_json(parsed), "[" + literal + "," + literal + "]");
  // Without its closing quote, the text ends right after an escaped backslash, which must read as
  // unterminated.
  EXPECT_EQ(refusal(literal.substr(0, literal.size() - 1)), "Invalid JSON.");
}

TEST(JsonRead, ShapeNamesTheCanonicalSpellingAndNothingElse) {
  struct Case {
    std::string text;
    bool canonical;
  };
  const std::vector<Case> cases = {
      {R"({"a":[1,-2,0.5,1e+20,true,null,"x"]})", true},
      {R"(["\"\\\b\f\n\r\t\u0001\u007f\u00e9\ud83d\ude00\ud800"])", true},
      {R"("\udc00\ud800")", true},
      {"[ 1]", false},
      {"1\n", false},
      {R"("\/")", false},
      {R"("\u00E9")", false},
      {R"("\u0041")", false},
      {R"("\u0022")", false},
      {R"("\u000a")", false},
      {R"("\ud800\u0041")", false},
      {"\"\xC3\xA9\"", false},
      {"\"\x7F\"", false},
      {"-0", false},
      {"1.0e0", false},
      {"100000000000000000000.0", false},
      {"1e+20", true},
      {"0.0001", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonTextShape shape;
    const Json value = load_json(c.text, shape);
    EXPECT_EQ(shape.canonical, c.canonical);
    // This second check ties the flag to a round trip through dump_json.
    EXPECT_EQ(dump_json(value) == c.text, c.canonical);
  }
}

// The byte tests step over whole blocks of plain text: one byte the writer would
// escape, or one that is not UTF-8, must be seen wherever it stands.
TEST(JsonRead, EveryPositionOfALongStringIsChecked) {
  const std::string plain(150, 'a');
  for (std::size_t at = 0; at < plain.size(); ++at) {
    SCOPED_TRACE(at);
    const auto with = [&](std::string_view bytes) {
      // Inserts the bytes at every offset of a 150-byte run, so each position of a long string is
      // tried.
      return "\"" + plain.substr(0, at) + std::string(bytes) + plain.substr(at) + "\"";
    };
    const auto canonical = [](const std::string& text) {
      JsonTextShape shape;
      static_cast<void>(load_json(text, shape));
      return shape.canonical;
    };
    // "b" keeps the string canonical, raw DEL and "é" make it non-canonical, and a lone lead byte
    // or 0xFF is not UTF-8 and is refused.
    EXPECT_TRUE(canonical(with("b")));
    EXPECT_FALSE(canonical(with("\x7F")));
    EXPECT_FALSE(canonical(with("\xC3\xA9")));
    EXPECT_EQ(refusal(with("\xC3")), "Invalid JSON.");
    EXPECT_EQ(refusal(with("\xFF")), "Invalid JSON.");
  }
}

// children records the byte span of each top-level array item or object member value, without
// surrounding white space. The same shape is reused across reads below, so each load has to reset
// it, and a scalar root leaves it empty.
TEST(JsonRead, ShapeListsWhereTheTopLevelChildrenLie) {
  const std::string array = R"( [ 1 , {"a":[2]} ,"x\"y" ] )";
  JsonTextShape shape;
  static_cast<void>(load_json(array, shape));
  std::vector<std::string> children;
  for (const JsonSpan& span : shape.children) {
    children.push_back(array.substr(span.begin, span.end - span.begin));
  }
  EXPECT_EQ(children, (std::vector<std::string>{"1", R"({"a":[2]})", R"("x\"y")"}));

  const std::string object = R"({"a":"b","c":{"d":1}})";
  static_cast<void>(load_json(object, shape));
  children.clear();
  for (const JsonSpan& span : shape.children) {
    children.push_back(object.substr(span.begin, span.end - span.begin));
  }
  EXPECT_EQ(children, (std::vector<std::string>{R"("b")", R"({"d":1})"}));

  static_cast<void>(load_json(R"("text")", shape));
  EXPECT_TRUE(shape.children.empty());
}

// Exactly JSON_MAX_DEPTH nested arrays still read, and one more level is refused with the ordinary
// syntax sentence. A million unclosed brackets, or a million unclosed object openers, are refused
// the same way.
TEST(JsonRead, NestingBeyondTheLimitIsRefusedNotACrash) {
  const std::size_t depth = JSON_MAX_DEPTH;
  const std::string deepest_allowed = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_NO_THROW((void)load_json(deepest_allowed));
  const std::string one_deeper = "[" + deepest_allowed + "]";
  EXPECT_EQ(refusal(one_deeper), "Invalid JSON.");
  EXPECT_EQ(refusal(std::string(1'000'000, '[')), "Invalid JSON.");
  std::string objects;
  for (int i = 0; i < 1'000'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(refusal(objects), "Invalid JSON.");
}

TEST(JsonRead, TruncatedDocumentsNeverCrash) {
  const std::string document =
      R"({"a":[1,2.5e3,-0.0,"x\u00e9\ud83d\ude00\n",{"b":null,"c":true}],"d":false})";
  // Every proper prefix, the empty one included, must be refused with the syntax sentence.
  for (std::size_t length = 0; length < document.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(refusal(document.substr(0, length)), "Invalid JSON.");
  }
}

// A byte-order mark selects the encoding when present; the unmarked cases show that the pattern of
// zero bytes selects it otherwise. Every case decodes to the same one-item array.
TEST(JsonReadBytes, DetectsTheEncoding) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  // Each encodes ["é"].
  const std::vector<Case> cases = {
      {"utf-8", {'[', '"', 0xC3, 0xA9, '"', ']'}},
      {"utf-8 with mark", {0xEF, 0xBB, 0xBF, '[', '"', 0xC3, 0xA9, '"', ']'}},
      {"utf-16le", {'[', 0, '"', 0, 0xE9, 0, '"', 0, ']', 0}},
      {"utf-16be", {0, '[', 0, '"', 0, 0xE9, 0, '"', 0, ']'}},
      {"utf-16le with mark", {0xFF, 0xFE, '[', 0, '"', 0, 0xE9, 0, '"', 0, ']', 0}},
      {"utf-16be with mark", {0xFE, 0xFF, 0, '[', 0, '"', 0, 0xE9, 0, '"', 0, ']'}},
      {"utf-32le", {'[', 0, 0, 0, '"', 0, 0, 0, 0xE9, 0, 0, 0, '"', 0, 0, 0, ']', 0, 0, 0}},
      {"utf-32be", {0, 0, 0, '[', 0, 0, 0, '"', 0, 0, 0, 0xE9, 0, 0, 0, '"', 0, 0, 0, ']'}},
      {"utf-32le with mark",
       {0xFF, 0xFE, 0, 0, '[', 0, 0, 0, '"', 0, 0, 0, 0xE9, 0, 0, 0, '"', 0, 0, 0, ']', 0, 0, 0}},
      {"utf-32be with mark",
       {0, 0, 0xFE, 0xFF, 0, 0, 0, '[', 0, 0, 0, '"', 0, 0, 0, 0xE9, 0, 0, 0, '"', 0, 0, 0, ']'}},
  };
  const Json expected = JsonArray{Json("\xC3\xA9")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load_json_bytes(c.bytes), expected);
  }
}

TEST(JsonReadBytes, ShortInputsAndSurrogates) {
  EXPECT_EQ(load_json_bytes(bytes_of("7")), Json(7));
  // Inputs shorter than four bytes are still told apart: '7' then 0 is UTF-16LE, and 0 then '7' is
  // UTF-16BE.
  EXPECT_EQ(load_json_bytes(std::vector<std::uint8_t>{'7', 0}), Json(7));  // UTF-16LE
  EXPECT_EQ(load_json_bytes(std::vector<std::uint8_t>{0, '7'}), Json(7));  // UTF-16BE
  // Trailing white space after the value is accepted.
  EXPECT_EQ(load_json_bytes(bytes_of("12 ")), Json(12));
  // UTF-16 pairs combine, lone surrogates pass through
  EXPECT_EQ(
      *load_json_bytes(std::vector<std::uint8_t>{'"', 0, 0x3D, 0xD8, 0x00, 0xDE, '"', 0}).as_text(),
      "\xF0\x9F\x98\x80");
  EXPECT_EQ(*load_json_bytes(std::vector<std::uint8_t>{'"', 0, 0x3D, 0xD8, '"', 0}).as_text(),
            "\xED\xA0\xBD");
}

TEST(JsonReadBytes, RefusesWhatDoesNotDecode) {
  // A broken byte, a length that is not a whole number of code units, a code point past U+10FFFF,
  // a second mark read as text, and a decoding failure ahead of a NaN all give the syntax
  // sentence.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {'"', 0xFF, '"'},
      {'[', 0, '1', 0, ']'},                           // odd UTF-16 length
      {'1', 0, 0, 0, 0},                               // UTF-32 length not a multiple of 4
      {0x00, 0x00, 0x11, 0x00},                        // UTF-32 beyond U+10FFFF
      {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, '1'},       // a second mark is text
      {'[', 'N', 'a', 'N', ',', '"', 0xC3, '"', ']'},  // decoding fails before parsing
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(refusal_of_bytes(bytes), "Invalid JSON.");
  }
}

TEST(JsonEquality, IsStructural) {
  // Equality ignores member order and compares numbers by value across integer and float forms,
  // but different kinds never compare equal.
  EXPECT_EQ(load_json(R"({"a":1,"b":[true,null]})"), load_json(R"({"b":[true,null],"a":1})"));
  EXPECT_NE(load_json(R"({"a":1})"), load_json(R"({"a":1,"b":2})"));
  EXPECT_NE(load_json(R"({"a":1,"c":2})"), load_json(R"({"a":1,"b":2})"));
  EXPECT_NE(load_json("[1,2]"), load_json("[2,1]"));
  EXPECT_EQ(load_json("1"), load_json("1.0"));
  EXPECT_EQ(load_json("100"), load_json("1e2"));
  EXPECT_EQ(load_json("0"), load_json("-0.0"));
  EXPECT_NE(load_json("1"), load_json("1.5"));
  EXPECT_NE(load_json("true"), load_json("1"));
  EXPECT_NE(load_json("null"), load_json("0"));
  EXPECT_NE(load_json("\"1\""), load_json("1"));
  // Integers beyond double precision compare exactly: 2^53 + 1 differs from 9007199254740992.0
  // while 2^53 equals it, and 1 followed by 300 zeros differs from 1e300, whose double is not
  // exactly that integer.
  EXPECT_EQ(load_json("9007199254740993"), load_json("9007199254740993"));
  EXPECT_NE(load_json("9007199254740993"), load_json("9007199254740992.0"));
  EXPECT_EQ(load_json("9007199254740992"), load_json("9007199254740992.0"));
  EXPECT_NE(load_json(std::string("1") + std::string(300, '0')), load_json("1e300"));
  // large objects compare by name too
  const auto member = [](int n) {  // "kN":N
    const std::string digits = std::to_string(n);
    return std::string("\"k").append(digits).append("\":").append(digits);
  };
  // Forty members are written in opposite orders and must compare equal; one extra member makes
  // them unequal.
  std::string forward = "{";
  std::string backward = "{";
  for (int i = 0; i < 40; ++i) {
    const char* separator = i == 0 ? "" : ",";
    forward.append(separator).append(member(i));
    backward.append(separator).append(member(39 - i));
  }
  EXPECT_EQ(load_json(forward + "}"), load_json(backward + "}"));
  EXPECT_NE(load_json(forward + "}"), load_json(backward + ",\"x\":1}"));
}

}  // namespace
}  // namespace corvane::recover
