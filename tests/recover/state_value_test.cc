/*
 * Exercises StateValue, which reads a JSON envelope whose `webviewState` member is a string
 * holding a compressed graph (a record table and a root reference) and writes the envelope back
 * around a chosen root. A StateValue is built from text, optionally in StateUse::Rewrite; its
 * graph() then grows by `append`, which returns the new record's reference, and `write` serialises
 * with whatever root it is given. The tests cover refusals of malformed envelopes, canonical
 * output and a splicing writer that must match the full writer byte for byte. They also cover
 * reading a rewrite back and the conversation-root readers over a built graph.
 */
#include "recover/state_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/utf8.h"
#include "recover/graph.h"
#include "recover/graph_reference.h"
#include "support/fixture_ids.h"
#include "support/refusal.h"
#include "support/state_builder.h"

namespace corvane::recover {
namespace {

using testing::GraphBuilder;
using testing::refusal_or;
using testing::StateFixture;

// The value `refusal_or` returns when the call completes without a refusal, so each case can
// compare one string whether it expects success or a message.
constexpr std::string_view ACCEPTED = "";
const std::string U1{testing::CONVERSATION_1};
const std::string U2{testing::CONVERSATION_2};

struct EnvelopeCase {
  std::string_view name;
  std::string text;
  std::string_view message;
};

TEST(StateValue, RequiresAnEnvelopeWithAGraphText) {
  // A one-record table whose root is element "0", serialised as the text that must sit inside the
  // `webviewState` string.
  const std::string graph = testing::compressed_graph_text({"o|"}, "0");
  // The cases show that the graph must arrive as a JSON string under exactly `webviewState`, with
  // matching case, inside an object. A parsed array in that member, null, or a top-level array or
  // string all give the same missing-member message; only then is the inner text parsed as JSON
  // and checked to be a two-element pair.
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
    // Constructing the value is the whole check; the lambda discards it.
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { StateValue state(c.text); }), c.message);
  }
}

TEST(StateValue, WritesTheEnvelopeCanonicallyWithItsMembersInOrder) {
  const std::string graph = testing::compressed_graph_text({"o|"}, "0");
  // The input is deliberately non-canonical: spaces around separators, `1.50`, `-0` and an escaped
  // `é`, with `webviewState` placed between other members.
  const std::string text = R"({ "z" : 1.50, "webviewState" : )" + dump_json(Json(graph)) +
                           R"( , "a": ["\u00e9", {"k": -0}], "m": null })";
  const StateValue state(text);
  EXPECT_EQ(state.write(state.graph().root()), R"({"z":1.5,"webviewState":)" +
                                                   dump_json(Json(graph)) +
                                                   R"(,"a":["\u00e9",{"k":0}],"m":null})");
}

TEST(StateValue, WritesTheGrownTableWithTheNewRoot) {
  StateValue state(testing::state_value({"o|", "x"}, "0"));
  // The table held two records, so the appended one gets index 2 and its reference text is "2".
  EXPECT_EQ(state.graph().append("a|1"), "2");
  // The envelope written with the new root carries all three records; `write` takes the root as an
  // argument instead of storing it.
  EXPECT_EQ(state.write("2"), testing::state_value({"o|", "x", "a|1"}, "2"));
  // Writing leaves the value as it was, so it can be written again.
  EXPECT_EQ(state.write("0"), testing::state_value({"o|", "x", "a|1"}, "0"));
}

// Random graphs in canonical envelopes, and the rewrites the planners make: some
// records appended and a new root.
class RewriteGenerator {
 public:
  // A fixed seed makes every round's random texts repeat from run to run, so a failure traced with
  // SCOPED_TRACE can be reproduced.
  explicit RewriteGenerator(std::uint32_t seed) : random_(seed) {}

  // Uniform over 0 to `bound - 1`; `bound` must be at least 1.
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  std::string text() {
    // Mixes plain letters with characters JSON must escape (quote, backslash, newline, control
    // codes), non-ASCII code points and the `|` separator used inside records, so both writers
    // meet every escaping path.
    static constexpr std::uint32_t POOL[] = {'a',  '"',    '\\',   '/',     '\n', 0x01, 0x7F,
                                             0xE9, 0x2028, 0xD800, 0x1F600, ' ',  '|',  's'};
    std::string out;
    // `pick(10)` gives 0 to 9 code points, so empty texts occur too.
    for (int i = pick(10); i > 0; --i) utf8::append(out, POOL[pick(std::size(POOL))]);
    return out;
  }

