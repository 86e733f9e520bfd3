/*
 * Tests plan_replacement through the plan helper. From a state value, stored records and a keep
 * limit, it builds a shortened copy of the source conversation under REPLACEMENT and returns the
 * new state value and a summary. The tests check the rebuilt conversation member for member and
 * the summary's fields and order. They check that planning is repeatable and refuses its own
 * output, and how request ids, tool ids and tool state keys are derived. They also check how
 * statuses, tool call and result pairs and the limit choose the retained exchanges, and how stored
 * records supply history and tool states. Selection and pins follow the source.
 */
#include "surgery_plan/shortened.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/uuid.h"
#include "support/refusal.h"
#include "surgery_plan/shortened_fixtures.h"
#include "surgery_plan/shortened_remap.h"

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
using testing::request_ids;
using testing::result_node;
using testing::root;
using testing::root_in;
using testing::SOURCE;
using testing::source_state;
using testing::state_of;
using testing::tool;
using testing::tool_exchange;
using testing::tool_state;
using testing::TOOLUSE;

// r0 calls t1, r1 has its result and calls t2, r2 has t2's result.
JsonArray tool_history() {
  // Each call's result sits in the following exchange, so both tool pairs span two exchanges.
  return {tool_exchange("r0", {}, {call_node("t1")}),
          tool_exchange("r1", {result_node("t1")}, {call_node("t2")}),
          tool_exchange("r2", {result_node("t2")}, {})};
}

Json tool_states() {
  // Keys join the calling exchange's request id and the tool id with ';', matching the calls r0 to
  // t1 and r1 to t2.
  return Json(JsonObject{{"r0;t1", tool_state()}, {"r1;t2", tool_state(Json(5))}});
}

// The source carries timestamps, a pin, a model selection, a draft and two feedback entries, one
// of them for a request that does not exist. This shows which of them the replacement keeps.
TEST(ShortenedPlan, BuildsTheReplacementConversation) {
  const std::string value = source_state(
      {exchange("r1", "success", J(R"({"timestamp":"t1","model_id":"m"})")), exchange("r2")},
      J(R"({"createdAtIso":"2024-01-01T00:00:00Z","isPinned":true,"selectedModelId":"model",
            "draft":"unsent","feedbackStates":{"r2":{"rating":"up"},"gone":{"rating":"down"}}})"));
  const ShortenedPlan result = plan(value);
  const std::string marker(MARKER);
  // The name gains the marker and " (shortened)", request ids are derived, isShareable is false
  // and extraData marks an agent conversation. Each exchange keeps its timestamp and model_id.
  // Feedback survives only for r2, re-keyed; "gone", selectedModelId and draft are dropped;
  // createdAtIso comes last.
  const Json expected =
      J(R"({"id":")" + REPLACEMENT + R"(","name":"Title )" + marker +
        R"j( (shortened)","requestIds":[")j" + request("r1") + R"(",")" + request("r2") +
        R"("],"isPinned":true,"isShareable":false,)"
        R"("extraData":{"isAgentConversation":true},"chatHistory":[)"
        R"({"request_message":"Question r1 )" +
        marker + R"(","response_text":"Answer )" + marker + R"(","request_id":")" + request("r1") +
        R"(","status":"success","timestamp":"t1","model_id":"m",)"
        R"("structured_request_nodes":[],"structured_output_nodes":[]},)"
        R"({"request_message":"Question r2 )" +
        marker + R"(","response_text":"Answer )" + marker + R"(","request_id":")" + request("r2") +
        R"(","status":"success",)"
        R"("structured_request_nodes":[],"structured_output_nodes":[]}],)"
        R"("toolUseStates":{},"feedbackStates":{")" +
        request("r2") + R"(":{"rating":"up"}},"createdAtIso":"2024-01-01T00:00:00Z"})");
  // Member order counts: compare canonical texts.
  EXPECT_EQ(recover::dump_json(conversation_in(result.state_value, REPLACEMENT)),
            recover::dump_json(expected));
  // The source is gone from the map, and the other conversation equals its original.
  EXPECT_TRUE(conversation_in(result.state_value, SOURCE).is_null());
  EXPECT_EQ(conversation_in(result.state_value, OTHER), conversation_in(value, OTHER));
}

