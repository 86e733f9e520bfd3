/*
 * Tests for ShortenedState, which reads a state value for a source id and a replacement id, and
 * either refuses with a message or offers rewrite() to swap in a new conversation record. The
 * value is a JSON envelope whose webviewState text holds a compressed graph: a table of string
 * records and a root reference. The read tests feed malformed envelopes, graphs, conversation maps
 * and root members, and compare the refusal text. The rewrite tests decode the new value again and
 * check map order, selection, pins, where new records land in the table, and the node and byte
 * limits.
 */
#include "surgery_plan/shortened_state.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/refusal.h"
#include "support/state_builder.h"
#include "surgery_plan/shortened_checks.h"
#include "surgery_plan/shortened_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::GraphBuilder;
using corvane::testing::refusal;
using corvane::testing::refusal_or;
using testing::ACCEPTED;
using testing::conversation;
using testing::FOURTH;
using testing::J;
using testing::Json;
using testing::JsonArray;
using testing::JsonObject;
using testing::OTHER;
using testing::REPLACEMENT;
using testing::root;
using testing::SOURCE;
using testing::state_of;

// Runs only the constructor. The text of any refusal comes back, or ACCEPTED when construction
// finishes, so each case compares a single string.
std::string read(std::string_view value) {
  return refusal_or(ACCEPTED, [&] { ShortenedState state(value, SOURCE, REPLACEMENT); });
}

// A graph [[records], root] in an envelope.
std::string envelope(std::string_view compressed) {
  return corvane::testing::state_envelope(compressed);
}

TEST(ShortenedStateRead, EnvelopeAndGraph) {
  struct Case {
    std::string_view name;
    std::string value;
    std::string_view message;
  };
  // With i running from 0 to MAX_NODES inclusive, the table gets MAX_NODES + 1 strings, the first
  // "o|" and the rest empty. That is one record past the limit.
  std::string big_table = "[[";
  for (std::size_t i = 0; i <= MAX_NODES; ++i) big_table += i == 0 ? R"("o|")" : R"(,"")";
  big_table += R"(],"0"])";
  // The cases run from the outside inward: the JSON itself, the webviewState string, the graph's
  // shape and size, its values, then references and the conversation schema. A number at index 1
  // is refused even though the root never reaches it, and a root of "1" in a one-record table
  // points out of bounds.
  const std::vector<Case> cases = {
      {"not JSON", "{", "Invalid JSON."},
      {"not an object", "[]", "Missing webviewState string."},
      {"no state member", R"({"other":"x"})", "Missing webviewState string."},
      {"state not text", R"({"webviewState":[]})", "Missing webviewState string."},
      {"graph not JSON", envelope("["), "Invalid JSON."},
      {"graph of three", envelope(R"([["o|"],"0",1])"),
       "Compressed graph exceeds node limit or has invalid envelope."},
      {"table not an array", envelope(R"(["o|","0"])"),
       "Compressed graph exceeds node limit or has invalid envelope."},
      {"table too long", envelope(big_table),
       "Compressed graph exceeds node limit or has invalid envelope."},
      {"unreachable number", envelope(R"([["o|",5],"0"])"), "Native graph values must be strings."},
      {"empty table", envelope(R"([[],"0"])"), "Missing compressed values table."},
      {"graph refusal", envelope(R"([["o|"],"1"])"), "Graph reference out of bounds."},
      {"no schema", envelope(R"([["o|"],"0"])"), "Missing mandatory conversation schema."},
  };
  for (const Case& c : cases) {
    // Names the failing case in the gtest output, since every case shares one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.value), c.message);
  }
}

