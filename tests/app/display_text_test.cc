#include "app/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::app {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

TEST(DecodePercentLenient, DecodesEscapesAndReplacesWhatDoesNotDecode) {
  const Case cases[] = {
      {"/work/my%20app", "/work/my app"},
      {"/work/%E2%82%AC", "/work/€"},
      {"/work/%e2%82%ac", "/work/€"},
      {"/work/bad%FF", "/work/bad\xEF\xBF\xBD"},
      // A truncated sequence is one replacement; the byte that ends it stays.
      {"/work/%E2%82x", "/work/\xEF\xBF\xBDx"},
      // An encoded surrogate is not strict UTF-8: each byte that cannot continue
      // becomes its own replacement.
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"a%2Fb", "a/b"},
      {"caf\xC3\xA9%20bar", "caf\xC3\xA9 bar"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_percent_lenient(c.input), c.expected) << c.input;
}

TEST(CollapseWhiteSpace, DropsSurroundingAndShrinksInnerRuns) {
  const Case cases[] = {
      {"  my   app  ", "my app"},
      {"\tone\ntwo\r\n", "one two"},
      {"a\xC2\xA0\xE3\x80\x80"
       "b",
       "a b"},  // U+00A0 and U+3000
      {"a\xE2\x80\x8B"
       "b",
       "a\xE2\x80\x8B"
       "b"},  // U+200B is not white space
      {"   ", ""},
      {"x\xFFy  z", "x\xFFy z"},
  };
  for (const Case& c : cases) EXPECT_EQ(collapse_white_space(c.input), c.expected) << c.input;
}

TEST(TrimWhiteSpace, KeepsInnerWhiteSpace) {
  const Case cases[] = {
      {"  /home/ada/x  ", "/home/ada/x"},
      {"\t 12 \n", "12"},
      {"a  b", "a  b"},
      {"\xE3\x80\x80"
       "1000\xC2\xA0",
       "1000"},
      {" \t ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace corvane::app