// before_count and after_count are both 2 because the source is replaced one for one. One exchange
// is retained out of one, nothing is dropped or skipped, and keep_limit echoes the limit the
// helper passed.
TEST(ShortenedPlan, SummaryMembersInOrder) {
  const ShortenedPlan result = plan(source_state({exchange("r1")}));
  EXPECT_EQ(recover::dump_json(summary_json(result.summary)),
            R"({"conversation":")" + SOURCE +
                R"(","before_count":2,"after_count":2,)"
                R"("selected_id":")" +
                REPLACEMENT + R"(","replacement_id":")" + REPLACEMENT +
                R"(","retained_exchanges":1,"original_exchanges":1,"dropped_old_exchanges":0,)"
                R"("skipped_incomplete_exchanges":0,"keep_limit":200,)"
                R"("operation":"shortened-replacement"})");
}

TEST(ShortenedPlan, IsDeterministicAndRefusesItsOwnOutput) {
  const std::string value =
      source_state(tool_history(), Json(JsonObject{{"toolUseStates", tool_states()}}));
  const ShortenedPlan first = plan(value);
  const ShortenedPlan second = plan(value);
  // Two plans of one value compare equal, so nothing random enters the result.
  EXPECT_EQ(first, second);
  // Planning the output again finds no source conversation and refuses with the map-check message.
  EXPECT_EQ(outcome(first.state_value), "Target conversation is absent; no changes made.");
  // The replacement can itself be shortened under a new id.
  const auto shortening_again = [&] {
    // Here REPLACEMENT is the source, with no stored records, FOURTH as the new id and a limit of
    // 200.
    static_cast<void>(plan_replacement(first.state_value, REPLACEMENT, {}, FOURTH, Json(200)));
  };
  EXPECT_EQ(refusal_or(ACCEPTED, shortening_again), ACCEPTED);
}

TEST(ShortenedPlan, DerivesRequestAndToolIdsAndToolStateKeys) {
  const std::string value =
      source_state(tool_history(), Json(JsonObject{{"toolUseStates", tool_states()}}));
  const ShortenedPlan result = plan(value);
  const Json replacement = conversation_in(result.state_value, REPLACEMENT);
  EXPECT_EQ(request_ids(replacement),
            (std::vector<std::string>{request("r0"), request("r1"), request("r2")}));
  // Derived ids are name UUIDs of "request:<old id>" and "tool:<old id>" under REPLACEMENT. The
  // same source and replacement therefore always give the same ids.
  EXPECT_EQ(request("r0"), recover::name_uuid(REPLACEMENT, "request:r0"));
  EXPECT_EQ(tool("t1"), recover::name_uuid(REPLACEMENT, "tool:t1"));

  const JsonArray& history = *replacement.find("chatHistory")->as_array();
  // Returns the tool_use_id inside member `member` of the first node of array `array` in exchange
  // i.
  const auto payload_id = [&](std::size_t i, std::string_view array, std::string_view member) {
    const Json& node = (*history[i].find(array)->as_array())[0];
    return *node.find(member)->find("tool_use_id")->as_text();
  };
  // The call and its result carry the same derived id, so each pair stays matched after renaming.
  EXPECT_EQ(payload_id(0, "structured_output_nodes", "tool_use"), tool("t1"));
  EXPECT_EQ(payload_id(1, "structured_request_nodes", "tool_result_node"), tool("t1"));
  EXPECT_EQ(payload_id(1, "structured_output_nodes", "tool_use"), tool("t2"));
  EXPECT_EQ(payload_id(2, "structured_request_nodes", "tool_result_node"), tool("t2"));

  std::vector<std::string> keys;
  for (const recover::JsonMember& m : *replacement.find("toolUseStates")->as_object()) {
    keys.push_back(m.name);
  }
  // Each tool state key is rebuilt from the derived request and tool ids, in the original order.
  EXPECT_EQ(keys, (std::vector<std::string>{request("r0") + ";" + tool("t1"),
                                            request("r1") + ";" + tool("t2")}));
}

