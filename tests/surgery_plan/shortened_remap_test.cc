/*
 * Checks how the shortened plan gives the retained exchanges new identities. Request ids and tool
 * ids are re-derived as version-5 UUIDs in the replacement conversation's namespace, and
 * tool-state keys join a request id and a tool id with a semicolon. The Window fixture is built in
 * a fixed order: tool_pairs pairs each call with its result, then derive_identities builds
 * IdentityMaps for a retained range. kept_tools, remap_states, remap_node_ids and remap_exchange
 * all check against those maps, and they refuse any identity that points outside the retained
 * history.
 */
#include "surgery_plan/shortened_remap.h"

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
using testing::call_node;
using testing::J;
using testing::Json;
using testing::JsonArray;
using testing::JsonObject;
using testing::REPLACEMENT;
using testing::result_node;
using testing::SOURCE;
using testing::tool_exchange;

// Version 5 UUIDs in the namespace REPLACEMENT, as RFC 4122 derives them (reference
// values computed independently of this code base).
constexpr std::string_view R1_DERIVED = "7de7d7d7-c970-5432-b193-6951a2089dda";  // request:r1
constexpr std::string_view R2_DERIVED = "a2b46696-4c0f-515c-9d34-35d9136b6de0";  // request:r2
constexpr std::string_view T1_DERIVED = "ebd05431-303c-5e15-86f5-32d7dbec9e1a";  // tool:t1

// Bad UTF-8 in a tool id, here bytes for a lone surrogate, makes this throw MalformedData rather
// than refuse.
TEST(DerivedIds, AreVersionFiveUuidsInTheReplacementNamespace) {
  EXPECT_EQ(derived_request_id(REPLACEMENT, "r1"), R1_DERIVED);
  EXPECT_EQ(derived_request_id(REPLACEMENT, "r2"), R2_DERIVED);
  EXPECT_EQ(derived_tool_id(REPLACEMENT, "t1"), T1_DERIVED);
  // State maps use this joined form as their keys, for example "r0;t1".
  EXPECT_EQ(tool_state_key("r1", "t1"), "r1;t1");
  EXPECT_THROW(static_cast<void>(derived_tool_id(REPLACEMENT, "\xED\xA0\x80")),
               recover::MalformedData);
}

// The window [r0: calls t1, r1: result t1, r2: nothing], all retained.
struct Window {
  // r0 calls t1 and r1 carries its result, so the call and its result sit in different exchanges.
  JsonArray exchanges = {
      tool_exchange("r0", {}, {call_node("t1")}),
      tool_exchange("r1", {result_node("t1")}, {}),
      tool_exchange("r2", {}, {}),
  };
  // No stored records are passed, so the pairs come only from the inline nodes.
  ToolPairs pairs = tool_pairs(exchanges, {});
  // The range is half-open, [0, 3), so it covers all three exchanges. {1, 3} would drop r0.
  RetainedRange range{0, 3};
};

// Builds the maps for the full window, so r0, r1 and r2 and the kept tool t1 all get derived ids.
IdentityMaps maps_of(const Window& w) {
  return derive_identities(w.exchanges, w.range, w.pairs.calls, SOURCE, REPLACEMENT);
}

// A kept call's state is looked up under the calling exchange's key, "r0;t1". A state under
// "r1;t1", where the result sits, does not count. A state that is not an object counts as missing.
// Phase "completed" or 6 passes. Phase 3 or no phase gets the separate nonterminal refusal.
TEST(KeptTools, EveryRetainedCallNeedsAFinishedState) {
  const Window w;
  struct Case {
    std::string_view states;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {R"({"r0;t1":{"phase":"completed"}})", ACCEPTED},
      {R"({"r0;t1":{"phase":6}})", ACCEPTED},
      {R"({})", "Retained tool is missing a terminal state."},
      {R"({"r1;t1":{"phase":"completed"}})", "Retained tool is missing a terminal state."},
      {R"({"r0;t1":"completed"})", "Retained tool is missing a terminal state."},
      {R"({"r0;t1":{"phase":3}})", "Nonterminal or incomplete tool inside retained history."},
      {R"({"r0;t1":{}})", "Nonterminal or incomplete tool inside retained history."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states);
    const auto keeping = [&] {
      static_cast<void>(kept_tools(*J(c.states).as_object(), w.exchanges, w.pairs.calls, w.range));
    };
    EXPECT_EQ(refusal_or(ACCEPTED, keeping), c.message);
  }
  // A call outside the range needs no state and is not kept.
  EXPECT_TRUE(kept_tools({}, w.exchanges, w.pairs.calls, RetainedRange{1, 3}).entries().empty());
}

