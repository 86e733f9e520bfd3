/*
 * Tests for the planner that reads a webview state value, checks it and plans the removal of one
 * conversation. inspect takes the text, a target id and a mode: Summary mode returns the counts
 * and the next selection with no state value, while Quarantine mode also returns the rewritten
 * text. Graphs are written as record tables, where "o|K|V…" is an object whose keys array is
 * record K, "a|…" is an array, indices count 0–9 then A=10, B=11 and so on, and "_" is the null
 * reference. The tests check the worked example, how selection and pins are rewritten, and the
 * fixed order in which refusal sentences are chosen.
 */
#include "recover/quarantine_plan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/state_value.h"
#include "support/fixture_ids.h"
#include "support/refusal.h"
#include "support/state_builder.h"

namespace corvane::recover {
namespace {

using testing::ConversationFixture;
using testing::GraphBuilder;
using testing::refusal;
using testing::refusal_or;
using testing::StateFixture;

// refusal_or gives back this empty text when the action throws no refusal, so a case that should
// pass expects ACCEPTED.
constexpr std::string_view ACCEPTED = "";
const std::string U1{testing::CONVERSATION_1};
const std::string U2{testing::CONVERSATION_2};
const std::string U3{testing::CONVERSATION_3};

// The worked example: a root object (record 0) with a map of two conversations, U1
// (record 8) and U2 (record 9), and U2 selected.
std::vector<std::string> example_records() {
  // Root 0 has keys record 1 ("conversations", "currentConversationId") and values 4 (the map) and
  // 7 (U2, the current id). Map 4 has keys record 5 (U1, U2) and values 8 and 9. Each conversation
  // object uses keys record A, which is "a|B" and holds "id", and its id is record 6 or 7.
  return {"o|1|4|7",
          "a|2|3",
          "conversations",
          "currentConversationId",
          "o|5|8|9",
          "a|6|7",
          U1,
          U2,
          "o|A|6",
          "o|A|7",
          "a|B",
          "id"};
}

// The example with some records replaced and others appended (from index 12, "C").
std::string edited_example(const std::vector<std::pair<std::size_t, std::string>>& edits,
                           const std::vector<std::string>& appended = {}) {
  // Each edit replaces the record at its index, and at() throws on an index past 11. Appended
  // records take indices 12 ("C") onwards.
  std::vector<std::string> records = example_records();
  for (const auto& [index, record] : edits) records.at(index) = record;
  records.insert(records.end(), appended.begin(), appended.end());
  // The root is always record "0", so an edit to record 0 changes the root itself.
  return testing::state_value(records, "0");
}

// What a test reads back from a state value.
struct Observed {
  std::vector<std::string> keys;
  std::string current_reference;
  std::optional<std::string> selection;
  std::optional<std::string> pins_reference;
  std::vector<std::string> pin_ids;
  std::size_t table_size = 0;
};

// Reads back the map's keys in order, the raw reference of the current id ("_" when null), the
// resolved selection, the pins reference and ids when present, and the record count. Tests use the
// record count to see how many records a rewrite appended.
Observed observe(const std::string& text) {
  const StateValue state(text);
  const Graph& graph = state.graph();
  const ConversationRoot root = read_conversation_root(graph);
  Observed observed;
  const GraphObject map = graph.object(root.conversations);
  observed.keys.assign(map.keys.begin(), map.keys.end());
  observed.current_reference = root.current;
  if (const auto selection = read_selection(graph, root)) observed.selection = *selection;
  if (const auto pins = read_pins(graph, root)) {
    observed.pins_reference = pins->reference;
    observed.pin_ids.assign(pins->ids.begin(), pins->ids.end());
  }
  observed.table_size = graph.size();
  return observed;
}

QuarantinePlan quarantine(const std::string& text, std::string_view target) {
  return inspect(text, target, InspectMode::Quarantine);
}

// Keys are stored in the order U3, U1, U2, which is not id order. This lets the "first remaining
// key" rule be told apart from sorting.
StateFixture three_conversations(std::optional<std::string> current) {
  return StateFixture{
      {{U3, "third", {}}, {U1, "first", {}}, {U2, "second", {}}}, std::move(current), {}};
}

// ---- the worked example ----------------------------------------------------

TEST(QuarantinePlan, ReproducesTheWorkedExample) {
  const std::string text = testing::state_value(example_records(), "0");
  // Summary fields are the conversation, before_count, after_count and selected_id. Removing U2
  // from {U1, U2} leaves 1 entry and selects U1.
  const QuarantineSummary expected_summary{U2, 2, 1, U1};
  // The two-argument inspect returns no state value, so it behaves as the Summary mode.
  EXPECT_EQ(inspect(text, U2), (QuarantinePlan{expected_summary, std::nullopt}));

  std::vector<std::string> records = example_records();
  // The rewrite only appends records: 12 "a|6" is the new key list (U1 only), 13 "o|C|8" is the
  // new map, 14 "a|2|3" copies the root keys, and 15 "o|E|D|6" is the new root, whose current id
  // reuses record 6 (U1). Old records 4, 5 and 9 stay in the table.
  for (const char* record : {"a|6", "o|C|8", "a|2|3", "o|E|D|6"}) records.emplace_back(record);
  const QuarantinePlan plan = quarantine(text, U2);
  EXPECT_EQ(plan.summary, expected_summary);
  // The new root is record 15, written "F".
  EXPECT_EQ(plan.state_value, testing::state_value(records, "F"));
}

TEST(QuarantinePlan, SummaryJsonKeepsTheMemberOrder) {
  // Members come out in a fixed order rather than sorted, and an absent selection is written as
  // JSON null.
  EXPECT_EQ(dump_json(summary_json(QuarantineSummary{U2, 2, 1, U1})),
            R"({"conversation":")" + U2 + R"(","before_count":2,"after_count":1,"selected_id":")" +
                U1 + R"("})");
  EXPECT_EQ(
      dump_json(summary_json(QuarantineSummary{U1, 1, 0, std::nullopt})),
      R"({"conversation":")" + U1 + R"(","before_count":1,"after_count":0,"selected_id":null})");
}

