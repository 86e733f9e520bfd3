/*
 * Fixes the behaviour of small JSON value checks, mostly through tables of JSON texts with the
 * expected result or refusal sentence for each case. The subtle part is the dependency scan:
 * member names are matched after normalising, the words are tried in a fixed order within each
 * name, members are scanned in order, and only members with a nonempty value count. Identifiers
 * are measured in characters and are handed back by reference, not copied.
 */
#include "surgery_plan/shortened_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/refusal.h"
#include "surgery_plan/shortened_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using testing::ACCEPTED;
using testing::J;

// nonempty is false only for null, false and empty strings, arrays and objects, so every number
// counts; holds_value is also false for numbers equal to zero, -0.0 included. A lone space holds a
// value, since strings are not trimmed.
TEST(ShortenedChecks, EmptinessAndHoldingAValue) {
  struct Case {
    std::string_view json;
    bool nonempty;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"null", false, false}, {"false", false, false},       {R"("")", false, false},
      {"[]", false, false},   {"{}", false, false},          {"0", true, false},
      {"0.0", true, false},   {"-0.0", true, false},         {"true", true, true},
      {"1", true, true},      {"-2.5", true, true},          {R"(" ")", true, true},
      {"[null]", true, true}, {R"({"a":null})", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(nonempty(J(c.json)), c.nonempty);
    EXPECT_EQ(holds_value(J(c.json)), c.holds);
  }
}

TEST(ShortenedChecks, SmallIntegersAreIntegersOnly) {
  EXPECT_EQ(small_integer(J("200")), 200);
  EXPECT_EQ(small_integer(J("-3")), -3);
  // Only integer values give a number; 200.0, true, the string 5 and an integer far past 64 bits
  // give nullopt.
  EXPECT_EQ(small_integer(J("200.0")), std::nullopt);
  EXPECT_EQ(small_integer(J("true")), std::nullopt);
  EXPECT_EQ(small_integer(J(R"("5")")), std::nullopt);
  EXPECT_EQ(small_integer(J("123456789012345678901234567890")), std::nullopt);
}

TEST(ShortenedChecks, LowerCasingKeepsEverythingButAsciiCapitalsAndTheKelvinSign) {
  EXPECT_EQ(lowered("CheckPoint_ID"), "checkpoint_id");
  // U+212A, the Kelvin sign, folds to ASCII k, so the name becomes hook; É stays as it is.
  EXPECT_EQ(lowered("HOO\u212A"), "hook");
  EXPECT_EQ(lowered("\u00C9t\u00C9"), "\u00C9t\u00C9");  // other letters stay as they are
  EXPECT_EQ(lowered(""), "");
}

TEST(ShortenedChecks, DependencyScanLooksAtNormalisedNamesWithNonemptyValues) {
  struct Case {
    std::string_view object;
    std::string_view message;
  };
  // checkpointId, Check_Point and check-point all match once normalised, while the space in sub
  // agent keeps it from matching. Values only decide whether a member counts: 0 counts, while
  // null, {}, [] and an empty string do not, and words inside values are never scanned.
  const std::vector<Case> cases = {
      {R"({"checkpointId":"x"})", "Checkpoint dependencies are unsupported."},
      {R"({"Check_Point":1})", "Checkpoint dependencies are unsupported."},
      {R"({"check-point":[0]})", "Checkpoint dependencies are unsupported."},
      {R"({"checkpoint":0})", "Checkpoint dependencies are unsupported."},
      {R"({"checkpoint":null,"hooks":{},"queue":[],"ancestry":""})", ACCEPTED},
      {R"({"preHook":true})", "Hook dependencies are unsupported."},
      {"{\"HOO\u212As\":true}", "Hook dependencies are unsupported."},
      {R"({"subAgents":["a"]})", "Subagent topology is unsupported."},
      {R"({"parent_conversation_id":"p"})", "Subagent topology is unsupported."},
      {R"({"Ancestry":{"a":1}})", "Subagent topology is unsupported."},
      {R"({"requestQueue":[1]})", "Active request queues are unsupported."},
      {R"({"message-queue":"x"})", "Active request queues are unsupported."},
      // One name can hold several words: the first test in order decides.
      {R"({"hookQueueCheckpoint":1})", "Checkpoint dependencies are unsupported."},
      {R"({"queueHook":1})", "Hook dependencies are unsupported."},
      // Members are scanned in order: the first offending member decides.
      {R"({"queue":1,"checkpoint":1})", "Active request queues are unsupported."},
      {R"({"sub agent":1,"text":"checkpoint"})", ACCEPTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { check_dependencies(*J(c.object).as_object()); }),
              c.message);
  }
}