// Range {1, 3} keeps only r1 and r2. t1 gets no derived id even though its result lies in r1,
// because its call lies in r0.
TEST(DeriveIdentities, MapsRetainedRequestsAndKeptTools) {
  const Window w;
  const IdentityMaps maps =
      derive_identities(w.exchanges, RetainedRange{1, 3}, w.pairs.calls, SOURCE, REPLACEMENT);
  EXPECT_EQ(maps.requests.size(), 2U);
  EXPECT_EQ(maps.requests.at("r1"), derived_request_id(REPLACEMENT, "r1"));
  EXPECT_FALSE(maps.requests.contains("r0"));
  EXPECT_TRUE(maps.tools.empty());  // t1 is called outside the range
  EXPECT_EQ(maps.source_id, SOURCE);
  EXPECT_EQ(maps.replacement_id, REPLACEMENT);
}

// Freshness covers the whole window, not only the retained range. Exchange 0 lies outside range
// {1, 2}, yet its request id equals r1's derived id, so r1's derived id is refused as not fresh.
TEST(DeriveIdentities, DerivedIdsMustBeFresh) {
  // An exchange of the window (even one cut off) already uses r1's derived id.
  const JsonArray requests = {testing::exchange(std::string(R1_DERIVED), "cancelled"),
                              testing::exchange("r1")};
  EXPECT_EQ(refusal([&] {
              static_cast<void>(derive_identities(requests, RetainedRange{1, 2}, ToolTable{},
                                                  SOURCE, REPLACEMENT));
            }),
            "Derived identifiers are not fresh.");
  // A kept tool id equal to another kept tool's derived id.
  const JsonArray tools = {
      tool_exchange("r0", {}, {call_node("t1"), call_node(std::string(T1_DERIVED))}),
      tool_exchange("r1", {result_node("t1"), result_node(std::string(T1_DERIVED))}, {})};
  const ToolPairs pairs = tool_pairs(tools, {});
  EXPECT_EQ(refusal([&] {
              static_cast<void>(
                  derive_identities(tools, RetainedRange{0, 2}, pairs.calls, SOURCE, REPLACEMENT));
            }),
            "Derived identifiers are not fresh.");
}

// The "other;x" state belongs to no kept tool and is dropped. The kept state moves to the key
// built from the derived r0 and t1. Each identity member is rewritten, conversationId goes from
// SOURCE to REPLACEMENT, and "result" stays as it was, in member order.
TEST(RemapStates, MovesStatesToDerivedKeysAndIds) {
  const Window w;
  const IdentityMaps maps = maps_of(w);
  const Json states = J(R"({"other;x":{"phase":"error"},
      "r0;t1":{"phase":"completed","request_id":"r0","requestId":"r0","tool_use_id":"t1",
               "toolUseId":"t1","conversationId":")" +
                        SOURCE + R"(","result":"ok"}})");
  const JsonObject remapped = remap_states(states, w.exchanges, w.pairs.calls, w.range, maps);
  // r0 has no precomputed constant, so its derived id is computed here.
  const std::string r0 = derived_request_id(REPLACEMENT, "r0");
  const std::string t1(T1_DERIVED);
  EXPECT_EQ(recover::dump_json(Json(remapped)),
            R"({")" + r0 + ";" + t1 + R"(":{"phase":"completed","request_id":")" + r0 +
                R"(","requestId":")" + r0 + R"(","tool_use_id":")" + t1 + R"(","toolUseId":")" +
                t1 + R"(","conversationId":")" + REPLACEMENT + R"(","result":"ok"}})");
}

