/*
 * Tests three steps of the shortened planner on a source conversation: check_source_conversation
 * refuses unsupported members, gather_tool_states merges inline and stored tool states into one
 * map, and build_replacement assembles the replacement conversation. Each case parses its input
 * with J and compares either the dumped JSON or a refusal message, with refusal_or giving ACCEPTED
 * when the call returns normally.
 */
#include "surgery_plan/shortened_conversation.h"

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
using testing::Json;
using testing::JsonArray;
using testing::JsonObject;
using testing::Records;
using testing::REPLACEMENT;
using testing::SOURCE;

// Known members pass with any value. An unknown member passes only when its value is null, an
// empty string, array or object, or false, so the number 0 and a title of "x" are refused. A queue
// or hook map passes only when empty. extraData must be an object with known members only, and
// parentConversationId in it counts as subagent topology.
TEST(SourceConversation, KnownMembersOnlyOrEmptyOnes) {
  struct Case {
    std::string_view conversation;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {R"({"id":"x","name":"n","draft":{"t":1},"tasks":[1],"rootTaskUuid":"u","isPinned":true,
          "draftExchange":{"a":1},"selectedModelId":"m","requestIds":["r"],"isShareable":true,
          "createdAtIso":"c","lastInteractedAtIso":"l","toolUseStates":{},"feedbackStates":{}})",
       ACCEPTED},
      {R"({"queue":[]})", ACCEPTED},
      {R"({"queue":["request"]})", "Active request queues are unsupported."},
      {R"({"hooks":{"a":1}})", "Hook dependencies are unsupported."},
      {R"({"subagents":[1]})", "Subagent topology is unsupported."},
      {R"({"requestQueue":{"a":1}})", "Active request queues are unsupported."},
      {R"({"unknown":null,"other":"","more":[],"last":{},"flag":false})", ACCEPTED},
      {R"({"unknown":0})", "Unsupported conversation metadata."},
      {R"({"title":"x"})", "Unsupported conversation metadata."},
      {R"({"extraData":null})", "Invalid conversation extra data."},
      {R"({"extraData":[]})", "Invalid conversation extra data."},
      {R"({"extraData":{"isAgentConversation":true,"baselineTimestamp":5,"x":null}})", ACCEPTED},
      {R"({"extraData":{"parentConversationId":"p"}})", "Subagent topology is unsupported."},
      {R"({"extraData":{"mode":"agent"}})", "Unsupported conversation extra data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conversation);
    EXPECT_EQ(
        refusal_or(ACCEPTED, [&] { check_source_conversation(*J(c.conversation).as_object()); }),
        c.message);
  }
}

// Stored states under the "tooluse:" + SOURCE + ":" prefix win over inline ones in the inline
// position. r1;t1 keeps first place but takes the stored value, r2;t2 stays inline, and the
// stored-only r3;t3 is appended. The OTHER conversation's state and the history record are
// ignored.
TEST(ToolStates, InlineStatesThenStoredOnesInTheirPlace) {
  const std::string prefix = "tooluse:" + SOURCE + ":";
  const Records records = {
      {prefix + "r1;t1", R"({"phase":"completed","from":"kv"})"},
      {prefix + "r3;t3", R"({"phase":"error"})"},
      {"tooluse:" + testing::OTHER + ":r1;t1", R"({"phase":"other conversation"})"},
      {"history:" + SOURCE, "[]"},
  };
  const Json conversation = J(R"({"toolUseStates":{"r1;t1":{"phase":3},"r2;t2":{"phase":5}}})");
  EXPECT_EQ(
      recover::dump_json(Json(gather_tool_states(*conversation.as_object(), records, SOURCE))),
      R"({"r1;t1":{"phase":"completed","from":"kv"},"r2;t2":{"phase":5},)"
      R"("r3;t3":{"phase":"error"}})");

  // toolUseStates may also be an array of [key, value] pairs. A repeated key keeps its first
  // position and takes its last value, so a=1 then a=3 gives {"a":3,"b":2}.
  const Json pairs = J(R"({"toolUseStates":[["a",1],["b",2],["a",3]]})");
  EXPECT_EQ(recover::dump_json(Json(gather_tool_states(*pairs.as_object(), {}, SOURCE))),
            R"({"a":3,"b":2})");
  EXPECT_TRUE(gather_tool_states(JsonObject{}, {}, SOURCE).empty());
}