// Trace: c (cancelled) and f (sent) count as skipped. d and e, the complete exchanges after c, are
// retained. a and b, before c, count as dropped old, giving 2 + 2 + 2 = 6.
TEST(ShortenedPlan, StatusExampleRetainsTwoSkipsTwoDropsTwo) {
  const std::string value =
      source_state({exchange("a", "success"), exchange("b", "success"), exchange("c", "cancelled"),
                    exchange("d", "success"), exchange("e", "success"), exchange("f", "sent")});
  const ShortenedSummary summary = plan(value).summary;
  EXPECT_EQ(summary.retained_exchanges, 2U);
  EXPECT_EQ(summary.original_exchanges, 6U);
  EXPECT_EQ(summary.skipped_incomplete_exchanges, 2U);
  EXPECT_EQ(summary.dropped_old_exchanges, 2U);
  // Only d and e reach the replacement history, in order.
  EXPECT_EQ(request_ids(conversation_in(plan(value).state_value, REPLACEMENT)),
            (std::vector<std::string>{request("d"), request("e")}));
}

// The retained request ids (underived, in order) and the summary's counts, or the
// refusal.
std::string retained(const JsonArray& history, const Json& extra = Json(JsonObject{}),
                     const Records& records = {}, int limit = DEFAULT_KEEP_LIMIT) {
  std::string result;
  const std::string message = refusal_or(ACCEPTED, [&] {
    const ShortenedPlan p = plan(source_state(history, extra), records, Json(limit));
    for (const std::string& id : request_ids(conversation_in(p.state_value, REPLACEMENT))) {
      // Maps each derived id back to its old name by deriving r0 to r4 again; any other id adds
      // nothing to the text.
      for (const char* old : {"r0", "r1", "r2", "r3", "r4"}) {
        if (id == request(old)) result += std::string(old) + " ";
      }
    }
    result += "retained " + std::to_string(p.summary.retained_exchanges) + " skipped " +
              std::to_string(p.summary.skipped_incomplete_exchanges) + " dropped " +
              std::to_string(p.summary.dropped_old_exchanges);
  });
  // A non-empty refusal message replaces the text, so one string covers both outcomes.
  return message.empty() ? result : message;
}