TEST(QuarantinePlan, CarriesTheOtherEnvelopeMembersOverInOrder) {
  const std::string graph = testing::compressed_graph_text(example_records(), "0");
  const std::string text = R"({"first": {"b": [1, 2.50]}, "webviewState": )" +
                           dump_json(Json(graph)) + R"(, "last": "caf\u00E9\/"})";
  std::vector<std::string> records = example_records();
  for (const char* record : {"a|6", "o|C|8", "a|2|3", "o|E|D|6"}) records.emplace_back(record);
  const std::string expected = R"({"first":{"b":[1,2.5]},"webviewState":)" +
                               dump_json(Json(testing::compressed_graph_text(records, "F"))) +
                               R"(,"last":"caf\u00e9/"})";
  EXPECT_EQ(quarantine(text, U2).state_value, expected);
}

// ---- selection and the conversation map ------------------------------------

TEST(QuarantinePlan, RemovingTheOnlyConversationLeavesAnEmptyMap) {
  // The result is the same whether or not the only conversation was selected.
  for (const std::optional<std::string>& current :
       {std::optional<std::string>(U1), std::optional<std::string>()}) {
    SCOPED_TRACE(current.value_or("none selected"));
    const std::string text =
        testing::conversation_state_value(StateFixture{{{U1, "only", {}}}, current, {}});
    const QuarantinePlan plan = quarantine(text, U1);
    EXPECT_EQ(plan.summary, (QuarantineSummary{U1, 1, 0, std::nullopt}));
    const Observed after = observe(*plan.state_value);
    EXPECT_TRUE(after.keys.empty());
    // With no key left, the current id becomes the null reference "_", and the summary's
    // selected_id is nullopt.
    EXPECT_EQ(after.current_reference, "_");
    EXPECT_EQ(after.selection, std::nullopt);

    const StateValue state(*plan.state_value);
    const ConversationRoot root = read_conversation_root(state.graph());
    // The empty map is "o|" followed by a keys reference and no values, so substr(2) is that
    // reference. It must point at an empty array "a|".
    const std::string_view map_record = state.graph().record(root.conversations);
    ASSERT_TRUE(map_record.starts_with("o|"));
    EXPECT_EQ(state.graph().record(map_record.substr(2)), "a|");
  }
}

TEST(QuarantinePlan, RemovingAnUnselectedConversationKeepsTheSelection) {
  for (const std::optional<std::string>& current :
       {std::optional<std::string>(U1), std::optional<std::string>()}) {
    SCOPED_TRACE(current.value_or("none selected"));
    const std::string text = testing::conversation_state_value(three_conversations(current));
    const Observed before = observe(text);
    const QuarantinePlan plan = quarantine(text, U2);
    EXPECT_EQ(plan.summary, (QuarantineSummary{U2, 3, 2, current}));
    const Observed after = observe(*plan.state_value);
    // The remaining keys keep their order, and the current reference is the same record as before.
    // The rewrite adds the usual four records: key list, map, root key list and root.
    EXPECT_EQ(after.keys, (std::vector<std::string>{U3, U1}));
    EXPECT_EQ(after.current_reference, before.current_reference);
    EXPECT_EQ(after.selection, current);
    EXPECT_EQ(after.table_size, before.table_size + 4);
  }
}

