#include "recover/state_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "support/fixture_ids.h"
#include "support/refusal.h"
#include "support/state_builder.h"

namespace corvane::recover {
namespace {

using testing::GraphBuilder;
using testing::refusal_or;
using testing::StateFixture;

constexpr std::string_view ACCEPTED = "";
const std::string U1{testing::CONVERSATION_1};
const std::string U2{testing::CONVERSATION_2};

struct EnvelopeCase {
  std::string_view name;
  std::string text;
  std::string_view message;
};

TEST(StateValue, RequiresAnEnvelopeWithAGraphText) {
  const std::string graph = testing::compressed_graph_text({"o|"}, "0");
  const std::vector<EnvelopeCase> cases = {
      {"not JSON", "{", "Invalid JSON."},
      {"array", std::string("[").append(dump_json(Json(graph))).append("]"),
       "Missing webviewState string."},
      {"text", dump_json(Json(graph)), "Missing webviewState string."},
      {"no member", R"({"webview":"x"})", "Missing webviewState string."},
      {"member of another case", R"({"WebviewState":"[[\"o|\"],\"0\"]"})",
       "Missing webviewState string."},
      {"null", R"({"webviewState":null})", "Missing webviewState string."},
      {"parsed graph", R"({"webviewState":[["o|"],"0"]})", "Missing webviewState string."},
      {"graph text not JSON", R"({"webviewState":"[[\"o|\"],\"0\""})", "Invalid JSON."},
      {"graph text with NaN", R"({"webviewState":"[[\"o|\"],NaN]"})", "Invalid JSON constant."},
      {"graph not a pair", testing::state_envelope(R"([["o|"],"0","0"])"),
       "Unsupported compressed envelope."},
      {"graph accepted", testing::state_envelope(graph), ACCEPTED},
      {"other members accepted", testing::state_envelope(graph, {{"a", Json(1)}}), ACCEPTED},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { StateValue state(c.text); }), c.message);
  }
}

TEST(StateValue, WritesTheEnvelopeCanonicallyWithItsMembersInOrder) {
  const std::string graph = testing::compressed_graph_text({"o|"}, "0");
  const std::string text = R"({ "z" : 1.50, "webviewState" : )" + dump_json(Json(graph)) +
                           R"( , "a": ["\u00e9", {"k": -0}], "m": null })";
  const StateValue state(text);
  EXPECT_EQ(state.write(state.graph().root()), R"({"z":1.5,"webviewState":)" +
                                                   dump_json(Json(graph)) +
                                                   R"(,"a":["\u00e9",{"k":0}],"m":null})");
}

TEST(StateValue, WritesTheGrownTableWithTheNewRoot) {
  StateValue state(testing::state_value({"o|", "x"}, "0"));
  EXPECT_EQ(state.graph().append("a|1"), "2");
  EXPECT_EQ(state.write("2"), testing::state_value({"o|", "x", "a|1"}, "2"));
  // Writing leaves the value as it was, so it can be written again.
  EXPECT_EQ(state.write("0"), testing::state_value({"o|", "x", "a|1"}, "0"));
}

TEST(ConversationRoot, ReadsTheSharedMembers) {
  GraphBuilder builder;
  const std::string pins = builder.array(std::vector<std::string>{builder.text(U2)});
  const std::string root = testing::add_conversation_state(
      builder, StateFixture{{{U1, "one", {}}, {U2, "two", {}}}, U2, {{"pins", pins}}});
  const StateValue state(builder.state_value(root));
  const Graph& graph = state.graph();

  const ConversationRoot conversation_root = read_conversation_root(graph);
  EXPECT_EQ(conversation_root.members.keys,
            (std::vector<std::string_view>{"conversations", "currentConversationId", "pins"}));
  EXPECT_EQ(conversation_root.pins, std::optional<std::string_view>(pins));
  const GraphObject map = read_conversation_map(graph, conversation_root);
  EXPECT_EQ(map.keys, (std::vector<std::string_view>{U1, U2}));
  EXPECT_EQ(key_position(map, U2), std::optional<std::size_t>(1));
  EXPECT_EQ(key_position(map, "U2"), std::nullopt);
  EXPECT_EQ(checked_selection(graph, conversation_root, map), std::optional<std::string_view>(U2));

  const std::vector<std::string_view> key_refs =
      key_references(graph, conversation_root.conversations);
  ASSERT_EQ(key_refs.size(), 2u);
  EXPECT_EQ(graph.string(key_refs[1]), U2);
  const StateValue empty(testing::state_value({"o|"}, "0"));
  EXPECT_TRUE(key_references(empty.graph(), "0").empty());

  const std::optional<Pins> read = read_pins(graph, conversation_root);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->form, PinsForm::Array);
  EXPECT_EQ(read->ids, (std::vector<std::string_view>{U2}));
}

TEST(ConversationRoot, ReadsAPinMapAndNoPins) {
  GraphBuilder builder;
  const std::string pins = builder.object(
      std::vector<GraphBuilder::Member>{{U1, builder.boolean(true)}, {U2, builder.boolean(false)}});
  const std::string root = testing::add_conversation_state(
      builder, StateFixture{{{U1, "one", {}}}, std::nullopt, {{"pins", pins}}});
  const StateValue state(builder.state_value(root));
  const ConversationRoot conversation_root = read_conversation_root(state.graph());
  EXPECT_EQ(read_selection(state.graph(), conversation_root), std::nullopt);
  const std::optional<Pins> read = read_pins(state.graph(), conversation_root);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->form, PinsForm::Map);
  EXPECT_EQ(read->ids, (std::vector<std::string_view>{U1, U2}));
  EXPECT_TRUE(names_pin_flag(state.graph(), read->references[0]));
  EXPECT_FALSE(names_pin_flag(state.graph(), "_"));

  const StateValue unpinned(
      testing::conversation_state_value(StateFixture{{{U1, "one", {}}}, U1, {}}));
  EXPECT_EQ(read_pins(unpinned.graph(), read_conversation_root(unpinned.graph())), std::nullopt);
}

}  // namespace
}  // namespace corvane::recover
