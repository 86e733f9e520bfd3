/*
 * Tests the structured-node layer of the shortened planner. nodes checks one side's node array of
 * an exchange and reports each node's tool member and tool id. tool_pairs registers every call and
 * result of a window, by exchange index, in two ToolTables, and closed_tail uses them to choose
 * the retained range at the end of the window. preceding_tools collects call ids from older
 * exchanges, and keep_tool_nodes trims an exchange to chosen tools. Step, window_of and retained
 * build windows from statuses and tool ids and print the range or the refusal.
 */
#include "surgery_plan/shortened_nodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/refusal.h"
#include "surgery_plan/shortened_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using testing::ACCEPTED;
using testing::call_node;
using testing::J;
using testing::Json;
using testing::JsonArray;
using testing::JsonObject;
using testing::result_node;
using testing::text_node;
using testing::tool_exchange;

using ToolSet = std::set<std::string, std::less<>>;

// The type must be an integer number: true, 0.0 and the text "0" all count as missing. Allowed
// kinds differ by side, since output accepts 2 while request refuses it. A type-1 node needs a
// nonempty object tool_result_node, and a type-5 node needs tool_use. A text node carrying a
// result payload is a mismatch. tool_use on the request side, or tool_result_node on the output
// side, is a direction error even when null.
TEST(CheckNodes, Refusals) {
  struct Case {
    std::string_view name;
    NodeSide side;
    std::string_view nodes;  // the node array as JSON text
    std::string_view message;
  };
  constexpr NodeSide REQ = NodeSide::Request;
  constexpr NodeSide OUT = NodeSide::Output;
  // Subagent tool names are matched without regard to case, and the Kelvin sign in WORKER still
  // matches, yet sub-agent passes while subagent is refused. tool_name is read first and falls
  // back to name only when it is empty. A non-text tool_name is refused.
  const std::vector<Case> cases = {
      {"not an array", REQ, "{}", "Invalid structured node array."},
      {"null array", OUT, "null", "Invalid structured node array."},
      {"empty", OUT, "[]", ACCEPTED},
      {"not an object", REQ, "[1]", "Invalid structured node."},
      {"dependency", REQ, R"([{"type":0,"hookName":"x"}])", "Hook dependencies are unsupported."},
      {"no type", REQ, R"([{"text":"x"}])", "Missing structured node type."},
      {"boolean type", REQ, R"([{"type":true}])", "Missing structured node type."},
      {"float type", OUT, R"([{"type":0.0}])", "Missing structured node type."},
      {"text type", OUT, R"([{"type":"0"}])", "Missing structured node type."},
      {"request type 2", REQ, R"([{"type":2}])",
       "Unsupported structured asset, summary, or tool-start node."},
      {"output type 3", OUT, R"([{"type":3}])",
       "Unsupported structured asset, summary, or tool-start node."},
      {"output type 7", OUT, R"([{"type":7}])",
       "Unsupported structured asset, summary, or tool-start node."},
      {"output types", OUT,
       R"([{"type":0},{"type":1},{"type":2},{"type":8},{"type":9},{"type":10}])", ACCEPTED},
      {"huge type", OUT, R"([{"type":100000000000000000000}])",
       "Unsupported structured asset, summary, or tool-start node."},
      {"image member", OUT, R"([{"type":0,"image_node":{}}])",
       "Structured summary or asset dependencies are unsupported."},
      {"asset member", REQ, R"([{"type":0,"AssetRef":null}])",
       "Structured summary or asset dependencies are unsupported."},
      {"file id member", REQ, R"([{"type":0,"File_Id":"f"}])",
       "Structured summary or asset dependencies are unsupported."},
      {"result without payload", REQ, R"([{"type":1}])", "Structured tool node type mismatch."},
      {"result with empty payload", REQ, R"([{"type":1,"tool_result_node":{}}])",
       "Structured tool node type mismatch."},
      {"result with zero payload", REQ, R"([{"type":1,"tool_result_node":0}])",
       "Structured tool node type mismatch."},
      {"text with payload", REQ, R"([{"type":0,"tool_result_node":{"tool_use_id":"t"}}])",
       "Structured tool node type mismatch."},
      {"call without payload", OUT, R"([{"type":5,"tool_use":false}])",
       "Structured tool node type mismatch."},
      {"request with call member", REQ, R"([{"type":0,"tool_use":null}])",
       "Unexpected structured tool direction."},
      {"output with result member", OUT,
       R"([{"type":5,"tool_use":{"tool_use_id":"t"},"tool_result_node":null}])",
       "Unexpected structured tool direction."},
      {"payload not an object", REQ, R"([{"type":1,"tool_result_node":"x"}])",
       "Invalid structured tool payload."},
      {"payload dependency", OUT, R"([{"type":5,"tool_use":{"tool_use_id":"t","subagentId":"s"}}])",
       "Subagent topology is unsupported."},
      {"payload without id", OUT, R"([{"type":5,"tool_use":{"name":"x"}}])",
       "Invalid tool identifier."},
      {"payload id", OUT, R"([{"type":5,"tool_use":{"tool_use_id":"a;b"}}])",
       "Invalid tool identifier."},
      {"spawn agent", OUT,
       R"([{"type":5,"tool_use":{"tool_use_id":"t","tool_name":"spawn_agent"}}])",
       "Subagent tools are unsupported."},
      {"delegate", OUT, R"([{"type":5,"tool_use":{"tool_use_id":"t","name":"Delegate_Task"}}])",
       "Subagent tools are unsupported."},
      {"launch agent", OUT, R"([{"type":5,"tool_use":{"tool_use_id":"t","name":"Launch-Agent"}}])",
       "Subagent tools are unsupported."},
      {"kelvin worker", OUT,
       "[{\"type\":5,\"tool_use\":{\"tool_use_id\":\"t\",\"tool_name\":\"WOR\u212AER\"}}]",
       "Subagent tools are unsupported."},
      {"empty tool name falls back to name", OUT,
       R"([{"type":5,"tool_use":{"tool_use_id":"t","tool_name":"","name":"subagent"}}])",
       "Subagent tools are unsupported."},
      {"tool name not text", OUT, R"([{"type":5,"tool_use":{"tool_use_id":"t","tool_name":5}}])",
       "Subagent tools are unsupported."},
      {"tool name wins over name", OUT,
       R"([{"type":5,"tool_use":{"tool_use_id":"t","tool_name":"read","name":"delegate"}}])",
       ACCEPTED},
      {"no tool name", REQ, R"([{"type":1,"tool_result_node":{"tool_use_id":"t"}}])", ACCEPTED},
      {"hyphenated sub-agent", OUT,
       R"([{"type":5,"tool_use":{"tool_use_id":"t","name":"sub-agent"}}])", ACCEPTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's nodes become the exchange's only member, named by node_array_name for the side.
    const Json exchange = Json(JsonObject{{std::string(node_array_name(c.side)), J(c.nodes)}});
    EXPECT_EQ(
        refusal_or(ACCEPTED, [&] { static_cast<void>(nodes(*exchange.as_object(), c.side)); }),
        c.message);
  }
}

// A result node reports tool_result_node with its id, a call node tool_use with its id, and a text
// node two empty strings. An exchange without the array yields no nodes, unlike an explicit null,
// which is refused.
TEST(CheckNodes, DeliversToolMembersAndIds) {
  const Json exchange = tool_exchange("r", {result_node("a"), text_node()},
                                      {text_node(), call_node("b"), J(R"({"type":8})")});
  const std::vector<CheckedNode> request = nodes(*exchange.as_object(), NodeSide::Request);
  ASSERT_EQ(request.size(), 2U);
  EXPECT_EQ(request[0].tool_member, "tool_result_node");
  EXPECT_EQ(request[0].tool_id, "a");
  EXPECT_EQ(request[1].tool_member, "");
  EXPECT_EQ(request[1].tool_id, "");
  const std::vector<CheckedNode> output = nodes(*exchange.as_object(), NodeSide::Output);
  ASSERT_EQ(output.size(), 3U);
  EXPECT_EQ(output[1].tool_member, "tool_use");
  EXPECT_EQ(output[1].tool_id, "b");
  EXPECT_EQ(nodes(JsonObject{}, NodeSide::Output).size(), 0U);
}

// One exchange of a window: its status, the tool ids it calls and those whose
// results it carries.
struct Step {
  // Left implicit so the case tables can write a Step as a bare status or a braced list.
  Step(std::string status_text, std::vector<std::string> called = {},  // NOLINT
       std::vector<std::string> answered = {})
      : status(std::move(status_text)), calls(std::move(called)), results(std::move(answered)) {}
  std::string status;
  std::vector<std::string> calls;
  std::vector<std::string> results;
};

// Exchange i gets request id "r" + i, its result ids as request nodes and its call ids as output
// nodes, in the order given.
JsonArray window_of(const std::vector<Step>& steps) {
  JsonArray window;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    JsonArray request;
    JsonArray output;
    for (const std::string& id : steps[i].results) request.push_back(result_node(id));
    for (const std::string& id : steps[i].calls) output.push_back(call_node(id));
    window.push_back(tool_exchange(std::string("r").append(std::to_string(i)), request, output,
                                   steps[i].status));
  }
  return window;
}

