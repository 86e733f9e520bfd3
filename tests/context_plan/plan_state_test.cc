// The current planner's graph rewrite and replacement conversation: selection,
// pins, pending state, names, timestamps, the draft flag, the map, the envelope,
// the record and determinism.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_plan/plan.h"
#include "context_plan/plan_support.h"
#include "recover/base/uuid.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonObject;
using testing::ACCEPTED;
using testing::at;
using testing::body_of;
using testing::conversation_of;
using testing::decoded_root;
using testing::history_of;
using testing::MARKER;
using testing::parse;
using testing::plan_refusal;
using testing::Scenario;
using testing::set_member;

// These are the default scenario's source and replacement conversation identifiers.
constexpr std::string_view SOURCE = testing::SOURCE;
constexpr std::string_view REPLACEMENT = testing::REPLACEMENT;

// The source's history replaced by `history`.
Scenario with_history(JsonArray history) {
  // Starts from the default scenario, so every other input stays at its baseline.
  Scenario scenario;
  // Only chatHistory is swapped in; the rest of the source conversation is unchanged.
  set_member(scenario.source, "chatHistory", Json(std::move(history)));
  return scenario;
}

TEST(PlanReplacement, SelectionFollowsTheSource) {
  Scenario selected;
  // When the source itself is selected, the selection moves to the replacement, both in the record
  // and in the rewritten root.
  selected.current = Json(SOURCE);
  ReplacementPlan plan = selected.plan();
  EXPECT_EQ(plan.record.selected_id, std::string(REPLACEMENT));
  EXPECT_EQ(at(decoded_root(plan.state_value), "currentConversationId"), Json(REPLACEMENT));

  // With another conversation selected, that selection is carried through unchanged.
  Scenario other;  // AFTER is selected
  plan = other.plan();
  EXPECT_EQ(plan.record.selected_id, std::string(testing::AFTER));
  EXPECT_EQ(at(decoded_root(plan.state_value), "currentConversationId"), Json(testing::AFTER));

  Scenario none;
  // A null selection stays null in the root and gives selected_id nullopt.
  none.current = Json();
  plan = none.plan();
  EXPECT_EQ(plan.record.selected_id, std::nullopt);
  EXPECT_EQ(at(decoded_root(plan.state_value), "currentConversationId"), Json());

  Scenario unknown;
  // A selection that names no listed conversation is refused.
  unknown.current = Json(testing::OTHER_REPLACEMENT);
  EXPECT_EQ(plan_refusal(unknown), "Invalid active conversation.");
  // REPLACEMENT is not yet in the old map, so selecting it is refused as well.
  unknown.current = Json(REPLACEMENT);
  EXPECT_EQ(plan_refusal(unknown), "Invalid active conversation.");
}

TEST(PlanReplacement, PinsInBothForms) {
  Scenario array;
  // Every occurrence of SOURCE is renamed, duplicates included. Other identifiers and the array's
  // order are left as they were.
  array.root_extra = {{"pins", Json(JsonArray{Json(SOURCE), Json(testing::BEFORE), Json(SOURCE)})}};
  EXPECT_EQ(at(decoded_root(array.plan().state_value), "pins"),
            Json(JsonArray{Json(REPLACEMENT), Json(testing::BEFORE), Json(REPLACEMENT)}));

  Scenario object;
  // In the object form, only SOURCE's key is renamed. Its value and its position among the members
  // are kept.
  object.root_extra = {{"pins", Json(JsonObject{{std::string(testing::BEFORE), Json(false)},
                                                {std::string(SOURCE), Json(true)},
                                                {std::string(testing::AFTER), Json(false)}})}};
  // Compared as text, so that member order counts.
  EXPECT_EQ(recover::dump_json(at(decoded_root(object.plan().state_value), "pins")),
            recover::dump_json(Json(JsonObject{{std::string(testing::BEFORE), Json(false)},
                                               {std::string(REPLACEMENT), Json(true)},
                                               {std::string(testing::AFTER), Json(false)}})));

  // Null, text, number and boolean pins are all refused, unlike the array and object forms above.
  for (const Json& pins : {Json(), Json("pins"), Json(5), Json(true)}) {
    Scenario unsupported;
    unsupported.root_extra = {{"pins", pins}};
    EXPECT_EQ(plan_refusal(unsupported), "Unsupported pin state.") << recover::dump_json(pins);
  }
}