  // A table of strings, sometimes with unreachable elements of other kinds, whose
  // root is an array record naming some of them.
  std::pair<JsonArray, std::string> graph() {
    JsonArray table;
    // Between 1 and 30 records; one in eight is an object and one in eight an integer in -500 to
    // 499, the rest `s|` strings.
    for (int i = pick(30) + 1; i > 0; --i) {
      switch (pick(8)) {
        case 0:
          table.emplace_back(JsonObject{{text(), Json(1.25)}});
          break;
        case 1:
          table.emplace_back(pick(1000) - 500);
          break;
        default:
          table.emplace_back("s|" + text());
      }
    }
    // The root array record is built before it is appended, so it can only name the records
    // already in the table, never itself.
    table.emplace_back(
        array_of_strings(table.size(), [&](std::size_t i) -> const Json& { return table[i]; }));
    // `std::move` only casts and the pair constructor runs after both arguments are evaluated, so
    // `table.size() - 1`, the index of the root just appended, still reads the full table.
    return {std::move(table), encode_graph_reference(table.size() - 1)};
  }

  // An array record naming some of the string records among the first `count`
  // elements, which `element` gives.
  template <typename Element>
  std::string array_of_strings(std::size_t count, Element element) {
    // Builds text such as `a|0|3`: the `a|` prefix followed by `|`-separated references. It is
    // just `a|` when no string record is chosen.
    std::string record = "a|";
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
      const Json& value = element(i);  // a temporary lives as long as the reference
      const std::string* item = value.as_text();
      // Only `s|` string records qualify, and each one is kept with probability one half.
      if (item == nullptr || !item->starts_with("s|") || pick(2) == 0) continue;
      if (!first) record.push_back('|');
      first = false;
      record.append(encode_graph_reference(i));
    }
    return record;
  }

  std::string envelope(const JsonArray& table, const std::string& root) {
    // The graph is dumped once to text and that text becomes a JSON string member, which is the
    // double encoding the envelope parser expects.
    const std::string graph = dump_json(Json(JsonArray{Json(table), Json(root)}));
    JsonObject members;
    // Zero to two random members before and after `webviewState`, so its position in the object
    // varies between rounds.
    for (int i = pick(3); i > 0; --i) members.push_back({"before" + text(), other_value()});
    members.push_back({"webviewState", Json(graph)});
    for (int i = pick(3); i > 0; --i) members.push_back({"after" + text(), other_value()});
    return dump_json(Json(std::move(members)));
  }

 private:
  Json other_value() {
    switch (pick(4)) {
      case 0:
        // Tenths such as 0.1 times a small integer, whose shortest spelling must round-trip
        // through both writers.
        return Json(0.1 * pick(100));
      case 1:
        return Json(JsonArray{Json(text()), Json(nullptr), Json(true)});
      case 2:
        return Json(JsonObject{{"k", Json(text())}});
      default:
        return Json(pick(100));
    }
  }

  std::mt19937_64 random_;
};

TEST(StateValue, SplicedWritesAreTheFullWritersBytes) {
  // 400 rounds from this seed; each builds a canonical envelope, grows it, and compares the
  // splicing writer with the full writer.
  RewriteGenerator generator(20261217);
  int spliced = 0;
  for (int round = 0; round < 400; ++round) {
    auto [table, root] = generator.graph();
    const std::string text = generator.envelope(table, root);
    SCOPED_TRACE(text);
    StateValue rewriting(text, StateUse::Rewrite);
    StateValue reading(text);
    // The generator's output comes from `dump_json`, so it is already canonical and Rewrite mode
    // can splice; a plain read never splices.
    ASSERT_TRUE(rewriting.splices());
    ASSERT_FALSE(reading.splices());
    // With nothing appended, the spliced write must reproduce the input text exactly.
    ASSERT_EQ(rewriting.write(root), text);

    std::string new_root = root;
    for (int i = generator.pick(4); i > 0; --i) {
      // Each record is built once and appended to both values, so their tables grow identically.
      // Array records are drawn from the current table, including records appended earlier in this
      // round.
      std::string record = generator.pick(2) == 0
                               ? "s|" + generator.text()
                               : generator.array_of_strings(
                                     rewriting.graph().size(),
                                     [&](std::size_t at) { return rewriting.graph().element(at); });
      // Both tables have the same size, so this reference equals the one `rewriting` returns and
      // can be discarded.
      static_cast<void>(reading.graph().append(record));
      new_root = rewriting.graph().append(std::move(record));
    }
    // The non-splicing value writes in full; its bytes are the reference output.
    const std::string expected = reading.write(new_root);
    ASSERT_EQ(rewriting.write(new_root), expected);
    // The written text is itself canonical, so reading it in Rewrite mode and writing it again
    // must give it back unchanged.
    ASSERT_EQ(StateValue(expected, StateUse::Rewrite).write(new_root), expected);
    ++spliced;
  }
  // Counts completed rounds; an ASSERT failure ends the test early, so this shows every round
  // reached its end.
  EXPECT_EQ(spliced, 400);
}

