// The refusals of plan_replacement as a whole: argument checks, conversation and
// root members, the codec limits, the boundary sentence for failures that are not
// refusals, and that no message carries content.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/refusal.h"
#include "support/state_builder.h"
#include "surgery_plan/shortened.h"
#include "surgery_plan/shortened_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal_or;
using testing::ACCEPTED;
using testing::call_node;
using testing::conversation;
using testing::conversation_in;
using testing::exchange;
using testing::FOURTH;
using testing::J;
using testing::Json;
using testing::JsonArray;
using testing::JsonObject;
using testing::MARKER;
using testing::OTHER;
using testing::outcome;
using testing::plan;
using testing::Records;
using testing::REPLACEMENT;
using testing::request;
using testing::root;
using testing::SOURCE;
using testing::source_state;
using testing::state_of;
using testing::tool_exchange;
using testing::TOOLUSE;

// The order shows in cases that fail two checks at once. Malformed or equal ids with limit 0
// report the id sentence, so ids are checked first. "limit before input" has both a limit of 0 and
// a non-UTF-8 value, and it reports the limit, so the limit is checked before the value is read.
// Only integers from 1 to 500 inclusive pass; true, 200.0, "200" and null are all refused.
TEST(ShortenedPlan, ArgumentsAreCheckedInOrder) {
  // A single closed exchange, so a case with valid arguments always plans and reports ACCEPTED.
  const std::string value = source_state({exchange("r1")});
  struct Case {
    std::string_view name;
    std::string source;
    std::string replacement;
    Json limit;
    std::string value;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"valid", SOURCE, REPLACEMENT, J("200"), value, ACCEPTED},
      {"limit 1", SOURCE, REPLACEMENT, J("1"), value, ACCEPTED},
      {"limit 500", SOURCE, REPLACEMENT, J("500"), value, ACCEPTED},
      {"limit 0", SOURCE, REPLACEMENT, J("0"), value, "keep_limit must be between 1 and 500."},
      {"limit 501", SOURCE, REPLACEMENT, J("501"), value, "keep_limit must be between 1 and 500."},
      {"limit true", SOURCE, REPLACEMENT, J("true"), value,
       "keep_limit must be between 1 and 500."},
      {"limit 200.0", SOURCE, REPLACEMENT, J("200.0"), value,
       "keep_limit must be between 1 and 500."},
      {"limit text", SOURCE, REPLACEMENT, J(R"("200")"), value,
       "keep_limit must be between 1 and 500."},
      {"limit null", SOURCE, REPLACEMENT, J("null"), value,
       "keep_limit must be between 1 and 500."},
      {"source upper case", "11111111-1111-4111-8111-11111111111A", REPLACEMENT, J("0"), "",
       "Use a canonical lowercase UUID."},
      {"source not a uuid", "x", "y", J("0"), "", "Invalid conversation UUID."},
      {"replacement not a uuid", SOURCE, "y", J("0"), "", "Invalid conversation UUID."},
      {"equal ids", SOURCE, SOURCE, J("0"), "", "Replacement must have a fresh conversation id."},
      {"limit before input", SOURCE, REPLACEMENT, J("0"), "\xFF",
       "keep_limit must be between 1 and 500."},
      {"value not text", SOURCE, REPLACEMENT, J("200"), "\xFF", "Invalid planner input."},
      {"value not JSON", SOURCE, REPLACEMENT, J("200"), "", "Invalid JSON."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is thrown away; only whether the call refuses, and with which sentence, matters.
    const auto planning = [&] {
      static_cast<void>(plan_replacement(c.value, c.source, {}, c.replacement, c.limit));
    };
    // refusal_or yields the refusal's sentence, or ACCEPTED when planning returns normally.
    EXPECT_EQ(refusal_or(ACCEPTED, planning), c.message);
  }
}

// outcome runs the whole plan on each state. An empty queue, selectedModelId, extraData and a
// false root requestQueue are all accepted. A nonempty queue, unknown members, mistyped metadata,
// a selection naming a missing conversation and a pin of the replacement id are refused.
TEST(ShortenedPlan, ConversationAndRootMembers) {
  struct Case {
    std::string_view name;
    std::string value;
    std::string_view message;
  };
  // One closed exchange, so only the member under test decides the outcome.
  const JsonArray one = {exchange("r1")};
  // Builds a root that holds only the source conversation, with no selection and the given extra
  // root members.
  const auto with_root = [&one](const Json& extra) {
    return state_of(root({conversation(SOURCE, one)}, std::nullopt, extra));
  };
  const std::vector<Case> cases = {
      {"empty queue", source_state(one, J(R"({"queue":[]})")), ACCEPTED},
      {"queued request", source_state(one, J(R"({"queue":["next"]})")),
       "Active request queues are unsupported."},
      {"selected model", source_state(one, J(R"({"selectedModelId":"any"})")), ACCEPTED},
      {"unknown member", source_state(one, J(R"({"mode":"agent"})")),
       "Unsupported conversation metadata."},
      {"extra data", source_state(one, J(R"({"extraData":{"isAgentConversation":false}})")),
       ACCEPTED},
      {"root queue true", with_root(J(R"({"requestQueue":true})")),
       "Root queue or dependency topology is unsupported."},
      {"root queue false", with_root(J(R"({"requestQueue":false})")), ACCEPTED},
      {"no exchanges", source_state({J(R"({"chatItemType":"agentic-turn-delimiter"})")}),
       "No exchanges are available for replacement."},
      {"nothing closed", source_state({exchange("r1", "draft")}),
       "No nonempty closed terminal exchange tail is available."},
      {"derived id in use", source_state({exchange(request("r1"), "cancelled"), exchange("r1")}),
       "Derived identifiers are not fresh."},
      {"invalid feedback", source_state(one, J(R"({"feedbackStates":[1]})")),
       "Invalid feedback state map."},
      {"invalid name", source_state(one, J(R"({"name":null})")), "Invalid conversation name."},
      {"invalid pinned flag", source_state(one, J(R"({"isPinned":"yes"})")),
       "Invalid pinned flag."},
      {"invalid timestamp", source_state(one, J(R"({"lastInteractedAtIso":5})")),
       "Invalid conversation timestamp."},
      {"stale selection", state_of(root({conversation(SOURCE, one)}, FOURTH)),
       "Selected conversation is invalid."},
      {"replacement pinned", with_root(J(R"({"pins":[")" + REPLACEMENT + R"("]})")),
       "Replacement id already appears in pins."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.value), c.message);
  }
  // selectedModelId is accepted but left out of the replacement conversation, which the missing
  // member here shows.
  const ShortenedPlan dropped = plan(source_state(one, J(R"({"selectedModelId":"any"})")));
  EXPECT_EQ(conversation_in(dropped.state_value, REPLACEMENT).find("selectedModelId"), nullptr);
}