TEST(PlanReplacement, PinsAreWrittenAgainEvenWhenUnchanged) {
  Scenario scenario;
  scenario.root_extra = {{"pins", Json(JsonArray{Json(testing::BEFORE)})}};
  // The state value the scenario builds is parsed separately so the old root's pin reference can
  // be compared with the new one.
  const std::string before = scenario.state_value();
  const recover::StateValue old_state(before);
  const surgery_plan::Fields old_root =
      surgery_plan::fields(old_state.graph(), old_state.graph().root());
  const recover::StateValue new_state(scenario.plan().state_value);
  const surgery_plan::Fields new_root =
      surgery_plan::fields(new_state.graph(), new_state.graph().root());
  // The pins reference changes even though nothing was renamed, so the planner writes a new record
  // instead of reusing the old one.
  EXPECT_NE(*surgery_plan::find_field(new_root, "pins"),
            *surgery_plan::find_field(old_root, "pins"));
  // The decoded content is identical despite the new reference.
  EXPECT_EQ(surgery_plan::decode(new_state.graph(), *surgery_plan::find_field(new_root, "pins")),
            Json(JsonArray{Json(testing::BEFORE)}));
}

TEST(PlanReplacement, PendingExecutionState) {
  struct Case {
    const char* member;
    Json value;
    std::string_view outcome;
  };
  const std::string_view pending = "Pending workspace execution state; no changes made.";
  // Empty values are accepted: an empty array, null, an empty text, 0, false, or an empty object.
  // A non-empty queue, a non-empty status text, a subagents object with a member, or a non-object
  // subagents value are refused. Unrelated member names are ignored.
  const std::vector<Case> cases = {
      {"messageQueue", Json(JsonArray{}), ACCEPTED},
      {"messageQueue", Json(JsonArray{Json("send")}), pending},
      {"messageQueue", Json(), ACCEPTED},
      {"queueStatus", Json(""), ACCEPTED},
      {"queueStatus", Json("running"), pending},
      {"queueStatus", Json(0), ACCEPTED},
      {"queueStatus", Json(false), ACCEPTED},
      {"subagents", Json(JsonObject{}), ACCEPTED},
      {"subagents", Json(JsonObject{{"a", Json(1)}}), pending},
      {"subagents", Json(1), pending},
      {"otherQueue", Json(JsonArray{Json(1)}), ACCEPTED},
  };
  for (const Case& c : cases) {
    Scenario scenario;
    scenario.root_extra = {{c.member, c.value}};
    EXPECT_EQ(plan_refusal(scenario), c.outcome) << c.member << recover::dump_json(c.value);
  }
}

TEST(PlanReplacement, GraphRefusalsComeBeforePendingState) {
  Scenario scenario;
  // The invalid pins are reported although a pending queue is also present, so pin checks run
  // first.
  scenario.root_extra = {{"messageQueue", Json(JsonArray{Json(1)})}, {"pins", Json("x")}};
  EXPECT_EQ(plan_refusal(scenario), "Unsupported pin state.");
  scenario.root_extra = {{"messageQueue", Json(JsonArray{Json(1)})}};
  // The invalid selection is likewise reported ahead of the pending queue.
  scenario.current = Json(testing::OTHER_REPLACEMENT);
  EXPECT_EQ(plan_refusal(scenario), "Invalid active conversation.");
}