// Reading a rewrite back gives what reading it afresh gives, the same value or
// the same refusal, whether the text is the one written or has been changed.
TEST(StateValue, ReadingARewriteBackMatchesAFreshRead) {
  // Table `o|`, `s|x`, `a|1` with root 2; appending two records below makes them references 3 and
  // 4, and root 4.
  const std::string graph = testing::compressed_graph_text({"o|", "s|x", "a|1"}, "2");
  const std::string text = testing::state_envelope(graph, {{"n", Json(1)}});
  // Builds a fresh rewriting value each time, since `read_rewrite` consumes its source through an
  // rvalue. It appends a string record and an array record naming record 1 and the new string, and
  // writes with the array as root.
  const auto rewritten = [&](std::string& written) {
    StateValue state(text, StateUse::Rewrite);
    EXPECT_TRUE(state.splices());
    const std::string item = state.graph().append("s|\"y\"");
    written = state.write(state.graph().append("a|1|" + item));
    return state;
  };
  std::string written;
  static_cast<void>(rewritten(written));
  // Finds the first appended record inside the doubly escaped graph text; one position earlier is
  // the comma that separates it from the original records.
  const std::size_t table_end = written.find(R"(\"s|\\\"y)") - 1;
  ASSERT_NE(table_end, std::string::npos);

  struct Case {
    std::string_view name;
    std::string text;
  };
  std::string two_commas = written;
  // Inserting at the comma gives `,,` between records.
  two_commas.insert(table_end, ",");
  std::string other_record = written;
  // The first `s|` in the text is that of `s|x`, one of the original records.
  other_record.replace(other_record.find("s|"), 2, "s:");
  std::string other_root = written;
  // `rfind` reaches the root reference at the end of the graph, not a record; 2 is an existing
  // record, while 9 below lies past the five-record table.
  other_root.replace(other_root.rfind(R"(\"4\")"), 5, R"(\"2\")");
  std::string missing_root = written;
  missing_root.replace(missing_root.rfind(R"(\"4\")"), 5, R"(\"9\")");
  std::string cyclic_root = written;
  // Record 4 then names itself, and it is the root.
  cyclic_root.replace(cyclic_root.rfind(R"(a|1|3)"), 5, R"(a|1|4)");
  std::string raw_quote = written;
  // Two positions past the comma lies the quote of the escaped `\"`; a raw quote placed there
  // closes the `webviewState` string early.
  raw_quote.insert(table_end + 2, "\"");
  std::string other_member = written;
  // `:1}` is the value of the trailing `n` member in the envelope.
  other_member.replace(other_member.rfind(":1}"), 3, ":2}");
  // The "cut off" cases keep the text up to the comma and resume at the `],` that closes the
  // table, dropping both appended records. One of them leaves a dangling comma, and both leave
  // root 4 outside the table.
  const std::vector<Case> cases = {
      {"as written", written},
      {"a record changed", other_record},
      {"another root", other_root},
      {"a root past the table", missing_root},
      {"a cycle", cyclic_root},
      {"two commas", two_commas},
      {"a comma with no record",
       written.substr(0, table_end) + "," + written.substr(written.rfind("],"))},
      {"a quote that ends the string early", raw_quote},
      {"another member value", other_member},
      {"records cut off", written.substr(0, table_end) + written.substr(written.rfind("],"))},
      {"not the rewrite", text},
      {"white space", " " + written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string unused;
    // Each case needs its own source because `read_rewrite` consumes it.
    StateValue source = rewritten(unused);
    std::optional<std::string> fresh;
    // The fresh read of the same text sets the expectation: either the value it writes back or the
    // message it refuses with.
    const std::string fresh_refusal = refusal_or(ACCEPTED, [&] {
      const StateValue read(c.text);
      fresh = read.write(read.graph().root());
    });
    std::optional<std::string> reread;
    const std::string reread_refusal = refusal_or(ACCEPTED, [&] {
      const StateValue read = std::move(source).read_rewrite(c.text);
      reread = read.write(read.graph().root());
    });
    // Both the refusal and the written value must agree, so reading through the rewrite source may
    // neither accept more nor refuse differently.
    EXPECT_EQ(reread_refusal, fresh_refusal);
    EXPECT_EQ(reread, fresh);
  }
}

TEST(StateValue, TextsNotWrittenCanonicallyAreWrittenInFull) {
  const std::string graph = testing::compressed_graph_text({"o|", "s|a/b"}, "0");
  // The canonical envelope; each case below spells the same value in a way the canonical writer
  // would not.
  const std::string canonical = testing::state_envelope(graph, {{"n", Json(1.5)}});
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"space in the envelope", " " + canonical},
      {"float spelt otherwise", R"({"webviewState":)" + dump_json(Json(graph)) + R"(,"n":15e-1})"},
      {"escaped solidus in the graph",
       R"({"webviewState":"[[\"o|\",\"s|a\\/b\"],\"0\"]","n":1.5})"},
      {"space in the graph", R"({"webviewState":"[[\"o|\", \"s|a/b\"],\"0\"]","n":1.5})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    StateValue state(text, StateUse::Rewrite);
    // Texts not in canonical form are not spliced, even in Rewrite mode.
    EXPECT_FALSE(state.splices());
    // Whatever the input spelling, the full writer emits the canonical envelope. The new record
    // gets reference "2" because the table held two records.
    EXPECT_EQ(state.write(state.graph().append("a|1")),
              testing::state_envelope(testing::compressed_graph_text({"o|", "s|a/b", "a|1"}, "2"),
                                      {{"n", Json(1.5)}}));
  }
}

TEST(ConversationRoot, ReadsTheSharedMembers) {
  GraphBuilder builder;
  // `pins` is the reference of an array holding one string record, U2's id.
  const std::string pins = builder.array(std::vector<std::string>{builder.text(U2)});
  const std::string root = testing::add_conversation_state(
      builder, StateFixture{{{U1, "one", {}}, {U2, "two", {}}}, U2, {{"pins", pins}}});
  const StateValue state(builder.state_value(root));
  const Graph& graph = state.graph();

  const ConversationRoot conversation_root = read_conversation_root(graph);
  // The member keys come back in the order the fixture built them.
  EXPECT_EQ(conversation_root.members.keys,
            (std::vector<std::string_view>{"conversations", "currentConversationId", "pins"}));
  EXPECT_EQ(conversation_root.pins, std::optional<std::string_view>(pins));
  const GraphObject map = read_conversation_map(graph, conversation_root);
  EXPECT_EQ(map.keys, (std::vector<std::string_view>{U1, U2}));
  EXPECT_EQ(key_position(map, U2), std::optional<std::size_t>(1));
  // Matching is by the key text; a string that merely resembles a variable name finds nothing.
  EXPECT_EQ(key_position(map, "U2"), std::nullopt);
  // The selection is returned only because U2 is a key of the conversation map.
  EXPECT_EQ(checked_selection(graph, conversation_root, map), std::optional<std::string_view>(U2));

  const std::vector<std::string_view> key_refs =
      key_references(graph, conversation_root.conversations);
  ASSERT_EQ(key_refs.size(), 2u);
  EXPECT_EQ(graph.string(key_refs[1]), U2);
  const StateValue empty(testing::state_value({"o|"}, "0"));
  // An `o|` root with no members yields no key references.
  EXPECT_TRUE(key_references(empty.graph(), "0").empty());

  const std::optional<Pins> read = read_pins(graph, conversation_root);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->form, PinsForm::Array);
  EXPECT_EQ(read->ids, (std::vector<std::string_view>{U2}));
}

