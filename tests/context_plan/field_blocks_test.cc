/*
 * Checks how a JSON value becomes Markdown field blocks. Leaves become canonical JSON, with text
 * shown bare, inside a fence of four backticks that grows past any backtick run in the text.
 * Object members and array items become escaped bold headings in stored order. Text under two
 * member names is parsed as JSON when it holds a container. Nesting is counted from level zero and
 * refused past level 60 with one sentence, while a non-finite number throws MalformedData instead.
 * historical() wraps the same blocks in a collapsed details element.
 */
#include "context_plan/field_blocks.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "context_plan/render_support.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using testing::ACCEPTED;
using testing::fence4;
using testing::parse;
using testing::refusal;

constexpr const char* TOO_DEEP = "Historical display exceeds nesting limit.";

// Mirrors the heading form field_blocks writes: the label in strong tags, then a blank line.
// Callers pass the label already escaped.
std::string heading(const std::string& label) { return "<strong>" + label + "</strong>\n\n"; }

struct BlockCase {
  const char* json;
  std::string expected;
};

TEST(FieldBlocks, ScalarsAndEmptyContainersAreFencedCanonicalJson) {
  // Integers keep every digit, even past 64 bits, while a number written with a fraction or
  // exponent prints as a float: 1e2 becomes 100.0 and 0.00001 becomes 1e-05. The sign of -0.0 is
  // kept, but the integer -0 becomes 0.
  const std::vector<BlockCase> cases = {
      {"5", fence4("5")},
      {"{}", fence4("{}")},
      {"[]", fence4("[]")},
      {"null", fence4("null")},
      {"true", fence4("true")},
      {"false", fence4("false")},
      {"-0", fence4("0")},
      {"123456789012345678901234567890", fence4("123456789012345678901234567890")},
      {"2.5", fence4("2.5")},
      {"1.0", fence4("1.0")},
      {"1e2", fence4("100.0")},
      {"0.00001", fence4("1e-05")},
      {"1e16", fence4("1e+16")},
      {"-0.0", fence4("-0.0")},
      {R"("plain text")", fence4("plain text")},
      {R"("")", fence4("")},
      {R"("{\"a\":1}")", fence4("{\"a\":1}")},  // no label: never parsed
  };
  for (const BlockCase& c : cases) EXPECT_EQ(field_blocks(parse(c.json)), c.expected) << c.json;
}

// The "<" in the member name is written as &lt;, so it cannot open markup inside the heading.
TEST(FieldBlocks, MemberNamesAreEscapedHeadings) {
  EXPECT_EQ(field_blocks(parse(R"({"a<b":true})")), "<strong>a&lt;b</strong>\n\n" + fence4("true"));
}

// Items are numbered from 1, and a blank line separates one item's fence from the next heading.
TEST(FieldBlocks, ArrayElementsAreNumberedFromOne) {
  EXPECT_EQ(field_blocks(parse(R"(["x","y"])")),
            heading("Item 1") + fence4("x") + "\n\n" + heading("Item 2") + fence4("y"));
}

// Members come out unsorted, z before y and b before a. A heading is followed directly by the next
// heading, while a blank line separates a fence from the heading after it.
TEST(FieldBlocks, NestedValuesKeepStoredOrder) {
  const Json value = parse(R"({"z":{"b":1,"a":[true,{}]},"y":"t"})");
  EXPECT_EQ(field_blocks(value), heading("z") + heading("b") + fence4("1") + "\n\n" + heading("a") +
                                     heading("Item 1") + fence4("true") + "\n\n" +
                                     heading("Item 2") + fence4("{}") + "\n\n" + heading("y") +
                                     fence4("t"));
}

// A label is escaped the same way as a member name, with &, double quote and single quote turned
// into entities. A label over an array adds a heading above the item headings.
TEST(FieldBlocks, TopLabelGivesAHeading) {
  EXPECT_EQ(field_blocks(Json("v"), "L&\"'"), heading("L&amp;&quot;&#x27;") + fence4("v"));
  EXPECT_EQ(field_blocks(parse("[1]"), "list"), heading("list") + heading("Item 1") + fence4("1"));
}