// The retained range as "start-end", or the refusal.
std::string retained(const std::vector<Step>& steps, std::size_t limit,
                     const ToolSet& preceding = {}) {
  // Ranges print as start-end with the end exclusive, so all three exchanges of a window read
  // "0-3".
  const JsonArray window = window_of(steps);
  std::string outcome;
  const std::string message = refusal_or(ACCEPTED, [&] {
    const ToolPairs pairs = tool_pairs(window, preceding);
    const RetainedRange range = closed_tail(window, limit, pairs.calls, pairs.results);
    outcome = std::to_string(range.start) + "-" + std::to_string(range.end);
  });
  return message.empty() ? outcome : message;
}

// Trailing exchanges that are not closed are skipped. Then the closed run is taken backwards until
// a status that is not closed, or until limit exchanges are kept. success and failed close an
// exchange; sent, draft and cancelled do not. In "six exchanges", sent at 5 is skipped, 4 and 3
// are kept, and cancelled at 2 stops the run, giving 3-5.
TEST(ClosedTail, RetainedRanges) {
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
    std::size_t limit;
    ToolSet preceding;
    std::string_view expected;
  };
  // A call whose result lies beyond the range, or has none, ends the range before the call's
  // exchange. A result whose call precedes the window starts the range after it. This repeats: in
  // "cut pairs cascade", b's result in the skipped exchange 3 ends the range at 1, which strands
  // a's result and ends it at 0, leaving nothing. A result in or before its call's exchange is
  // refused outright, even when preceding lists the id, and so is any repeated call or result id.
  const std::vector<Case> cases = {
      {"six exchanges",
       {{"success"}, {"success"}, {"cancelled"}, {"success"}, {"success"}, {"sent"}},
       200,
       {},
       "3-5"},
      {"all closed", {{"success"}, {"failed"}, {"success"}}, 200, {}, "0-3"},
      {"limit counts from the end",
       {{"success"}, {"success"}, {"success"}, {"draft"}},
       2,
       {},
       "1-3"},
      {"trailing open exchanges", {{"success"}, {"cancelled"}, {"sent"}}, 200, {}, "0-1"},
      {"nothing closed",
       {{"sent"}, {"draft"}},
       200,
       {},
       "No nonempty closed terminal exchange tail is available."},
      {"closed run after an open one", {{"sent"}, {"success"}}, 200, {}, "1-2"},
      {"paired tools stay", {{"success", {"t"}}, {"success", {}, {"t"}}}, 200, {}, "0-2"},
      {"result in a cut exchange",
       {{"success"}, {"success", {"t"}}, {"success"}, {"sent", {}, {"t"}}},
       200,
       {},
       "0-1"},
      {"call without result", {{"success"}, {"success", {"t"}}, {"success"}}, 200, {}, "0-1"},
      {"result whose call precedes the window",
       {{"success", {}, {"old"}}, {"success"}, {"success"}},
       200,
       {"old"},
       "1-3"},
      {"cut pairs cascade",
       {{"success", {"a"}}, {"success", {"b"}, {"a"}}, {"success"}, {"sent", {}, {"b"}}},
       200,
       {},
       "No nonempty closed terminal exchange tail is available."},
      {"call and result in one exchange",
       {{"success", {"t"}, {"t"}}},
       200,
       {},
       "Dangling or out-of-order structured tool result."},
      {"result before its call",
       {{"success", {}, {"t"}}, {"success", {"t"}}},
       200,
       {},
       "Dangling or out-of-order structured tool result."},
      {"result before its call, also called earlier",
       {{"success", {}, {"t"}}, {"success", {"t"}}},
       200,
       {"t"},
       "Dangling or out-of-order structured tool result."},
      {"dangling result",
       {{"success"}, {"success", {}, {"t"}}},
       200,
       {},
       "Dangling or out-of-order structured tool result."},
      {"duplicate call",
       {{"success", {"t"}}, {"success", {"t"}}},
       200,
       {},
       "Duplicate structured tool identifier."},
      {"duplicate result",
       {{"success", {"t"}}, {"success", {}, {"t"}}, {"success", {}, {"t"}}},
       200,
       {},
       "Duplicate structured tool identifier."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(retained(c.steps, c.limit, c.preceding), c.expected);
  }
}