// The whole map is checked, not only the source. Each key must be a canonical UUID whose object
// repeats it as "id", the source must be present and the replacement absent. The other
// conversation's missing id refuses just like a mismatched one.
TEST(ShortenedStateRead, ConversationMap) {
  const Json source = conversation(SOURCE, {});
  struct Case {
    std::string_view name;
    Json root_value;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"valid", root({source, conversation(OTHER, {})}, std::nullopt), ACCEPTED},
      {"no selection member",
       testing::without(root({source}, std::nullopt), "currentConversationId"),
       "Missing mandatory conversation schema."},
      {"map not an object", J(R"({"conversations":[],"currentConversationId":null})"),
       "Expected object record."},
      {"source absent", root({conversation(OTHER, {})}, std::nullopt),
       "Target conversation is absent; no changes made."},
      {"replacement present", root({source, conversation(REPLACEMENT, {})}, std::nullopt),
       "Replacement conversation already exists."},
      {"key not canonical",
       J(R"({"conversations":{")" + SOURCE + R"(":{"id":")" + SOURCE +
         R"("},"ABC":{"id":"ABC"}},"currentConversationId":null})"),
       "Invalid conversation UUID."},
      {"conversation not an object",
       J(R"({"conversations":{")" + SOURCE + R"(":[]},"currentConversationId":null})"),
       "Expected object record."},
      {"id differs",
       J(R"({"conversations":{")" + SOURCE + R"(":{"id":")" + OTHER +
         R"("}},"currentConversationId":null})"),
       "Conversation id does not match map key."},
      {"other's id missing",
       J(R"({"conversations":{")" + SOURCE + R"(":{"id":")" + SOURCE + R"("},")" + OTHER +
         R"(":{}},"currentConversationId":null})"),
       "Conversation id does not match map key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // state_of turns each root object into a full state value, so only the conversation map
    // differs between cases.
    EXPECT_EQ(read(state_of(c.root_value)), c.message);
  }
}

// Each case adds one member to a root holding a lone source conversation. The names vary in case
// and underscores. The accepted values are false, null, an empty array, an empty object and an
// empty string. True, a non-empty array or object, a non-empty string and even the number 0
// refuse.
TEST(ShortenedStateRead, RootTopologyGuard) {
  struct Case {
    std::string_view member;
    Json value;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"requestQueue", J("true"), "Root queue or dependency topology is unsupported."},
      {"requestQueue", J("false"), ACCEPTED},
      {"requestQueue", J("null"), ACCEPTED},
      {"message_queue", J("[]"), ACCEPTED},
      {"messageQueue", J("[1]"), "Root queue or dependency topology is unsupported."},
      {"Sub_Agents", J("{}"), ACCEPTED},
      {"subAgents", J(R"({"a":1})"), "Root queue or dependency topology is unsupported."},
      {"ancestry", J(R"("")"), ACCEPTED},
      {"ancestry", J(R"("x")"), "Root queue or dependency topology is unsupported."},
      {"checkpointState", J("0"), "Root queue or dependency topology is unsupported."},
      {"HOOKS", J(R"("b|F")"), "Root queue or dependency topology is unsupported."},
      // Hyphens stay, so these are not topology members.
      {"sub-agents", J("[1]"), ACCEPTED},
      {"check-point", J("[1]"), ACCEPTED},
      {"settings", J("[1]"), ACCEPTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // The single-member object goes to root as its extra root members.
    const Json extra = Json(JsonObject{{std::string(c.member), c.value}});
    EXPECT_EQ(read(state_of(root({conversation(SOURCE, {})}, std::nullopt, extra))), c.message);
  }
}

// The new state value after replacing the source by a conversation {"id": REPLACEMENT}.
std::string rewritten(const std::string& value) {
  // Constructs and rewrites in one step and keeps only state_value. The tests wrap calls to it in
  // refusal() when either the constructor or the rewrite must refuse.
  ShortenedState state(value, SOURCE, REPLACEMENT);
  return state.rewrite(J(R"({"id":")" + REPLACEMENT + R"("})")).state_value;
}

