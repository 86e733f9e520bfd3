/*
 * Checks the helpers that build the Markdown body: label escaping, reading a JSON text value or
 * refusing any other kind, fencing a value verbatim, and assembling disclosure blocks and
 * blank-line-separated pieces. Each test is table-driven or a single exact comparison, and
 * refusals are compared by their sentence.
 */
#include "context_plan/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_plan/render_support.h"

namespace corvane::context_plan {
namespace {

using testing::parse;
using testing::refusal;

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(Markdown, EmDashIsU2014) { EXPECT_EQ(EM_DASH, "—"); }

// Escaping `&` first keeps the `&` of each entity it adds from being escaped again, so "<x>" gives
// "&lt;x&gt;" and not "&amp;lt;x&amp;gt;".
TEST(HtmlEscape, EscapesTheFiveCharactersAmpersandFirst) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"plain label", "plain label"},
      {"a&b", "a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"\"quoted\"", "&quot;quoted&quot;"},
      {"it's", "it&#x27;s"},
      {"&lt;", "&amp;lt;"},  // an existing entity is escaped again
      {"a<b", "a&lt;b"},
      {"é — `code` *x* [y](z) \\ /", "é — `code` *x* [y](z) \\ /"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(html_escape(c.input), c.expected) << c.input;
}

TEST(Text, ReturnsTextUnchanged) {
  const recover::Json value = parse(R"("line 1\nline <2> & \"3\"")");
  EXPECT_EQ(text(value), "line 1\nline <2> & \"3\"");
  // The result is a reference into the Json value itself: its address equals the pointer from
  // as_text().
  EXPECT_EQ(&text(value), value.as_text());
}

TEST(Text, RefusesEveryOtherKind) {
  for (const char* input : {"null", "true", "false", "0", "1.5", "[]", "[\"a\"]", "{}"}) {
    const recover::Json value = parse(input);
    EXPECT_EQ(refusal([&] { return text(value); }), "Unsupported transcript text format.") << input;
  }
}

// A null pointer means the member is absent and reads as empty, while a present JSON null is
// refused like any other non-text kind.
TEST(TextOrEmpty, AbsentIsEmptyButNullIsRefused) {
  EXPECT_EQ(text_or_empty(nullptr), "");
  const recover::Json value("abc");
  EXPECT_EQ(text_or_empty(&value), "abc");
  const recover::Json null_value;
  EXPECT_EQ(refusal([&] { return text_or_empty(&null_value); }),
            "Unsupported transcript text format.");
}

// The fence is four backticks or one more than the longest backtick run, whichever is larger:
// "a`````b" has a run of 5, so the fence is 6; "```" has a run of 3, so the minimum of 4 applies.
TEST(Fenced, FenceIsLongerThanAnyBacktickRunAndAtLeastFour) {
  const std::vector<TextCase> cases = {
      {"", "````text\n\n````"},
      {"abc", "````text\nabc\n````"},
      {"`", "````text\n`\n````"},
      {"``", "````text\n``\n````"},
      {"```", "````text\n```\n````"},
      {"```js\nx\n```", "````text\n```js\nx\n```\n````"},
      {"````", "`````text\n````\n`````"},
      {"a`````b", "``````text\na`````b\n``````"},
      {"```````", "````````text\n```````\n````````"},  // 7 backticks: a fence of 8
      {"` `` ``` ````` ``", "``````text\n` `` ``` ````` ``\n``````"},
      {"ends with ````", "`````text\nends with ````\n`````"},
      {"\n", "````text\n\n\n````"},
      {"  spaced  ", "````text\n  spaced  \n````"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(fenced(c.input), c.expected) << c.input;
}

// Carriage return, tab, quotes, entity text and multibyte UTF-8 all pass through unchanged,
// because only disclosure labels are escaped.
TEST(Fenced, ValueIsNeverAltered) {
  const std::string value = "<b>&amp;</b>\r\n\t\"'é\xE2\x80\x94";
  EXPECT_EQ(fenced(value), "````text\n" + value + "\n````");
}

TEST(Disclosure, EscapesTheLabelOnly) {
  EXPECT_EQ(disclosure("A<b>", "<b>body</b>"),
            "<details>\n<summary>A&lt;b&gt;</summary>\n\n<b>body</b>\n\n</details>");
}

// Even with an empty body, the blank line after the summary and the one before the closing tag are
// kept, which gives four line feeds in a row.
TEST(Disclosure, EmptyBodyKeepsTheBlankLines) {
  EXPECT_EQ(disclosure("L", ""), "<details>\n<summary>L</summary>\n\n\n\n</details>");
}

// The first next() adds nothing and each later call adds one blank line, so the pieces are
// separated with no leading separator after "head:".
TEST(Joiner, SeparatesPiecesWithABlankLine) {
  std::string out = "head:";
  Joiner join(out);
  join.next();
  out.append("a");
  join.next();
  out.append("b");
  EXPECT_EQ(out, "head:a\n\nb");
}

}  // namespace
}  // namespace corvane::context_plan