// A run of three backticks keeps the four-backtick fence, and a run of four forces a fence of
// five.
TEST(FieldBlocks, FencesGrowAroundBacktickRuns) {
  EXPECT_EQ(field_blocks(Json("a ``` b")), "````text\na ``` b\n````");
  EXPECT_EQ(field_blocks(Json("````")), "`````text\n````\n`````");
}

TEST(FieldBlocks, JsonTextsOfTheTwoKnownMembersAreShownAsFields) {
  // Only input_json and rich_text_json_repr, spelled exactly so, are parsed, and only a text whose
  // whole content, spaces aside, is one object or array. Broken JSON, scalars, duplicate keys and
  // NaN leave the text shown as it is.
  const std::vector<BlockCase> cases = {
      {R"({"input_json":"{\"path\":\"a.txt\",\"n\":2}"})", heading("input_json") + heading("path") +
                                                               fence4("a.txt") + "\n\n" +
                                                               heading("n") + fence4("2")},
      {R"({"input_json":" [\"x\"] "})", heading("input_json") + heading("Item 1") + fence4("x")},
      {R"({"input_json":"{}"})", heading("input_json") + fence4("{}")},
      {R"({"input_json":"[]"})", heading("input_json") + fence4("[]")},
      {R"({"rich_text_json_repr":"{\"root\":{\"type\":\"doc\"}}"})",
       heading("rich_text_json_repr") + heading("root") + heading("type") + fence4("doc")},
      // not JSON, or JSON that is no container: the text itself
      {R"({"input_json":"[1"})", heading("input_json") + fence4("[1")},
      {R"({"input_json":"42"})", heading("input_json") + fence4("42")},
      {R"({"input_json":"\"s\""})", heading("input_json") + fence4("\"s\"")},
      {R"({"input_json":"null"})", heading("input_json") + fence4("null")},
      {R"({"input_json":""})", heading("input_json") + fence4("")},
      {R"({"input_json":"{\"a\":1,\"a\":2}"})",
       heading("input_json") + fence4("{\"a\":1,\"a\":2}")},
      {R"({"input_json":"[NaN]"})", heading("input_json") + fence4("[NaN]")},
      // other labels are never parsed
      {R"({"json":"{\"a\":1}"})", heading("json") + fence4("{\"a\":1}")},
      {R"({"Input_json":"{\"a\":1}"})", heading("Input_json") + fence4("{\"a\":1}")},
      // a non-text value under the label is rendered as it is
      {R"({"input_json":{"a":1}})", heading("input_json") + heading("a") + fence4("1")},
  };
  for (const BlockCase& c : cases) EXPECT_EQ(field_blocks(parse(c.json)), c.expected) << c.json;
}

// A top-level label of input_json triggers parsing too, and the parsed members keep their written
// order, b before a.
TEST(FieldBlocks, ParsedTextKeepsItsOwnMemberOrder) {
  EXPECT_EQ(
      field_blocks(Json("{\"b\":1,\"a\":2}"), "input_json"),
      heading("input_json") + heading("b") + fence4("1") + "\n\n" + heading("a") + fence4("2"));
}

// `leaf` under `levels` arrays (odd levels) and objects (even levels).
Json nested(std::size_t levels, Json leaf) {
  Json value = std::move(leaf);
  for (std::size_t i = 0; i < levels; ++i) {
    // Even steps wrap the value in an array and odd steps wrap it in an object under "k". For
    // example, levels = 3 with leaf x gives [{"k":["x"]}].
    if (i % 2 == 0) {
      recover::JsonArray items;
      items.push_back(std::move(value));
      value = Json(std::move(items));
    } else {
      recover::JsonObject members;
      members.push_back({"k", std::move(value)});
      value = Json(std::move(members));
    }
  }
  return value;
}