TEST(QuarantinePlan, RemovingTheSelectedConversationSelectsTheFirstRemainingKey) {
  struct Case {
    std::string target;
    std::string next;
  };
  // Removing the selected key moves the selection to the first key left in U3, U1, U2 order.
  // Removing U2 selects U3, removing U3 selects U1, and removing U1 selects U3.
  for (const Case& c : {Case{U2, U3}, Case{U3, U1}, Case{U1, U3}}) {
    SCOPED_TRACE(c.target);
    const std::string text = testing::conversation_state_value(three_conversations(c.target));
    const QuarantinePlan plan = quarantine(text, c.target);
    EXPECT_EQ(plan.summary, (QuarantineSummary{c.target, 3, 2, c.next}));
    const Observed after = observe(*plan.state_value);
    EXPECT_EQ(after.selection, c.next);

    // The key string already in the table is reused: no record is added for it.
    const StateValue state(text);
    const ConversationRoot root = read_conversation_root(state.graph());
    const std::vector<std::string_view> key_refs =
        key_references(state.graph(), root.conversations);
    const GraphObject map = state.graph().object(root.conversations);
    // The new current reference must equal the reference the map already used for that key, and
    // the table still grows by exactly 4.
    EXPECT_EQ(after.current_reference, key_refs.at(key_position(map, c.next).value()));
    EXPECT_EQ(after.table_size, observe(text).table_size + 4);
  }
}

TEST(QuarantinePlan, ChecksOnlyTheTargetsIdMember) {
  // Conversation U1's object names U2 as its id.
  const std::string text = edited_example({{8, "o|A|7"}});
  // Only the target's id member is compared with its key. U1's wrong id does not stop U2's
  // removal, but targeting U1 itself is refused.
  EXPECT_EQ(quarantine(text, U2).summary, (QuarantineSummary{U2, 2, 1, U1}));
  EXPECT_EQ(refusal([&] { static_cast<void>(inspect(text, U1)); }),
            "Target id does not match map key.");
}

TEST(QuarantinePlan, RefusesAnAbsentTarget) {
  const std::string text = testing::state_value(example_records(), "0");
  // Absence is an exact key match. The empty id, "id" (a string in the table but not a map key)
  // and U2 with a trailing space are all absent, in both modes.
  for (const std::string& target : {U3, std::string(""), std::string("id"), U2 + " "}) {
    for (const InspectMode mode : {InspectMode::Summary, InspectMode::Quarantine}) {
      EXPECT_EQ(refusal([&] { static_cast<void>(inspect(text, target, mode)); }),
                "Target conversation is absent; no changes made.");
    }
  }
  const std::string upper_case_id = "ABCDEF00-0000-4000-8000-00000000000A";
  const std::string lower_case_id = "abcdef00-0000-4000-8000-00000000000a";
  const std::string other = testing::conversation_state_value(
      StateFixture{{{lower_case_id, "x", {}}}, lower_case_id, {}});
  // An upper-case target is not matched against a lower-case key. It is reported as absent, not as
  // a case error.
  EXPECT_EQ(refusal([&] { static_cast<void>(inspect(other, upper_case_id)); }),
            "Target conversation is absent; no changes made.");
  EXPECT_EQ(inspect(other, lower_case_id).summary.conversation, lower_case_id);
}

TEST(QuarantinePlan, IsDeterministicAndRefusesItsOwnOutput) {
  const std::string text = testing::conversation_state_value(three_conversations(U2));
  const QuarantinePlan first = quarantine(text, U2);
  const QuarantinePlan second = quarantine(text, U2);
  // Two runs on the same text give equal plans, and the Summary mode agrees with the Quarantine
  // summary.
  EXPECT_EQ(first, second);
  EXPECT_EQ(inspect(text, U2).summary, first.summary);
  for (const InspectMode mode : {InspectMode::Summary, InspectMode::Quarantine}) {
    // The output no longer has U2 as a key, so running the plan on its own output is refused as
    // absent.
    EXPECT_EQ(refusal([&] { static_cast<void>(inspect(*first.state_value, U2, mode)); }),
              "Target conversation is absent; no changes made.");
  }
  // Another conversation can still be removed from the output.
  EXPECT_EQ(quarantine(*first.state_value, U3).summary, (QuarantineSummary{U3, 2, 1, U1}));
}

// ---- the order of the checks -----------------------------------------------

struct OrderCase {
  std::string_view name;
  std::string text;
  std::string target;
  std::string_view message;
};