TEST(ShortenedPlan, ToolPairsShapeTheRetainedRange) {
  // A terminal state for call t in r1, needed by the cases whose retained range keeps that call.
  const Json t_done = J(R"({"toolUseStates":{"r1;t":{"phase":"completed"}}})");
  struct Case {
    std::string_view name;
    JsonArray history;
    Json extra;
    int limit;
    std::string_view expected;
  };
  // In the first case the result's exchange r2 is "sent" and skipped, leaving r1's call
  // unanswered, so r1 goes too and only r0 stays. With limit 3 the window would start at r1, whose
  // result's call lies in r0, so r1 is dropped as well. A result with no earlier call, or with its
  // call in the same exchange, refuses. toolUseStates may also come as [key, state] pairs. A
  // structured node's request_id must name a retained exchange.
  const std::vector<Case> cases = {
      {"result in a cut exchange",
       {exchange("r0"), tool_exchange("r1", {}, {call_node("t")}),
        tool_exchange("r2", {result_node("t")}, {}, "sent")},
       t_done,
       200,
       "r0 retained 1 skipped 1 dropped 1"},
      {"call without result",
       {exchange("r0"), tool_exchange("r1", {}, {call_node("t")}), exchange("r2")},
       t_done,
       200,
       "r0 retained 1 skipped 0 dropped 2"},
      {"result whose call precedes the window",
       {tool_exchange("r0", {}, {call_node("t")}), tool_exchange("r1", {result_node("t")}, {}),
        exchange("r2"), exchange("r3")},
       J("{}"),
       3,
       "r2 r3 retained 2 skipped 0 dropped 2"},
      {"result with no call anywhere",
       {exchange("r0"), tool_exchange("r1", {result_node("t")}, {})},
       J("{}"),
       200,
       "Dangling or out-of-order structured tool result."},
      {"call and result in one exchange",
       {exchange("r0"), tool_exchange("r1", {result_node("t")}, {call_node("t")})},
       t_done,
       200,
       "Dangling or out-of-order structured tool result."},
      {"phase 3 inside the retained range",
       {tool_exchange("r0", {}, {}), tool_exchange("r1", {}, {call_node("t")}),
        tool_exchange("r2", {result_node("t")}, {})},
       J(R"({"toolUseStates":{"r1;t":{"phase":3}}})"),
       200,
       "Nonterminal or incomplete tool inside retained history."},
      {"state missing",
       {tool_exchange("r1", {}, {call_node("t")}), tool_exchange("r2", {result_node("t")}, {})},
       J(R"({"toolUseStates":{"r2;t":{"phase":5}}})"),
       200,
       "Retained tool is missing a terminal state."},
      {"states as pairs",
       {tool_exchange("r1", {}, {call_node("t")}), tool_exchange("r2", {result_node("t")}, {})},
       J(R"({"toolUseStates":[["r1;t",{"phase":8}]]})"),
       200,
       "r1 r2 retained 2 skipped 0 dropped 0"},
      {"state identity",
       {tool_exchange("r1", {}, {call_node("t")}), tool_exchange("r2", {result_node("t")}, {})},
       J(R"({"toolUseStates":{"r1;t":{"phase":"error","toolUseId":"u"}}})"),
       200,
       "Tool state identity mismatch."},
      {"node identity outside the retained history",
       {exchange("r0", "cancelled"),
        tool_exchange("r1", {J(R"({"type":0,"request_id":"r0"})")}, {})},
       J("{}"),
       200,
       "Structured identity refers outside the retained history."},
      {"node identity inside",
       {exchange("r0"), tool_exchange("r1", {J(R"({"type":0,"request_id":"r0"})")}, {})},
       J("{}"),
       200,
       "r0 r1 retained 2 skipped 0 dropped 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes through retained() with no stored records.
    EXPECT_EQ(retained(c.history, c.extra, {}, c.limit), c.expected);
  }
}

// A stored record under TOOLUSE plus the state key takes precedence over the inline toolUseStates
// entry in both directions. It completes an unfinished inline state, and with a nonterminal phase
// it refuses a finished one. With no inline entry, the stored state alone passes the check.
TEST(ShortenedPlan, AStoredToolStateReplacesTheInlineOne) {
  const JsonArray history = {tool_exchange("r1", {}, {call_node("t")}),
                             tool_exchange("r2", {result_node("t")}, {})};
  const Json unfinished = J(R"({"toolUseStates":{"r1;t":{"phase":3}}})");
  const Json finished = J(R"({"toolUseStates":{"r1;t":{"phase":"completed"}}})");
  EXPECT_EQ(retained(history, unfinished, {{TOOLUSE + "r1;t", R"({"phase":"completed"})"}}),
            "r1 r2 retained 2 skipped 0 dropped 0");
  EXPECT_EQ(retained(history, finished, {{TOOLUSE + "r1;t", R"({"phase":3})"}}),
            "Nonterminal or incomplete tool inside retained history.");
  EXPECT_EQ(retained(history, J("{}"), {{TOOLUSE + "r1;t", R"({"phase":6,"result":1})"}}),
            "r1 r2 retained 2 skipped 0 dropped 0");
}

// The source's inline history is empty, so history comes from the stored "history:" record. Its
// chatHistoryJson text holds one exchange pointer and one full exchange.
TEST(ShortenedPlan, HistoryFromTheStoredRecords) {
  const std::string empty = source_state({});
  const Records records = {
      {"history:" + SOURCE,
       R"({"chatHistoryJson":"[{\"chatItemType\":\"exchange-pointer\",\"exchangeUuid\":\"e1\",)"
       R"(\"status\":\"sent\",\"timestamp\":\"pointer-time\"},{\"request_id\":\"r2\",)"
       R"(\"status\":\"success\"}]"})"},
      {"exchange:" + SOURCE + ":e1", R"({"uuid":"e1","conversationId":")" + SOURCE +
                                         R"(","request_id":"r1","status":"success",)"
                                         R"("timestamp":"stored-time"})"},
  };
  // The pointer is resolved through the "exchange:<source>:e1" record. Its request id r1 is
  // derived, and its stored status and timestamp replace the pointer's "sent" and "pointer-time".
  const ShortenedPlan result = plan(empty, records);
  const Json replacement = conversation_in(result.state_value, REPLACEMENT);
  EXPECT_EQ(request_ids(replacement), (std::vector<std::string>{request("r1"), request("r2")}));
  const Json& first = (*replacement.find("chatHistory")->as_array())[0];
  EXPECT_EQ(*first.find("status")->as_text(), "success");
  EXPECT_EQ(*first.find("timestamp")->as_text(), "stored-time");
  // Without those records the same value refuses.
  EXPECT_EQ(outcome(empty), "Required history record is missing.");
}