// The source sits between two other conversations, so the test can see it replaced in its own slot
// rather than appended. The root and the envelope also carry extra members that must survive the
// rewrite.
TEST(ShortenedStateRewrite, ReplacesTheSourceInItsPlace) {
  const JsonObject envelope_extra = {{"version", Json(3)}, {"z", J(R"({"a":[1]})")}};
  const std::string value =
      state_of(root({conversation(OTHER, {}), conversation(SOURCE, {}), conversation(FOURTH, {})},
                    OTHER, J(R"({"theme":"dark"})")),
               envelope_extra);
  ShortenedState state(value, SOURCE, REPLACEMENT);
  // conversation_count counts every conversation in the map, not only the source.
  EXPECT_EQ(state.conversation_count(), 3U);
  const RewrittenState result = state.rewrite(J(R"({"id":")" + REPLACEMENT + R"("})"));
  // The selection was OTHER, so it comes back unchanged.
  EXPECT_EQ(result.selected_id, OTHER);

  const Json new_root = testing::root_in(result.state_value);
  std::vector<std::string> keys;
  // Walks the new map in stored order; the expected order puts REPLACEMENT where SOURCE was.
  for (const recover::JsonMember& m : *new_root.find("conversations")->as_object())
    keys.push_back(m.name);
  EXPECT_EQ(keys, (std::vector<std::string>{OTHER, REPLACEMENT, FOURTH}));
  EXPECT_EQ(*new_root.find("currentConversationId")->as_text(), OTHER);
  EXPECT_EQ(*new_root.find("theme")->as_text(), "dark");
  // The envelope keeps its other members in their order.
  const Json parsed = J(result.state_value);
  // webviewState stays the envelope's first member, and version and z are written back with
  // unchanged values.
  EXPECT_EQ(parsed.as_object()->at(0).name, "webviewState");
  EXPECT_EQ(recover::dump_json(*parsed.find("version")), "3");
  EXPECT_EQ(recover::dump_json(*parsed.find("z")), R"({"a":[1]})");
}

TEST(ShortenedStateRewrite, Selection) {
  const std::vector<std::optional<std::string>> selections = {SOURCE, OTHER, std::nullopt};
  for (const std::optional<std::string>& selection : selections) {
    SCOPED_TRACE(selection.value_or("none"));
    const std::string value =
        state_of(root({conversation(SOURCE, {}), conversation(OTHER, {})}, selection));
    ShortenedState state(value, SOURCE, REPLACEMENT);
    const RewrittenState result = state.rewrite(J("{}"));
    // Only a selection of the source moves to the replacement; OTHER and nullopt pass through
    // unchanged.
    const std::optional<std::string> expected = selection == SOURCE ? REPLACEMENT : selection;
    EXPECT_EQ(result.selected_id, expected);
    const Json new_root = testing::root_in(result.state_value);
    const Json* current = new_root.find("currentConversationId");
    // Turns the root's currentConversationId into an optional, so a JSON null compares equal to
    // nullopt.
    EXPECT_EQ(current->as_text() == nullptr ? std::nullopt : std::optional(*current->as_text()),
              expected);
  }
  // A selection naming FOURTH, which is not in the map, is refused. The lambda covers both
  // construction and rewrite, so the test does not fix which step refuses.
  const std::string stale = state_of(root({conversation(SOURCE, {})}, FOURTH));
  EXPECT_EQ(refusal([&] { static_cast<void>(rewritten(stale)); }),
            "Selected conversation is invalid.");
}