// Each case breaks its own step and, where it can, a later one too, so the first
// failing step decides the sentence. Appended records start at index 12 ("C").
TEST(QuarantinePlan, RefusesInTheFixedOrderOfItsChecks) {
  // Each case breaks two things where it can. For "selection not a key before the pins", the root
  // keys become C = (conversations, currentConversationId, D = "pins"), the current id is E = "x",
  // and the pins value is F = "plain". The selection sentence wins over the bad pins. In
  // "upper-case key before absence", the case check on the keys comes before the absent U3 is
  // reported.
  const std::vector<OrderCase> cases = {
      {"not JSON", "{", U2, "Invalid JSON."},
      {"JSON constant", R"({"webviewState":NaN})", U2, "Invalid JSON constant."},
      {"duplicate member", R"({"webviewState":"1","webviewState":"2"})", U2, "Duplicate JSON key."},
      {"envelope not an object", R"(["[[\"o|\"],\"0\"]"])", U2, "Missing webviewState string."},
      {"no webviewState", R"({"state":"[[\"o|\"],\"0\"]"})", U2, "Missing webviewState string."},
      {"webviewState not a string", R"({"webviewState":[["o|"],"0"]})", U2,
       "Missing webviewState string."},
      {"webviewState not JSON", R"({"webviewState":"[["})", U2, "Invalid JSON."},
      {"graph not a pair", testing::state_envelope(R"([["o|"]])"), U2,
       "Unsupported compressed envelope."},
      {"empty table", testing::state_envelope(R"([[],"0"])"), U2,
       "Missing compressed values table."},
      {"cyclic graph", edited_example({{9, "o|A|9"}}), U2,
       "Cyclic compressed graph is unsupported."},
      {"root not an object", testing::state_value(example_records(), "2"), U2,
       "Expected object record."},
      {"root without members", edited_example({{0, "o|"}}), U2,
       "Missing mandatory conversation schema."},
      {"root without selection", edited_example({{0, "o|C|4"}}, {"a|2"}), U2,
       "Missing mandatory conversation schema."},
      {"root without map", edited_example({{0, "o|C|7"}}, {"a|3"}), U2,
       "Missing mandatory conversation schema."},
      {"upper-case key before absence",
       edited_example({{6, "AAAAAAAA-1111-4111-8111-111111111111"}}), U3,
       "Use a canonical lowercase UUID."},
      {"key not a UUID", edited_example({{6, "first"}}), U2, "Invalid conversation UUID."},
      {"absence before the map values", edited_example({{8, "plain"}}), U3,
       "Target conversation is absent; no changes made."},
      {"map value not an object before the id", edited_example({{8, "plain"}, {9, "o|"}}), U2,
       "Expected object record."},
      {"null map value", edited_example({{4, "o|5|_|9"}}), U2, "Unexpected null reference."},
      {"target without id before the selection", edited_example({{0, "o|1|4|C"}, {9, "o|"}}, {"x"}),
       U2, "Target conversation has no id."},
      {"target id mismatch before the selection",
       edited_example({{0, "o|1|4|C"}, {9, "o|A|6"}}, {"x"}), U2,
       "Target id does not match map key."},
      {"selection not a key before the pins",
       edited_example({{0, "o|C|4|E|F"}}, {"a|2|3|D", "pins", "x", "plain"}), U2,
       "Selected conversation is invalid."},
      {"selection not a string", edited_example({{0, "o|1|4|A"}}), U2,
       "Expected identifier string."},
      {"pins neither map nor array", edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "x"}),
       U2, "Expected array record."},
      {"null pins", edited_example({{0, "o|C|4|7|_"}}, {"a|2|3|D", "pins"}), U2,
       "Unexpected null reference."},
      {"null pin item", edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "a|_"}), U2,
       "Unexpected null reference."},
      {"pin item not a string", edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "a|A"}), U2,
       "Expected identifier string."},
      {"pin item not a UUID", edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "a|2"}), U2,
       "Invalid conversation UUID."},
      {"pin key not a UUID",
       edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "o|F|G", "a|2", "b|T"}), U2,
       "Invalid conversation UUID."},
      {"null pin value", edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "o|F|_", "a|7"}),
       U2, "Unsupported pin-map value."},
      {"pin array accepted", edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "a|6|7"}), U2,
       ACCEPTED},
      {"pin map accepted",
       edited_example({{0, "o|C|4|7|E"}}, {"a|2|3|D", "pins", "o|F|G", "a|7", "b|F"}), U2,
       ACCEPTED},
  };
  // Both modes must pick the same sentence, so Summary mode runs every check that Quarantine mode
  // runs before any rewrite.
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const InspectMode mode : {InspectMode::Summary, InspectMode::Quarantine}) {
      EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(inspect(c.text, c.target, mode)); }),
                c.message);
    }
  }
}