// Entries keep registration order, node by node within each exchange, and record the exchange
// index. position returns that index, or nullopt for an id never registered.
TEST(ToolPairs, TablesFollowRegistrationOrder) {
  const JsonArray window = window_of({{"success", {"b", "a"}}, {"success", {"c"}, {"a", "b"}}});
  const ToolPairs pairs = tool_pairs(window, {});
  EXPECT_EQ(pairs.calls.entries(), (std::vector<ToolTable::Entry>{{"b", 0}, {"a", 0}, {"c", 1}}));
  EXPECT_EQ(pairs.results.entries(), (std::vector<ToolTable::Entry>{{"a", 1}, {"b", 1}}));
  EXPECT_EQ(pairs.calls.position("c"), 1U);
  EXPECT_EQ(pairs.calls.position("z"), std::nullopt);
}

// The second call t is refused as a duplicate before the malformed third node is reached, so the
// check runs node by node.
TEST(ToolPairs, ADuplicateIsFoundBeforeALaterNodeIsChecked) {
  const JsonArray window = {tool_exchange("r", {}, {call_node("t"), call_node("t"), J("1")})};
  EXPECT_EQ(refusal([&] { static_cast<void>(tool_pairs(window, {})); }),
            "Duplicate structured tool identifier.");
}

// Only output nodes of integer type 5 with an object tool_use and a text id count. The float type,
// the non-array node list, non-object items and payloads, and the numeric id are skipped. Result
// nodes add nothing. No subagent check applies here, so c2, named delegate, is taken.
TEST(PrecedingTools, TakesWellFormedCallsOnly) {
  const JsonArray older = {
      tool_exchange("a", {result_node("r")},
                    {call_node("c1"), J("7"), J(R"({"type":5.0,"tool_use":{"tool_use_id":"f"}})")}),
      J(R"({"structured_output_nodes":{"type":5}})"),
      J(R"({"structured_output_nodes":[{"type":5,"tool_use":"x"},{"type":5,"tool_use":{"tool_use_id":1}},
                                       {"type":5,"tool_use":{"tool_use_id":"c2","name":"delegate"}}]})"),
      J("[]"),
  };
  EXPECT_EQ(preceding_tools(older), (ToolSet{"c1", "c2"}));
}

// Tool nodes whose id is not in the kept set are removed from both arrays, while text nodes stay.
TEST(KeepToolNodes, DropsToolNodesOfToolsNotKept) {
  Json exchange =
      tool_exchange("r", {result_node("c")}, {text_node(), call_node("a"), call_node("b")});
  keep_tool_nodes(*exchange.as_object(), {"a", "c"});
  EXPECT_EQ(recover::dump_json(*exchange.find("structured_output_nodes")),
            recover::dump_json(Json(JsonArray{text_node(), call_node("a")})));
  EXPECT_EQ(recover::dump_json(*exchange.find("structured_request_nodes")),
            recover::dump_json(Json(JsonArray{result_node("c")})));

  // Node arrays that are missing are added as empty arrays after the existing members.
  Json bare = J(R"({"request_id":"r","status":"success"})");
  keep_tool_nodes(*bare.as_object(), {});
  EXPECT_EQ(recover::dump_json(bare),
            R"({"request_id":"r","status":"success","structured_request_nodes":[],)"
            R"("structured_output_nodes":[]})");
}

}  // namespace
}  // namespace corvane::surgery_plan