TEST(FieldBlocks, SixtyLevelsAreShownSixtyOneRefused) {
  // nested(60, ...) puts the leaf at level 60, the deepest level allowed, and nested(61, ...) goes
  // one level past it.
  EXPECT_EQ(refusal([] { return field_blocks(nested(60, Json("x"))); }), ACCEPTED);
  EXPECT_EQ(refusal([] { return field_blocks(nested(61, Json("x"))); }), TOO_DEEP);
  // The check comes first, so an empty container at level 61 is refused too.
  EXPECT_EQ(refusal([] { return field_blocks(nested(60, parse("{}"))); }), ACCEPTED);
  EXPECT_EQ(refusal([] { return field_blocks(nested(61, parse("{}"))); }), TOO_DEEP);
  // 900 levels get the same refusal sentence as 61.
  EXPECT_EQ(refusal([] { return field_blocks(nested(900, Json("x"))); }), TOO_DEEP);
}

TEST(FieldBlocks, ShownDeepestValueHasSixtyHeadings) {
  const std::string out = field_blocks(nested(60, Json("x")));
  std::size_t headings = 0;
  // Each of the 60 containers adds exactly one heading, "Item 1" or "k", so a count of 60 shows
  // the leaf itself adds none.
  for (std::size_t pos = out.find("<strong>"); pos != std::string::npos;
       pos = out.find("<strong>", pos + 1)) {
    ++headings;
  }
  EXPECT_EQ(headings, 60u);
  // The output ends with the leaf's fence and nothing after it.
  EXPECT_EQ(out.substr(out.size() - fence4("x").size()), fence4("x"));
}

// The third argument is the starting level. A scalar starting at 60 passes and at 61 is refused,
// an array at 60 is refused because its item would stand at 61, and even the largest size_t start
// is refused.
TEST(FieldBlocks, DepthArgumentCountsTowardsTheLimit) {
  EXPECT_EQ(refusal([] { return field_blocks(Json(5), "", 60); }), ACCEPTED);
  EXPECT_EQ(refusal([] { return field_blocks(Json(5), "", 61); }), TOO_DEEP);
  EXPECT_EQ(refusal([] { return field_blocks(parse("[5]"), "", 60); }), TOO_DEEP);
  EXPECT_EQ(refusal([] {
              return field_blocks(parse("[5]"), "", std::numeric_limits<std::size_t>::max());
            }),
            TOO_DEEP);
}

TEST(FieldBlocks, ParsedJsonTextAddsALevel) {
  // The member is at level 1, the parsed value at 2, so 58 arrays inside the
  // text put its leaf at level 60 and 59 arrays at level 61.
  const auto with_text_levels = [](std::size_t arrays) {
    // The text is `arrays` opening brackets, a 1, then as many closing brackets, so 2 gives [[1]].
    std::string text(arrays, '[');
    text += "1";
    text.append(arrays, ']');
    return Json(recover::JsonObject{{"input_json", Json(text)}});
  };
  EXPECT_EQ(refusal([&] { return field_blocks(with_text_levels(58)); }), ACCEPTED);
  EXPECT_EQ(refusal([&] { return field_blocks(with_text_levels(59)); }), TOO_DEEP);
}

// Infinity has no JSON form, and the test expects a MalformedData throw rather than a refusal
// sentence.
TEST(FieldBlocks, NonFiniteNumberIsMalformedNotARefusal) {
  const Json infinite(std::numeric_limits<double>::infinity());
  EXPECT_THROW(static_cast<void>(field_blocks(infinite)), recover::MalformedData);
}

// The label is escaped inside the summary, and the blocks sit between blank lines inside the
// details element.
TEST(Historical, CollapsedBlockOverTheFields) {
  EXPECT_EQ(historical("Tool <x>", parse(R"({"path":"a"})")),
            "<details>\n<summary>Tool &lt;x&gt; — expand to view</summary>\n\n" + heading("path") +
                fence4("a") + "\n\n</details>");
  EXPECT_EQ(historical("L", Json(5)), "<details>\n<summary>L — expand to view</summary>\n\n" +
                                          fence4("5") + "\n\n</details>");
}

// historical() starts its value at level zero, so it has the same 60/61 limit as field_blocks
// called without a depth.
TEST(Historical, ValueStartsAtLevelZero) {
  EXPECT_EQ(refusal([] { return historical("L", nested(60, Json(1))); }), ACCEPTED);
  EXPECT_EQ(refusal([] { return historical("L", nested(61, Json(1))); }), TOO_DEEP);
}

}  // namespace
}  // namespace corvane::context_plan