// ---- pins ------------------------------------------------------------------

// The three conversations with U3 selected and a pins member made by `pins`.
template <typename MakePins>
std::string with_pins(MakePins&& make_pins) {
  // The pins records are built before the conversation state, and "pins" is added as an extra root
  // member. U3 is selected, so removing U2 never changes the selection.
  GraphBuilder builder;
  StateFixture state = three_conversations(U3);
  state.extra_root_members.push_back({"pins", make_pins(builder)});
  const std::string root = testing::add_conversation_state(builder, state);
  return builder.state_value(root);
}

std::string pin_array(GraphBuilder& builder, const std::vector<std::string>& ids) {
  std::vector<std::string> items;
  // Each pin is a string record, and the array lists their references in the given order.
  for (const std::string& id : ids) items.push_back(builder.text(id));
  return builder.array(items);
}

std::string pin_map(GraphBuilder& builder,
                    const std::vector<std::pair<std::string, std::string>>& pins) {
  std::vector<GraphBuilder::Member> members;
  // Each flag is a raw record text such as "b|T", added as its own record and used as the member's
  // value.
  for (const auto& [id, flag] : pins) members.push_back({id, builder.add(flag)});
  return builder.object(members);
}

TEST(QuarantinePlan, RewritesAPinArrayOnlyWhenItNamesTheTarget) {
  struct Case {
    std::vector<std::string> pins;
    std::vector<std::string> kept;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {{U1, U3}, {U1, U3}, false},
      {{}, {}, false},
      {{U2, U1, U2}, {U1}, true},
      {{U2}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins.size());
    const std::string text = with_pins([&](GraphBuilder& b) { return pin_array(b, c.pins); });
    const Observed before = observe(text);
    const Observed after = observe(*quarantine(text, U2).state_value);
    EXPECT_EQ(after.pin_ids, c.kept);
    EXPECT_EQ(after.pins_reference != before.pins_reference, c.rewritten);
    // A rewritten pin array adds one new array record to the usual 4, giving 5.
    EXPECT_EQ(after.table_size, before.table_size + (c.rewritten ? 5 : 4));
  }
}

TEST(QuarantinePlan, RewritesAPinMapOnlyWhenTheTargetIsAKey) {
  const std::string without = with_pins([](GraphBuilder& b) {
    return pin_map(b, {{U1, "b|T"}, {U3, "b|F"}});
  });
  const Observed before_without = observe(without);
  const Observed after_without = observe(*quarantine(without, U2).state_value);
  // A pin map without the target key keeps its reference, and only the usual 4 records are added.
  EXPECT_EQ(after_without.pins_reference, before_without.pins_reference);
  EXPECT_EQ(after_without.table_size, before_without.table_size + 4);

  const std::string with = with_pins([](GraphBuilder& b) {
    return pin_map(b, {{U1, "b|T"}, {U2, "b|T"}, {U3, "b|F"}});
  });
  const Observed before_with = observe(with);
  const Observed after_with = observe(*quarantine(with, U2).state_value);
  EXPECT_EQ(after_with.pin_ids, (std::vector<std::string>{U1, U3}));
  // Removing U2 from the pin map adds a new keys array and a new map object, giving 4 + 2 = 6.
  EXPECT_EQ(after_with.table_size, before_with.table_size + 6);
}

TEST(QuarantinePlan, RefusesAnUnsupportedPinValueInBothModes) {
  // Each of these flag records is refused in both modes, even though the pin it belongs to (U3) is
  // not the target.
  for (const char* flag : {"b|X", "true", "n|1", "b|t"}) {
    SCOPED_TRACE(flag);
    const std::string text = with_pins([&](GraphBuilder& b) {
      return pin_map(b, {{U1, "b|T"}, {U3, flag}});
    });
    for (const InspectMode mode : {InspectMode::Summary, InspectMode::Quarantine}) {
      EXPECT_EQ(refusal([&] { static_cast<void>(inspect(text, U2, mode)); }),
                "Unsupported pin-map value.");
    }
  }
  // A null pins member is refused with the null-reference sentence, not the pin-value one.
  const std::string null_pins = with_pins([](GraphBuilder&) { return std::string("_"); });
  EXPECT_EQ(refusal([&] { static_cast<void>(inspect(null_pins, U2)); }),
            "Unexpected null reference.");
}

}  // namespace
}  // namespace corvane::recover