TEST(ShortenedPlan, TheSourceIsMaterialisedWithinTheCodecLimits) {
  // Nested arrays deeper than the codec's depth limit, below the source's extraData:
  // built record by record, since encode itself stops at that limit.
  corvane::testing::GraphBuilder builder;
  // One innermost record plus 80 wrappers gives 81 nested levels before extraData and its object
  // add more.
  std::string deep = builder.add("a|");
  for (int i = 0; i < 80; ++i) deep = builder.add("a|" + deep);
  const std::vector<corvane::testing::GraphBuilder::Member> extra = {{"baselineTimestamp", deep}};
  const std::string extra_data = builder.object(extra);
  const std::string root_reference = corvane::testing::add_conversation_state(
      builder, {{{SOURCE, "Deep", {{"extraData", extra_data}}}}, std::nullopt, {}});
  // The limit is hit while the source is read, before any replacement is built.
  EXPECT_EQ(outcome(builder.state_value(root_reference)), "Selected data exceeds depth limit.");
}

// outcome folds MalformedData into one generic sentence, while plan_attempt lets the exception
// out. The cases are toolUseStates given as a number, a pair with only one element, a stored
// tool-state key that is not valid UTF-8, and a pointer whose JSON escape is a lone surrogate.
TEST(ShortenedPlan, FailuresThatAreNotRefusalsBecomeOneSentence) {
  const JsonArray one = {exchange("r1")};
  // The escape decodes to a lone surrogate. The JSON is valid, but no UTF-8 record key can be made
  // from it.
  const JsonArray pointer = {J(R"({"chatItemType":"exchange-pointer","exchangeUuid":"\ud800"})")};
  struct Case {
    std::string_view name;
    std::string value;
    Records records;
  };
  const std::vector<Case> cases = {
      {"tool states neither map nor pairs", source_state(one, J(R"({"toolUseStates":5})")), {}},
      {"tool state pair", source_state(one, J(R"({"toolUseStates":[["k"]]})")), {}},
      {"stored tool state key", source_state(one), {{TOOLUSE + "\xC0\x80", "{}"}}},
      {"record key without UTF-8 form", source_state(pointer), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.value, c.records), "Unsupported or malformed replacement data.");
    // A single attempt leaves such failures to the boundary.
    EXPECT_THROW(
        static_cast<void>(plan_attempt(c.value, SOURCE, c.records, REPLACEMENT, Json(200))),
        recover::MalformedData);
  }
}

// Each state is refused for a different reason. One of them, toolUseStates 5, goes through the
// generic sentence. None of the sentences may include the marker text, a title, the source id or
// the request id, so messages are fixed text.
TEST(ShortenedPlan, MessagesNeverCarryTitlesOrContent) {
  const std::vector<std::string> values = {
      source_state({exchange("r1", "draft")}),
      source_state({exchange("r1")}, J(R"({"mode":"x"})")),
      source_state({tool_exchange("r1", {}, {call_node("t", std::string(MARKER) + "delegate")}),
                    exchange("r2")}),
      source_state({exchange("r1", "success", J(R"({"mentioned_items":[1]})"))}),
      source_state({exchange("r1")}, J(R"({"toolUseStates":5})")),
      source_state({exchange(std::string(MARKER) + ":x")}),
      state_of(root({conversation(OTHER, {exchange("r1")})}, std::nullopt)),
  };
  for (const std::string& value : values) {
    const std::string message = outcome(value);
    // Each value must be refused, or the content checks below would prove nothing.
    EXPECT_NE(message, ACCEPTED);
    EXPECT_EQ(message.find(MARKER), std::string::npos) << message;
    EXPECT_EQ(message.find("Title"), std::string::npos) << message;
    EXPECT_EQ(message.find(SOURCE), std::string::npos) << message;
    EXPECT_EQ(message.find("r1"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace corvane::surgery_plan