// Shape errors in the inline states throw MalformedData instead of becoming a refusal message: a
// string, a number, null, a pair of the wrong length, a non-text key, or a non-pair item.
TEST(ToolStates, MalformedStatesAreNotRefusalsOfTheirOwn) {
  for (const std::string_view states :
       {R"("x")", "5", "null", R"([["a"]])", R"([["a",1,2]])", R"([[1,2]])", R"(["ab"])"}) {
    SCOPED_TRACE(states);
    const Json conversation = Json(JsonObject{{"toolUseStates", J(states)}});
    EXPECT_THROW(static_cast<void>(gather_tool_states(*conversation.as_object(), {}, SOURCE)),
                 recover::MalformedData);
  }
  const std::string prefix = "tooluse:" + SOURCE + ":";
  // A stored key whose suffix is not valid UTF-8 also throws, while a stored value that fails to
  // parse is an ordinary refusal.
  EXPECT_THROW(static_cast<void>(gather_tool_states({}, {{prefix + "\xFF", "{}"}}, SOURCE)),
               recover::MalformedData);
  EXPECT_EQ(refusal([&] {
              static_cast<void>(gather_tool_states({}, {{prefix + "k", "{"}}, SOURCE));
            }),
            "Invalid JSON.");
}

// Maps request ids r1 to n1 and r2 to n2, with an empty second map, for SOURCE replaced by
// REPLACEMENT.
IdentityMaps sample_maps() {
  return IdentityMaps{{{"r1", "n1"}, {"r2", "n2"}}, {}, SOURCE, REPLACEMENT};
}

// The output has a fixed member order, whatever the source order. The id becomes REPLACEMENT, the
// name gets " (shortened)", and old_ids r2, r1 become n2, n1. feedbackStates keeps only those ids,
// so r0 is dropped. draft and selectedModelId are not carried over.
TEST(BuildReplacement, MembersInTheirOrder) {
  const Json source = J(R"({"id":"x","createdAtIso":"2024-01-01","name":"Old",
      "feedbackStates":{"r2":{"rating":1},"r0":{"rating":2},"r1":{"rating":3}},
      "lastInteractedAtIso":"2024-02-02","isPinned":true,"selectedModelId":"m","draft":"d"})");
  const std::vector<std::string> old_ids = {"r2", "r1"};
  const Json replacement = build_replacement(*source.as_object(), JsonArray{J("1"), J("2")},
                                             *J(R"({"k":{}})").as_object(), old_ids, sample_maps());
  EXPECT_EQ(recover::dump_json(replacement),
            R"({"id":")" + REPLACEMENT +
                R"j(","name":"Old (shortened)","requestIds":["n2","n1"],)j"
                R"("isPinned":true,"isShareable":false,"extraData":{"isAgentConversation":true},)"
                R"("chatHistory":[1,2],"toolUseStates":{"k":{}},)"
                R"("feedbackStates":{"n2":{"rating":1},"n1":{"rating":3}},)"
                R"("createdAtIso":"2024-01-01","lastInteractedAtIso":"2024-02-02"})");

  // An empty source still yields the required members: the name falls back to the source id,
  // isPinned to false, and absent timestamps are left out.
  const Json bare = J("{}");
  EXPECT_EQ(recover::dump_json(build_replacement(*bare.as_object(), {}, {}, {}, sample_maps())),
            R"({"id":")" + REPLACEMENT + R"(","name":")" + SOURCE +
                R"j( (shortened)",)j"
                R"("requestIds":[],"isPinned":false,"isShareable":false,)"
                R"("extraData":{"isAgentConversation":true},"chatHistory":[],"toolUseStates":{},)"
                R"("feedbackStates":{}})");
}

// Each case with two bad members fixes the check order: feedbackStates, then name, then isPinned,
// then timestamps. Null is refused like a wrong type.
TEST(BuildReplacement, Refusals) {
  struct Case {
    std::string_view source;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {R"({"feedbackStates":[],"name":5})", "Invalid feedback state map."},
      {R"({"feedbackStates":null})", "Invalid feedback state map."},
      {R"({"name":5,"isPinned":1})", "Invalid conversation name."},
      {R"({"name":null})", "Invalid conversation name."},
      {R"({"isPinned":1,"createdAtIso":1})", "Invalid pinned flag."},
      {R"({"isPinned":null})", "Invalid pinned flag."},
      {R"({"createdAtIso":1})", "Invalid conversation timestamp."},
      {R"({"lastInteractedAtIso":null})", "Invalid conversation timestamp."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(
        refusal([&] {
          static_cast<void>(build_replacement(*J(c.source).as_object(), {}, {}, {}, sample_maps()));
        }),
        c.message);
  }
}

}  // namespace
}  // namespace corvane::surgery_plan