// A selected source moves to the replacement in both the summary and the root. Another selection
// stays as it is, and no selection stays null.
TEST(ShortenedPlan, Selection) {
  const JsonArray one = {exchange("r1")};
  const ShortenedPlan selected = plan(source_state(one, J("{}"), SOURCE));
  EXPECT_EQ(selected.summary.selected_id, REPLACEMENT);
  EXPECT_EQ(*root_in(selected.state_value).find("currentConversationId")->as_text(), REPLACEMENT);
  const ShortenedPlan other = plan(source_state(one, J("{}"), OTHER));
  EXPECT_EQ(other.summary.selected_id, OTHER);
  EXPECT_EQ(*root_in(other.state_value).find("currentConversationId")->as_text(), OTHER);
  const ShortenedPlan none = plan(source_state(one, J("{}"), std::nullopt));
  EXPECT_EQ(none.summary.selected_id, std::nullopt);
  EXPECT_TRUE(root_in(none.state_value).find("currentConversationId")->is_null());
}

// Both conversations hold one exchange, so only the pins differ between calls. Map keys keep their
// order with the source renamed in place, arrays rename the source item, and an array without it
// comes back unchanged.
TEST(ShortenedPlan, Pins) {
  const JsonArray one = {exchange("r1")};
  const auto pinned = [&one](const Json& pins) {
    const std::string value = state_of(root({conversation(SOURCE, one), conversation(OTHER, one)},
                                            std::nullopt, Json(JsonObject{{"pins", pins}})));
    return recover::dump_json(*root_in(plan(value).state_value).find("pins"));
  };
  EXPECT_EQ(pinned(J(R"({")" + SOURCE + R"(":true,")" + OTHER + R"(":false})")),
            R"({")" + REPLACEMENT + R"(":true,")" + OTHER + R"(":false})");
  EXPECT_EQ(pinned(J(R"([")" + OTHER + R"(",")" + SOURCE + R"("])")),
            R"([")" + OTHER + R"(",")" + REPLACEMENT + R"("])");
  EXPECT_EQ(pinned(J(R"([")" + OTHER + R"("])")), R"([")" + OTHER + R"("])");
}

}  // namespace
}  // namespace corvane::surgery_plan