TEST(PlanReplacement, NameRules) {
  struct Case {
    std::optional<Json> name;  // nullopt: no member
    std::string_view outcome;  // the recovered name, or the refusal
  };
  // An absent name, an empty text, null, 0 or an empty array all fall back to "Conversation".
  // Whitespace-only text is kept verbatim before the suffix. Any other non-text value is refused.
  const std::vector<Case> cases = {
      {std::nullopt, "Conversation (recovered)"},
      {Json(""), "Conversation (recovered)"},
      {Json(), "Conversation (recovered)"},
      {Json(0), "Conversation (recovered)"},
      {Json(JsonArray{}), "Conversation (recovered)"},
      {Json("Fix the build"), "Fix the build (recovered)"},
      {Json("  "), "   (recovered)"},
      {Json(42), "Unsupported transcript text format."},
      {Json(JsonArray{Json("x")}), "Unsupported transcript text format."},
  };
  for (const Case& c : cases) {
    Scenario scenario;
    if (c.name.has_value()) {
      set_member(scenario.source, "name", *c.name);
    } else {
      testing::remove_member(scenario.source, "name");
    }
    std::string outcome;
    try {
      // The replacement's name is read from the rewritten state. A refusal's message becomes the
      // outcome instead, so names and refusals can be compared in the same table.
      outcome = *at(conversation_of(scenario.plan().state_value, REPLACEMENT), "name").as_text();
    } catch (const recover::RecoveryError& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(PlanReplacement, TimestampRules) {
  const std::string_view missing = "Missing saved conversation timestamp.";
  Scenario null_last;
  // A null lastInteractedAtIso is refused outright. It does not fall back to createdAtIso as an
  // absent member does below.
  set_member(null_last.source, "lastInteractedAtIso", Json());
  EXPECT_EQ(plan_refusal(null_last), missing);

  Scenario created_only;
  testing::remove_member(created_only.source, "lastInteractedAtIso");
  // With only createdAtIso present, both of the replacement's timestamps take its value.
  const Json conversation = conversation_of(created_only.plan().state_value, REPLACEMENT);
  EXPECT_EQ(at(conversation, "createdAtIso"), Json("2024-05-01T09:00:00.000Z"));
  EXPECT_EQ(at(conversation, "lastInteractedAtIso"), Json("2024-05-01T09:00:00.000Z"));

  // With neither timestamp present, the plan is refused.
  Scenario neither = created_only;
  testing::remove_member(neither.source, "createdAtIso");
  EXPECT_EQ(plan_refusal(neither), missing);

  Scenario numeric;
  // A numeric timestamp is refused; only text is accepted.
  set_member(numeric.source, "lastInteractedAtIso", Json(1714640000));
  EXPECT_EQ(plan_refusal(numeric), missing);

  // In the default scenario, the replacement's createdAtIso is the later, last-interaction time
  // and not the source's own creation time.
  const Json latest = conversation_of(Scenario().plan().state_value, REPLACEMENT);
  EXPECT_EQ(at(latest, "createdAtIso"), Json("2024-05-02T17:30:00.000Z"));
}

TEST(PlanReplacement, DraftFlag) {
  Scenario draft;
  // A draft with content sets the archived flag. The draft itself is not copied into the
  // replacement.
  set_member(draft.source, "draftExchange", parse(R"({"request_message":"unsent"})"));
  const ReplacementPlan plan = draft.plan();
  EXPECT_TRUE(plan.record.draft_archived_not_restored);
  EXPECT_EQ(conversation_of(plan.state_value, REPLACEMENT).find("draftExchange"), nullptr);

  // Null, an empty text, an empty object and false all count as no draft.
  for (const Json& empty : {Json(), Json(""), Json(JsonObject{}), Json(false)}) {
    Scenario no_draft;
    set_member(no_draft.source, "draftExchange", empty);
    EXPECT_FALSE(no_draft.plan().record.draft_archived_not_restored);
  }
  EXPECT_FALSE(Scenario().plan().record.draft_archived_not_restored);
}

TEST(PlanReplacement, TheReplacementConversation) {
  Scenario scenario;
  // isPinned is copied as is, even when it is a text. requestIds and selectedModelId are set here
  // to show that they are replaced or dropped.
  set_member(scenario.source, "isPinned", Json("yes"));
  set_member(scenario.source, "requestIds", Json(JsonArray{Json("r-1")}));
  set_member(scenario.source, "selectedModelId", Json("model"));
  const ReplacementPlan plan = scenario.plan();
  // The request id is derived from the replacement id and a fixed name. Index 14 of a canonical
  // UUID is the version digit, and '5' marks a name-based UUID.
  const std::string request_id = recover::name_uuid(REPLACEMENT, "recovered-context");
  EXPECT_EQ(request_id[14], '5');
  // This is the replacement conversation in full. selectedModelId is absent, requestIds holds only
  // the derived id, and the history is one exchange whose response is the recovered body.
  const Json expected(JsonObject{
      {"id", Json(REPLACEMENT)},
      {"name", Json("Release checklist " + std::string(MARKER) + " (recovered)")},
      {"createdAtIso", Json("2024-05-02T17:30:00.000Z")},
      {"lastInteractedAtIso", Json("2024-05-02T17:30:00.000Z")},
      {"isPinned", Json("yes")},
      {"isShareable", Json(false)},
      {"extraData", Json(JsonObject{{"isAgentConversation", Json(true)}})},
      {"requestIds", Json(JsonArray{Json(request_id)})},
      {"toolUseStates", Json(JsonObject{})},
      {"feedbackStates", Json(JsonObject{})},
      {"chatHistory", Json(JsonArray{Json(JsonObject{
                          {"request_id", Json(request_id)},
                          {"request_message", Json(NOTICE)},
                          {"response_text", Json(body_of(plan.state_value))},
                          {"status", Json("success")},
                          {"chatItemType", Json("exchange")},
                          {"timestamp", Json("2024-05-02T17:30:00.000Z")},
                          {"seen_state", Json("seen")},
                          {"hidden", Json(false)},
                          {"structured_request_nodes", Json(JsonArray{})},
                          {"structured_output_nodes", Json(JsonArray{})},
                      })})},
  });
  // As text, so that member order and kinds count.
  EXPECT_EQ(recover::dump_json(conversation_of(plan.state_value, REPLACEMENT)),
            recover::dump_json(expected));

  Scenario unpinned;
  // Without isPinned in the source, the replacement gets false.
  EXPECT_EQ(at(conversation_of(unpinned.plan().state_value, REPLACEMENT), "isPinned"), Json(false));
  Scenario null_pinned;
  // A null isPinned is kept as null rather than turned into false.
  set_member(null_pinned.source, "isPinned", Json());
  EXPECT_EQ(conversation_of(null_pinned.plan().state_value, REPLACEMENT).find("isPinned")->kind(),
            recover::JsonKind::Null);
}

TEST(PlanReplacement, NoticeText) {
  // The notice is pinned word for word, because it is the request message of the single recovered
  // exchange.
  EXPECT_EQ(NOTICE,
            "Conversation recovered\nThis thread contains the original conversation's latest saved "
            "compacted context and the subsequent messages retained for continuing work. Earlier "
            "history is preserved in the recovery backup. Tool activity below is historical "
            "text, not an action to resume. Pending actions were not resumed.");
}

TEST(PlanReplacement, TheMapKeepsItsOrderAndReferences) {
  const Scenario scenario;
  const std::string before = scenario.state_value();
  const recover::StateValue old_state(before);
  const surgery_plan::Fields old_root =
      surgery_plan::fields(old_state.graph(), old_state.graph().root());
  const surgery_plan::Fields old_map =
      surgery_plan::fields(old_state.graph(), *surgery_plan::find_field(old_root, "conversations"));

  const ReplacementPlan plan = scenario.plan();
  const recover::StateValue new_state(plan.state_value);
  const recover::Graph& graph = new_state.graph();
  const surgery_plan::Fields new_root = surgery_plan::fields(graph, graph.root());
  const surgery_plan::Fields new_map =
      surgery_plan::fields(graph, *surgery_plan::find_field(new_root, "conversations"));

  // The map still has three conversations, with the replacement taking the source's middle slot.
  ASSERT_EQ(new_map.size(), 3u);
  EXPECT_EQ(new_map[0], old_map[0]);
  EXPECT_EQ(new_map[1].key, REPLACEMENT);
  EXPECT_EQ(new_map[2], old_map[2]);
  // The old records stay where they were; the new ones are appended.
  ASSERT_GT(graph.size(), old_state.graph().size());
  for (std::size_t i = 0; i < old_state.graph().size(); ++i) {
    ASSERT_EQ(graph.element(i), old_state.graph().element(i)) << i;
  }
  // The replacement's record lies past the end of the old graph, so it is one of the appended
  // records.
  EXPECT_GE(*graph.index(new_map[1].reference), old_state.graph().size());
  // The root keeps its members and order; only the conversations reference changed.
  ASSERT_EQ(new_root.size(), old_root.size());
  for (std::size_t i = 0; i < new_root.size(); ++i) {
    EXPECT_EQ(new_root[i].key, old_root[i].key);
    // Apart from conversations, every root member keeps its exact reference.
    if (new_root[i].key != "conversations") {
      EXPECT_EQ(new_root[i], old_root[i]);
    }
  }
  // The counts are of conversations in the map before and after; they are equal because the
  // replacement takes the source's place.
  EXPECT_EQ(plan.record.before_count, 3u);
  EXPECT_EQ(plan.record.after_count, 3u);
}

TEST(PlanReplacement, TheEnvelopeKeepsItsOtherMembers) {
  Scenario scenario;
  // Extra envelope members are added after webviewState.
  scenario.envelope_extra = {{"version", Json(3)}, {"flags", parse(R"({"a":[1.5,null]})")}};
  const Json envelope = recover::load_json(scenario.plan().state_value);
  const JsonObject& members = *envelope.as_object();
  // The three members are webviewState, version and flags, in that order. flags is compared as
  // text so that its numbers and null survive exactly.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "webviewState");
  EXPECT_EQ(recover::dump_json(members[2].value), R"({"a":[1.5,null]})");
}

TEST(PlanReplacement, DeterministicAndDependentOnTheReplacementId) {
  const Scenario scenario;
  const ReplacementPlan first = scenario.plan();
  // Planning the same input twice must give equal plans.
  const ReplacementPlan second = scenario.plan();
  EXPECT_EQ(first, second);

  Scenario other_id = scenario;
  // Changing only the replacement id changes the state value and the derived request id.
  other_id.replacement_id = testing::OTHER_REPLACEMENT;
  const ReplacementPlan other = other_id.plan();
  EXPECT_NE(other.state_value, first.state_value);
  const Json conversation = conversation_of(other.state_value, testing::OTHER_REPLACEMENT);
  EXPECT_EQ(
      at(conversation, "requestIds"),
      Json(JsonArray{Json(recover::name_uuid(testing::OTHER_REPLACEMENT, "recovered-context"))}));
  EXPECT_NE(at(conversation, "requestIds"),
            at(conversation_of(first.state_value, REPLACEMENT), "requestIds"));
  // The recovered body does not depend on the replacement id.
  EXPECT_EQ(body_of(other.state_value, testing::OTHER_REPLACEMENT), body_of(first.state_value));
}

TEST(PlanReplacement, TheRecord) {
  const ReplacementPlan plan = Scenario().plan();
  // The record's context_bytes is the byte size of the recovered body.
  const std::size_t bytes = body_of(plan.state_value).size();
  EXPECT_EQ(
      recover::dump_json(record_json(plan.record)),
      R"({"operation":"shortened-replacement","recovery_mode":"saved-summary-context-v3",)"
      R"("conversation":")" +
          std::string(SOURCE) + R"(","replacement_id":")" + std::string(REPLACEMENT) +
          R"(","before_count":3,"after_count":3,"selected_id":")" + std::string(testing::AFTER) +
          R"(","original_exchanges":4,"retained_exchanges":1,"subsequent_exchanges":3,)"
          R"("summary_boundary_index":1,"context_bytes":)" +
          std::to_string(bytes) + R"(,"keep_limit":200,"draft_archived_not_restored":false})");
  // A null selection is written as JSON null in the record.
  Scenario none;
  none.current = Json();
  EXPECT_EQ(at(record_json(none.plan().record), "selected_id"), Json());
}

TEST(PlanReplacement, TheBodyBeginsWithTheCompactedText) {
  const ReplacementPlan bare = Scenario().plan();
  // The default history's saved summary text comes first, followed by the heading for the
  // compaction's messages.
  EXPECT_TRUE(body_of(bare.state_value)
                  .starts_with("Summary at 1 " + std::string(MARKER) +
                               "\n\n## Messages from the compaction"));
  // This history has three exchanges and no summary. Exchange 1 is then given a summary node
  // holding only summary_text.
  JsonArray history = history_of(3, {});
  set_member(*history[1].as_object(), "request_nodes",
             parse(R"([{"type":10,"history_summary_node":{"summary_text":"Work so far."}}])"));
  const std::string body = body_of(with_history(history).plan().state_value);
  // With only summary_text present, the body opens with the saved-context heading and the text,
  // then a details block.
  EXPECT_TRUE(body.starts_with("## Saved compacted context\n\nWork so far.\n\n<details>"));
}

TEST(PlanReplacement, TheInputIsNotChanged) {
  const Scenario scenario;
  const std::string value = scenario.state_value();
  const std::string copy = value;
  // plan_replacement is called directly with the state value, source, records and replacement, and
  // the caller's string must be left byte-for-byte unchanged.
  static_cast<void>(plan_replacement(value, SOURCE, scenario.records, REPLACEMENT));
  EXPECT_EQ(value, copy);
}

}  // namespace
}  // namespace corvane::context_plan