// Each state sits under "r0;t1". Phase 5 passes the terminal check, so those cases reach the later
// checks. Identity members must name r0, t1 and the source conversation as text, so 7, null or an
// already-replaced conversation id all count as mismatches. Only known members such as duration,
// toolName and startedAtMs pass.
TEST(RemapStates, Refusals) {
  const Window w;
  const IdentityMaps maps = maps_of(w);
  struct Case {
    std::string state;  // the state under r0;t1, as JSON text
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {R"({"phase":"cancelled","duration":3,"toolName":"x","startedAtMs":1})", ACCEPTED},
      {"null", "Retained tool is missing a terminal state."},
      {R"({"phase":"running"})", "Retained tool state is not terminal."},
      {R"({"phase":5,"checkpointId":"c"})", "Checkpoint dependencies are unsupported."},
      {R"({"phase":5,"request_id":"r1"})", "Tool state identity mismatch."},
      {R"({"phase":5,"requestId":7})", "Tool state identity mismatch."},
      {R"({"phase":5,"tool_use_id":"t2"})", "Tool state identity mismatch."},
      {R"({"phase":5,"toolUseId":null})", "Tool state identity mismatch."},
      {R"({"phase":5,"conversationId":")" + REPLACEMENT + R"("})", "Tool state identity mismatch."},
      {R"({"phase":5,"extra":1})", "Unsupported terminal tool state metadata."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const Json states = Json(JsonObject{{"r0;t1", J(c.state)}});
    const auto remapping = [&] {
      static_cast<void>(remap_states(states, w.exchanges, w.pairs.calls, w.range, maps));
    };
    EXPECT_EQ(refusal_or(ACCEPTED, remapping), c.message);
  }
  // A state map that is an array, not an object, gets its own refusal.
  EXPECT_EQ(refusal([&] {
              static_cast<void>(remap_states(J("[]"), w.exchanges, w.pairs.calls, w.range, maps));
            }),
            "Invalid tool state map.");
}

// Request members are looked up only among retained requests and tool members only among kept
// tools. So "t1" as a requestId and "r1" as a tool_use_id are both refused, as are an unknown id,
// a non-text id and a conversationId other than SOURCE.
TEST(RemapNodeIds, RewritesEveryIdentityMember) {
  const Window w;
  const IdentityMaps maps = maps_of(w);
  struct Case {
    std::string node;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {R"({"request_id":"r1","requestId":"r2","tool_use_id":"t1","toolUseId":"t1","conversationId":")" +
           SOURCE + R"("})",
       ACCEPTED},
      {R"({"request_id":"gone"})", "Structured identity refers outside the retained history."},
      {R"({"requestId":"t1"})", "Structured identity refers outside the retained history."},
      {R"({"tool_use_id":"r1"})", "Structured identity refers outside the retained history."},
      {R"({"toolUseId":5})", "Structured identity refers outside the retained history."},
      {R"({"conversationId":")" + REPLACEMENT + R"("})",
       "Structured identity refers outside the retained history."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Json node = J(c.node);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { remap_node_ids(*node.as_object(), maps); }), c.message);
  }
  // The accepted case is run again to check each rewritten value. requestId "r2" maps to
  // R2_DERIVED, so each member is mapped on its own.
  Json node = J(cases[0].node);
  remap_node_ids(*node.as_object(), maps);
  EXPECT_EQ(*node.find("request_id")->as_text(), R1_DERIVED);
  EXPECT_EQ(*node.find("requestId")->as_text(), R2_DERIVED);
  EXPECT_EQ(*node.find("tool_use_id")->as_text(), T1_DERIVED);
  EXPECT_EQ(*node.find("toolUseId")->as_text(), T1_DERIVED);
  EXPECT_EQ(*node.find("conversationId")->as_text(), REPLACEMENT);
}

// Exchange r1's own request_id is rewritten, and so is the tool_use_id inside its
// tool_result_node.
TEST(RemapExchange, GivesTheExchangeAndItsNodesTheDerivedIds) {
  const Window w;
  const IdentityMaps maps = maps_of(w);
  Json exchange = w.exchanges[1];
  remap_exchange(*exchange.as_object(), maps);
  EXPECT_EQ(*exchange.find("request_id")->as_text(), R1_DERIVED);
  const Json& payload =
      *(*exchange.find("structured_request_nodes")->as_array())[0].find("tool_result_node");
  EXPECT_EQ(*payload.find("tool_use_id")->as_text(), T1_DERIVED);

  // r2 is retained, but the tool t9 it calls has no derived id, so remapping its node is refused.
  Json stray = tool_exchange("r2", {}, {call_node("t9")});
  EXPECT_EQ(refusal([&] { remap_exchange(*stray.as_object(), maps); }),
            "Structured identity refers outside the retained history.");
}

}  // namespace
}  // namespace corvane::surgery_plan
