// Paths as text: what each kind of name becomes (bytes on POSIX, UTF-16 units on
// Windows), what the JSON line then holds, and that every path comes back from its
// text.
#include "recover/base/path_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/base/utf8.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

struct Case {
  const char* name;
  std::string_view bytes;  // the path's own bytes
  std::string_view text;   // path_text() of them
  std::string_view json;   // dump_json() of that text
};

const Case CASES[] = {
    {"ascii", "/home/user/ws", "/home/user/ws", R"("/home/user/ws")"},
    {"empty", "", "", R"("")"},
    {"two-byte UTF-8", "/home/Jos\xC3\xA9", "/home/Jos\xC3\xA9", R"("/home/Jos\u00e9")"},
    {"three-byte UTF-8", "/\xE4\xB8\xAD", "/\xE4\xB8\xAD", R"("/\u4e2d")"},
    {"four-byte UTF-8", "/\xF0\x9F\x98\x80", "/\xF0\x9F\x98\x80", R"("/\ud83d\ude00")"},
    {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
    {"latin-1 e acute", "/home/Jos\xE9", "/home/Jos\xED\xB3\xA9", R"("/home/Jos\udce9")"},
    {"latin-1 a umlaut", "Sicherung-\xE4", "Sicherung-\xED\xB3\xA4", R"("Sicherung-\udce4")"},
    {"lowest escaped byte", "\x80", "\xED\xB2\x80", R"("\udc80")"},
    {"highest escaped byte", "\xFF", "\xED\xB3\xBF", R"("\udcff")"},
    {"truncated at the end", "a\xE4\xB8", "a\xED\xB3\xA4\xED\xB2\xB8", R"("a\udce4\udcb8")"},
    {"truncated before ASCII", "\xE4\xB8z", "\xED\xB3\xA4\xED\xB2\xB8z", R"("\udce4\udcb8z")"},
    {"truncated before a valid sequence", "\xC3\xC3\xA9", "\xED\xB3\x83\xC3\xA9",
     R"("\udcc3\u00e9")"},
    {"lone continuation", "\xA9", "\xED\xB2\xA9", R"("\udca9")"},
    {"overlong slash", "\xC0\xAF", "\xED\xB3\x80\xED\xB2\xAF", R"("\udcc0\udcaf")"},
    {"overlong three bytes", "\xE0\x80\xAF", "\xED\xB3\xA0\xED\xB2\x80\xED\xB2\xAF",
     R"("\udce0\udc80\udcaf")"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xED\xB3\xB4\xED\xB2\x90\xED\xB2\x80\xED\xB2\x80",
     R"("\udcf4\udc90\udc80\udc80")"},
    // An encoded surrogate is not UTF-8: its bytes are escaped one by one, so it
    // can never be taken for an escape.
    {"encoded high surrogate", "\xED\xA0\x80", "\xED\xB3\xAD\xED\xB2\xA0\xED\xB2\x80",
     R"("\udced\udca0\udc80")"},
    {"encoded escape", "\xED\xB3\xA4", "\xED\xB3\xAD\xED\xB2\xB3\xED\xB2\xA4",
     R"("\udced\udcb3\udca4")"},
};

TEST(PathText, EachKindOfSequence) {
  for (const Case& c : CASES) {
    const fs::path path{std::string(c.bytes)};
    const std::string text = path_text(path);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(dump_json(Json(text)), c.json) << c.name;
    // The reader keeps each escape as its lone surrogate, so the text comes back
    // whole and so does the path.
    const Json read = load_json(c.json);
    ASSERT_NE(read.as_text(), nullptr) << c.name;
    EXPECT_EQ(*read.as_text(), c.text) << c.name;
    EXPECT_EQ(text_path(*read.as_text()).native(), c.bytes) << c.name;
  }
}

TEST(PathText, EveryPathOfUpToTwoBytesHasItsOwnTextAndComesBack) {
  std::set<std::string> texts;
  std::size_t paths = 0;
  const auto check = [&](const std::string& bytes) {
    ++paths;
    const std::string text = path_text(fs::path(bytes));
    EXPECT_TRUE(utf8::valid(text, true));
    EXPECT_EQ(load_json(dump_json(Json(text))), Json(text));
    EXPECT_EQ(text_path(text).native(), bytes);
    texts.insert(text);
  };
  for (int first = 1; first < 256; ++first) {
    check(std::string(1, static_cast<char>(first)));
    for (int second = 1; second < 256; ++second) {
      check(std::string{static_cast<char>(first), static_cast<char>(second)});
    }
  }
  EXPECT_EQ(texts.size(), paths);
}

TEST(PathText, EveryByteAfterAPrefixOfEachSequenceLength) {
  // A lead byte of each length with every possible next byte, then an ASCII tail:
  // the cases where a decoder has to decide how much of the prefix to give up.
  for (const std::string_view lead : {"\xC3", "\xE0", "\xE4", "\xED", "\xF0", "\xF4", "\xF4\x8F"}) {
    for (int next = 1; next < 256; ++next) {
      const std::string bytes = std::string(lead) + static_cast<char>(next) + "/x";
      const std::string text = path_text(fs::path(bytes));
      EXPECT_EQ(text_path(text).native(), bytes);
      EXPECT_TRUE(text.ends_with("/x"));
    }
  }
}

TEST(TextPath, TextsThatNoPathProducesStillGiveAPath) {
  struct Other {
    const char* name;
    std::string_view text;
    std::string_view bytes;
  };
  const Other others[] = {
      {"surrogate outside the escapes", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"escape of an ASCII byte", "\xED\xB1\xBF", "\xED\xB1\xBF"},
      {"raw byte", "a\xE9", "a\xE9"},
  };
  for (const Other& other : others) {
    EXPECT_EQ(text_path(other.text).native(), other.bytes) << other.name;
  }
}

#else

TEST(PathText, EachKindOfUnitSequence) {
  struct Case {
    const char* name;
    std::wstring units;     // the path's own UTF-16 units
    std::string_view text;  // path_text() of them
    std::string_view json;  // dump_json() of that text
  };
  const Case cases[] = {
      {"ascii", L"C:\\ws", "C:\\ws", R"("C:\\ws")"},
      {"e acute", L"Jos\u00E9", "Jos\xC3\xA9", R"("Jos\u00e9")"},
      {"surrogate pair", std::wstring{L'a', 0xD83D, 0xDE00}, "a\xF0\x9F\x98\x80",
       R"("a\ud83d\ude00")"},
      {"lone high surrogate", std::wstring{L'a', 0xD800, L'z'}, "a\xED\xA0\x80z", R"("a\ud800z")"},
      {"lone low surrogate", std::wstring{0xDCE4}, "\xED\xB3\xA4", R"("\udce4")"},
      {"high surrogate at the end", std::wstring{L'a', 0xDBFF}, "a\xED\xAF\xBF", R"("a\udbff")"},
  };
  for (const Case& c : cases) {
    const std::string text = path_text(fs::path(c.units));
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(dump_json(Json(text)), c.json) << c.name;
    const Json read = load_json(c.json);
    ASSERT_NE(read.as_text(), nullptr) << c.name;
    EXPECT_TRUE(text_path(*read.as_text()).native() == c.units) << c.name;
  }
}

#endif

}  // namespace
}  // namespace corvane::recover