TEST(ShortenedChecks, Identifiers) {
  struct Case {
    recover::Json value;
    std::string_view message;
  };
  // Length counts characters: 256 characters with é first are 257 bytes and still accepted, while
  // 257 ASCII characters are refused. Empty text, ; and :, NUL and non-strings are refused too.
  const std::vector<Case> cases = {
      {J(R"("r1")"), ACCEPTED},
      {J(R"("x")"), ACCEPTED},
      {recover::Json(std::string(256, 'a')), ACCEPTED},
      {recover::Json(std::string(256, 'a').replace(0, 1, "\u00e9")), ACCEPTED},  // characters
      {recover::Json(std::string(257, 'a')), "Invalid exchange identifier."},
      {J(R"("")"), "Invalid exchange identifier."},
      {J(R"("a;b")"), "Invalid exchange identifier."},
      {J(R"("a:b")"), "Invalid exchange identifier."},
      {J(R"("a\u0000b")"), "Invalid exchange identifier."},
      {J("7"), "Invalid exchange identifier."},
      {J("null"), "Invalid exchange identifier."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(recover::dump_json(c.value));
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(identifier(c.value)); }), c.message);
  }
  // A second argument replaces the refusal sentence.
  EXPECT_EQ(refusal([] { static_cast<void>(identifier(J("[]"), "Invalid tool identifier.")); }),
            "Invalid tool identifier.");
  const recover::Json id = J(R"("abc")");
  // The result refers to the string inside the value itself, not a copy.
  EXPECT_EQ(&identifier(id), id.as_text());
}

TEST(ShortenedChecks, TerminalStatusesAndToolPhases) {
  struct Case {
    std::string_view json;
    bool status;
    bool phase;
  };
  // In these cases the status holds for success and failed alone, and the phase for cancelled,
  // error, completed and the integers 5, 6 and 8, but not 5.0 or the text 5.
  const std::vector<Case> cases = {
      {R"("success")", true, false},
      {R"("failed")", true, false},
      {R"("cancelled")", false, true},
      {R"("sent")", false, false},
      {R"("error")", false, true},
      {R"("completed")", false, true},
      {"5", false, true},
      {"6", false, true},
      {"8", false, true},
      {"3", false, false},
      {"5.0", false, false},
      {"true", false, false},
      {R"("5")", false, false},
      {"null", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const recover::Json value = J(c.json);
    EXPECT_EQ(terminal_status(&value), c.status);
    EXPECT_EQ(terminal_tool_phase(&value), c.phase);
  }
  EXPECT_FALSE(terminal_status(nullptr));
  EXPECT_FALSE(terminal_tool_phase(nullptr));
}

TEST(ShortenedChecks, MemberHelpersKeepOrder) {
  recover::JsonObject object = *J(R"({"a":1,"b":2})").as_object();
  // An existing member is replaced where it stands; a new one is appended at the end.
  set_member(object, "a", recover::Json(3));
  set_member(object, "c", recover::Json(4));
  EXPECT_EQ(recover::dump_json(recover::Json(object)), R"({"a":3,"b":2,"c":4})");
  EXPECT_EQ(member(object, "z"), nullptr);
  const std::vector<std::string_view> allowed = {"a", "b", "c"};
  // True when every key of the object is in the list; once c is dropped from the list it is false.
  EXPECT_TRUE(only_members(object, allowed));
  EXPECT_FALSE(only_members(object, std::vector<std::string_view>{"a", "b"}));
}

}  // namespace
}  // namespace corvane::surgery_plan