// Pins come either as a map from conversation id to boolean or as an array of ids, and the source
// is renamed in place. In the array form every duplicate is renamed. Map values must be booleans
// and keys and items canonical UUIDs. The replacement may not already be pinned, and a
// non-container or null pins value refuses.
TEST(ShortenedStateRewrite, PinsAreWrittenAnewInBothForms) {
  struct Case {
    std::string_view name;
    Json pins;
    std::string expected;  // the new pins, materialised, or a refusal
  };
  const std::vector<Case> cases = {
      {"map with source", J(R"({")" + OTHER + R"(":false,")" + SOURCE + R"(":true})"),
       R"({")" + OTHER + R"(":false,")" + REPLACEMENT + R"(":true})"},
      {"map without source", J(R"({")" + OTHER + R"(":true})"), R"({")" + OTHER + R"(":true})"},
      {"empty map", J("{}"), "{}"},
      {"array with source", J(R"([")" + OTHER + R"(",")" + SOURCE + R"(",")" + SOURCE + R"("])"),
       R"([")" + OTHER + R"(",")" + REPLACEMENT + R"(",")" + REPLACEMENT + R"("])"},
      {"array without source", J(R"([")" + OTHER + R"("])"), R"([")" + OTHER + R"("])"},
      {"map value", J(R"({")" + OTHER + R"(":1})"), "Unsupported pin-map value."},
      {"map key", J(R"({"pin":true})"), "Invalid conversation UUID."},
      {"map with replacement", J(R"({")" + REPLACEMENT + R"(":false})"),
       "Replacement id already appears in pins."},
      {"array with replacement", J(R"([")" + REPLACEMENT + R"("])"),
       "Replacement id already appears in pins."},
      {"array item", J(R"(["x"])"), "Invalid conversation UUID."},
      {"not an array", J("true"), "Expected array record."},
      {"null", J("null"), "Unexpected null reference."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json extra = Json(JsonObject{{"pins", c.pins}});
    const std::string value =
        state_of(root({conversation(SOURCE, {}), conversation(OTHER, {})}, std::nullopt, extra));
    std::string result;
    // A non-empty message is taken as the refusal and must equal the case's expected text.
    // Otherwise expected holds the materialised pins.
    const std::string message = refusal_or(ACCEPTED, [&] { result = rewritten(value); });
    if (!message.empty()) {
      EXPECT_EQ(message, c.expected);
      continue;
    }
    EXPECT_EQ(recover::dump_json(*testing::root_in(result).find("pins")), c.expected);
    // The pins record is new even when nothing in it changed.
    const recover::StateValue before(value);
    const recover::StateValue after(result);
    const auto old_pins = recover::read_conversation_root(before.graph()).pins;
    const auto new_pins = recover::read_conversation_root(after.graph()).pins;
    // Every accepted case gets a different reference, including the unchanged map and array ones.
    // So the rewrite writes a fresh pins record instead of reusing the old one.
    EXPECT_NE(*old_pins, *new_pins);
  }
}

// Builds the table by hand so the indices of the appended records can be predicted.
TEST(ShortenedStateRewrite, ArrayPinsEncodeTheReplacementIdBeforeTheArray) {
  GraphBuilder builder;
  builder.add("o|");  // unreachable placeholder
  const std::string source = builder.text(SOURCE);
  const std::string other = builder.text(OTHER);
  const std::vector<std::string> pin_items = {source, other};
  const std::string pins = builder.array(pin_items);
  const std::string root_reference = corvane::testing::add_conversation_state(
      builder, {{{SOURCE, "Conversation", {}}, {OTHER, "Conversation", {}}},
                std::nullopt,
                {{"pins", pins}}});
  const std::string value = builder.state_value(root_reference);
  // before is the table length ahead of the rewrite, which is the index of the first appended
  // record.
  const std::size_t before = builder.size();
  ShortenedState state(value, SOURCE, REPLACEMENT);
  const std::string result = state.rewrite(J("{}")).state_value;
  const recover::StateValue after(result);
  // After the replacement ("o|"), the map (two keys, their array, the object):
  // the pins' new string and array, then the root (two keys... and the object).
  const recover::Graph& table = after.graph();
  // Trace: the replacement conversation takes index before. The map's two keys, their array and
  // the map object take before + 1 to before + 4. So the new REPLACEMENT string lands at before +
  // 5 and the pins array at before + 6.
  const std::size_t pins_string = before + 5;
  EXPECT_EQ(*table.element(pins_string).as_text(), REPLACEMENT);
  // The new array names the new string by its encoded reference and keeps OTHER's original
  // reference. So the string sits in the table ahead of the array that refers to it.
  EXPECT_EQ(*table.element(pins_string + 1).as_text(),
            "a|" + recover::encode_graph_reference(pins_string) + "|" + other);
}

// The first graph is padded with empty strings until it holds MAX_NODES records, so the records
// the rewrite appends push it over the node limit.
TEST(ShortenedStateRewrite, OutputLimits) {
  // A table one record short of the limit has no room for the rewrite.
  GraphBuilder builder;
  const std::string root_reference = corvane::testing::add_conversation_state(
      builder, {{{SOURCE, "Conversation", {}}}, std::nullopt, {}});
  while (builder.size() < MAX_NODES) builder.add("");
  EXPECT_EQ(refusal([&] { static_cast<void>(rewritten(builder.state_value(root_reference))); }),
            "Output graph exceeds node limit.");

  GraphBuilder large;
  const std::string large_root = corvane::testing::add_conversation_state(
      large, {{{SOURCE, "Conversation", {}}}, std::nullopt, {}});
  // The second graph has few records but one string of MAX_OUTPUT_BYTES characters. With the rest
  // of the graph and the envelope around it, the encoded output passes the byte limit.
  large.add(std::string(MAX_OUTPUT_BYTES, 'x'));
  EXPECT_EQ(refusal([&] { static_cast<void>(rewritten(large.state_value(large_root))); }),
            "Output exceeds size limit.");
}

}  // namespace
}  // namespace corvane::surgery_plan