TEST(ConversationRoot, ReadsAPinMapAndNoPins) {
  GraphBuilder builder;
  // A pin map of boolean flags, one of them false; U2 is not even among the conversations of this
  // fixture.
  const std::string pins = builder.object(
      std::vector<GraphBuilder::Member>{{U1, builder.boolean(true)}, {U2, builder.boolean(false)}});
  const std::string root = testing::add_conversation_state(
      builder, StateFixture{{{U1, "one", {}}}, std::nullopt, {{"pins", pins}}});
  const StateValue state(builder.state_value(root));
  const ConversationRoot conversation_root = read_conversation_root(state.graph());
  // The fixture gives no selection, so none is read back.
  EXPECT_EQ(read_selection(state.graph(), conversation_root), std::nullopt);
  const std::optional<Pins> read = read_pins(state.graph(), conversation_root);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->form, PinsForm::Map);
  // Both keys of the map are reported as ids, the false-flagged one included, in map order.
  EXPECT_EQ(read->ids, (std::vector<std::string_view>{U1, U2}));
  EXPECT_TRUE(names_pin_flag(state.graph(), read->references[0]));
  // A text that is not a reference to a flag record gives false.
  EXPECT_FALSE(names_pin_flag(state.graph(), "_"));

  const StateValue unpinned(
      testing::conversation_state_value(StateFixture{{{U1, "one", {}}}, U1, {}}));
  // Without a `pins` member, `read_pins` gives no value, not an empty list.
  EXPECT_EQ(read_pins(unpinned.graph(), read_conversation_root(unpinned.graph())), std::nullopt);
}

}  // namespace
}  // namespace corvane::recover
