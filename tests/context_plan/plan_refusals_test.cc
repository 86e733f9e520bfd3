// Every refusal of the current planner, in the order its steps raise them, and the
// failures that are not refusals. None of their messages may quote a title or any
// saved text, which all carry MARKER here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context_plan/plan.h"
#include "context_plan/plan_support.h"
#include "support/state_builder.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonObject;
using testing::ACCEPTED;
using testing::history_of;
using testing::MARKER;
using testing::parse;
using testing::Scenario;
using testing::set_member;

// SOURCE is the source conversation's identifier from the shared test support. The second test
// requires that no refusal or failure message contains it.
constexpr std::string_view SOURCE = testing::SOURCE;
// This outcome stands for any failure that is not a refusal. Cases that expect it compare against
// this fixed text instead of the exception's own message, so it must differ from every refusal
// sentence and from ACCEPTED.
constexpr std::string_view FAILURE = "<failure>";

// The outcome of planning: ACCEPTED, the refusal's sentence, or FAILURE for a
// failure that is not a refusal. `message` receives what the exception says.
std::string outcome(const Scenario& scenario, std::string& message) {
  // Only RecoveryError and MalformedData are turned into outcomes. Any other exception escapes and
  // fails the test outright instead of matching a case.
  try {
    // The returned plan is discarded, because these tests care only about whether planning throws
    // and what it says.
    static_cast<void>(scenario.plan());
  } catch (const recover::RecoveryError& error) {
    // For a refusal, the outcome is the message itself. A case's expected sentence must therefore
    // match what() exactly, character for character.
    message = error.what();
    return message;
  } catch (const recover::MalformedData& error) {
    // The message is still captured here, although the outcome collapses to FAILURE. This lets the
    // second test check that even non-refusal failures say something and quote neither MARKER nor
    // SOURCE.
    message = error.what();
    return std::string(FAILURE);
  }
  // Reaching this line means planning succeeded. `message` is left as the caller passed it in.
  return std::string(ACCEPTED);
}

// A state value whose source conversation (titled with MARKER) has one more
// member, "extra", naming the record that `add` appends.
std::string source_with_record(
    const std::function<std::string(corvane::testing::GraphBuilder&)>& add) {
  // The same builder is handed to `add` and later serialised. This keeps the reference that `add`
  // returns pointing into the graph that ends up in the state value.
  corvane::testing::GraphBuilder builder;
  const std::string extra = add(builder);
  corvane::testing::StateFixture state;
  // The state has two conversations. BEFORE is plainly titled and has no extra members. SOURCE
  // carries MARKER in its title, so a refusal that echoed the title would fail the marker test.
  state.conversations = {{std::string(testing::BEFORE), "Other", {}},
                         {std::string(SOURCE), "Title " + std::string(MARKER), {{"extra", extra}}}};
  // BEFORE is selected, which is a valid selection. Any refusal therefore has to come from the
  // extra record and not from the active conversation.
  state.current = std::string(testing::BEFORE);
  // The serialised text is assigned to the scenario's raw_value by the cases below.
  return builder.state_value(add_conversation_state(builder, state));
}

// `levels` array records, each holding the one before, around a text.
std::string nested_arrays(corvane::testing::GraphBuilder& builder, int levels) {
  // The innermost value is MARKER, so a depth refusal that quoted the data would expose it.
  std::string reference = builder.add(std::string(MARKER));
  // Each pass wraps the previous reference in a one-element array. With levels = 80 the text ends
  // up 80 arrays deep, and the "source too deep" case expects that to pass the depth limit.
  for (int i = 0; i < levels; ++i) reference = builder.add("a|" + reference);
  return reference;
}

// A sub-graph shared so often that materialising it visits 2^(levels+1) values.
std::string doubling_arrays(corvane::testing::GraphBuilder& builder, int levels) {
  // The leaf is MARKER text, for the same reason as in nested_arrays.
  std::string reference = builder.add(std::string(MARKER));
  // Each new array references the previous one twice. The graph stays small (one record per level
  // plus the leaf), but expanding it doubles the work at every level. With levels = 18 that is
  // about 2^19 = 524288 visits, which "source too large" expects to exceed the node limit.
  for (int i = 0; i < levels; ++i) reference = builder.add("a|" + reference + "|" + reference);
  return reference;
}

// Sets the request nodes of exchange `index` of the default history.
std::function<void(Scenario&)> nodes_at(std::size_t index, std::string nodes) {
  // index and nodes are captured by value. The lambda runs later, once for each fresh Scenario.
  return [index, nodes](Scenario& s) {
    // The history is rebuilt from history_of(4, {1}) on every call instead of editing the
    // scenario's current history, so each change applies to the same baseline.
    JsonArray history = history_of(4, {1});
    // history[index] is dereferenced as an object without a check, so index must name an exchange
    // object within the four-item history.
    set_member(*history[index].as_object(), "request_nodes", parse(nodes));
    // chatHistory is replaced wholesale by the edited copy.
    set_member(s.source, "chatHistory", Json(std::move(history)));
  };
}

// Sets the member `key` of exchange `index` of the default history.
std::function<void(Scenario&)> exchange_member(std::size_t index, const char* key, Json value) {
  // key is a raw pointer kept past the call. Every caller here passes a string literal, so it
  // stays valid when the lambda runs.
  return [index, key, value](Scenario& s) {
    JsonArray history = history_of(4, {1});
    set_member(*history[index].as_object(), key, value);
    set_member(s.source, "chatHistory", Json(std::move(history)));
  };
}

// Appends `item` to the default history.
std::function<void(Scenario&)> extra_item(std::string item) {
  // item stays as text and is parsed only when the change is applied.
  return [item](Scenario& s) {
    JsonArray history = history_of(4, {1});
    // The extra item comes after the four valid exchanges, so the history walk must get past all
    // of them before reaching it.
    history.push_back(parse(item));
    set_member(s.source, "chatHistory", Json(std::move(history)));
  };
}

// Each row holds a label for failure output, a change applied to a fresh default Scenario, and the
// expected outcome. That outcome is ACCEPTED, an exact refusal sentence, or FAILURE.
struct Case {
  const char* label;
  std::function<void(Scenario&)> change;
  // This is a view, not a copy. Every value stored is a string literal or one of this file's
  // static constants, so it outlives the vector.
  std::string_view expected;
};

// MARKER is wrapped in double quotes so it can be spliced into raw JSON text as a string literal.
const std::string MARKED = "\"" + std::string(MARKER) + "\"";

// Refusals are listed in the order the planner's steps raise them. Cases labelled "first" or "X
// before Y" plant two faults at once and expect the earlier step's sentence. Non-refusal failures
// come last.
std::vector<Case> refusal_cases() {
  // marked is MARKER as a JSON text value. Lambdas that use it capture it by value, so it outlives
  // this function.
  const Json marked(MARKER);
  return {
      {"source not a UUID", [](Scenario& s) { s.source_id = "conversation"; },
       "Invalid conversation UUID."},
      {"source upper case",
       [](Scenario& s) { s.source_id = "3F2B8C1E-5A4D-4E6F-9B7A-1C2D3E4F5A6B"; },
       "Use a canonical lowercase UUID."},
      {"source checked first",
       [](Scenario& s) {
         // A braced source id and an invalid replacement id are set together. The source's
         // canonical-form refusal is reported, which shows the source id is checked before the
         // replacement id.
         s.source_id = "{" + std::string(SOURCE) + "}";
         s.replacement_id = "x";
       },
       "Use a canonical lowercase UUID."},
      {"replacement not a UUID", [](Scenario& s) { s.replacement_id = ""; },
       "Invalid conversation UUID."},
      {"replacement equals source", [](Scenario& s) { s.replacement_id = SOURCE; },
       "Replacement identifier must be fresh."},
      {"fresh before limit",
       [](Scenario& s) {
         // A reused replacement id is combined with keep limit 0. Freshness is reported, so it is
         // checked before the limit.
         s.replacement_id = SOURCE;
         s.keep_limit = Json(0);
       },
       "Replacement identifier must be fresh."},
      {"keep limit", [](Scenario& s) { s.keep_limit = Json(true); },
       "Invalid recovery history limit."},
      {"limit before state",
       [](Scenario& s) {
         // The limit 501 is refused even though the state text is not valid JSON, so the limit is
         // validated before the state is parsed.
         s.keep_limit = Json(501);
         s.raw_value = "{";
       },
       "Invalid recovery history limit."},
      {"limit before a malformed state",
       [](Scenario& s) {
         // A JSON array state alone only yields FAILURE (see "state not an object"). Paired with a
         // bad limit, the limit refusal still comes first.
         s.keep_limit = Json(0);
         s.raw_value = "[" + MARKED + "]";
       },
       "Invalid recovery history limit."},
      {"state not JSON", [](Scenario& s) { s.raw_value = "{" + MARKED; }, "Invalid JSON."},
      {"state with NaN", [](Scenario& s) { s.raw_value = R"({"webviewState":NaN})"; },
       "Invalid JSON constant."},
      {"state not JSON before not an object", [](Scenario& s) { s.raw_value = "[" + MARKED; },
       "Invalid JSON."},
      {"graph an array", [](Scenario& s) { s.raw_value = R"({"webviewState":[["o|"],"0"]})"; },
       "Invalid JSON."},
      {"graph null", [](Scenario& s) { s.raw_value = R"({"webviewState":null})"; },
       "Invalid JSON."},
      {"graph an object",
       [](Scenario& s) { s.raw_value = R"({"other":1,"webviewState":{"a":)" + MARKED + "}}"; },
       "Invalid JSON."},
      {"graph text not JSON",
       [](Scenario& s) { s.raw_value = R"({"webviewState":"[)" + std::string(MARKER) + R"("})"; },
       "Invalid JSON."},
      {"graph with a repeated key",
       [](Scenario& s) { s.raw_value = R"({"webviewState":"{\"a\":1,\"a\":2}"})"; },
       "Duplicate JSON key."},
      {"graph not a pair", [](Scenario& s) { s.raw_value = R"({"webviewState":"[1]"})"; },
       "Unsupported compressed envelope."},
      {"graph without table", [](Scenario& s) { s.raw_value = R"({"webviewState":"[[],\"0\"]"})"; },
       "Missing compressed values table."},
      {"graph cycle",
       [](Scenario& s) { s.raw_value = corvane::testing::state_value({"a|0"}, "0"); },
       "Cyclic compressed graph is unsupported."},
      {"source absent", [](Scenario& s) { s.source_id = testing::OTHER_REPLACEMENT; },
       "Invalid replacement identity."},
      {"replacement present", [](Scenario& s) { s.replacement_id = testing::BEFORE; },
       "Invalid replacement identity."},
      {"source too deep",
       [](Scenario& s) {
         // The source's extra member points at 80 nested arrays.
         s.raw_value = source_with_record([](auto& b) { return nested_arrays(b, 80); });
       },
       "Selected data exceeds depth limit."},
      {"source too large",
       [](Scenario& s) {
         // The extra member points at the doubling graph, whose expansion is far larger than its
         // record count.
         s.raw_value = source_with_record([](auto& b) { return doubling_arrays(b, 18); });
       },
       "Selected data exceeds node limit."},
      {"source bad boolean",
       [](Scenario& s) { s.raw_value = source_with_record([](auto& b) { return b.add("b|X"); }); },
       "Invalid compressed boolean."},
      {"source bad number",
       [](Scenario& s) { s.raw_value = source_with_record([](auto& b) { return b.add("n|!"); }); },
       "Invalid compressed number."},
      {"source number exponent",
       [](Scenario& s) {
         s.raw_value = source_with_record([](auto& b) { return b.add("n|1.0.5a"); });
       },
       "Unsafe numeric exponent."},
      {"source number underflow",
       [](Scenario& s) {
         s.raw_value = source_with_record([](auto& b) { return b.add("n|1.0.-5E"); });
       },
       "Numeric underflow is unsupported."},
      {"source record of no kind",
       [](Scenario& s) { s.raw_value = source_with_record([](auto& b) { return b.add("x|y"); }); },
       "Expected identifier string."},
      {"source id differs", [](Scenario& s) { set_member(s.source, "id", Json(testing::AFTER)); },
       "Source conversation identity mismatch."},
      {"source id absent", [](Scenario& s) { testing::remove_member(s.source, "id"); },
       "Source conversation identity mismatch."},
      {"history missing",
       [](Scenario& s) { set_member(s.source, "chatHistory", Json(JsonArray{})); },
       "Saved conversation history is missing."},
      {"history of another conversation",
       [](Scenario& s) {
         // The history is moved out of chatHistory into separate saved records. The cases below
         // then corrupt the first record's stored text.
         s.move_history_to_records();
         // The record claims MARKER as its conversation, so it fails the identity check; the
         // refusal must not echo that value.
         s.records.begin()->second =
             R"({"conversationId":)" + MARKED + R"(,"chatHistoryJson":"[]"})";
       },
       "Saved history identity mismatch."},
      {"history text not JSON",
       [](Scenario& s) {
         s.move_history_to_records();
         // The identity matches the source, but the embedded history text is not valid JSON.
         s.records.begin()->second = R"({"conversationId":")" + std::string(SOURCE) +
                                     R"(","chatHistoryJson":"[)" + std::string(MARKER) + R"("})";
       },
       "Invalid JSON."},
      {"history record repeats a key",
       [](Scenario& s) {
         s.move_history_to_records();
         // The record repeats conversationId, so the duplicate-key refusal fires during parsing,
         // before any identity comparison.
         s.records.begin()->second = R"({"conversationId":"a","conversationId":"b"})";
       },
       "Duplicate JSON key."},
      {"history not an array",
       [](Scenario& s) { set_member(s.source, "chatHistory", Json(MARKER)); },
       "Unsupported history format."},
      {"item not an object", extra_item(MARKED), "Unsupported history item."},
      {"pointer without uuid", extra_item(R"({"chatItemType":"exchange-pointer"})"),
       "Duplicate or invalid history pointer."},
      {"pointer without record",
       extra_item(R"({"chatItemType":"exchange-pointer","exchangeUuid":"MARKER-7f3a"})"),
       "A saved exchange is missing."},
      {"pointer record of another",
       [](Scenario& s) {
         // The history is a single pointer to exchange "e".
         set_member(s.source, "chatHistory",
                    parse(R"([{"chatItemType":"exchange-pointer","exchangeUuid":"e"}])"));
         // The record is stored under the source's key for exchange "e", but its conversationId is
         // MARKER, so the exchange identity check refuses it.
         s.records["exchange:" + std::string(SOURCE) + ":e"] =
             R"({"uuid":"e","conversationId":)" + MARKED + "}";
       },
       "Saved exchange identity mismatch."},
      {"item of another kind", extra_item(R"({"chatItemType":"MARKER-7f3a"})"),
       "Unsupported non-exchange history item."},
      {"node array not an array", nodes_at(3, MARKED), "Unsupported node array."},
      {"node arrays conflict",
       exchange_member(1, "structured_request_nodes", parse(R"([{"type":0}])")),
       "Conflicting node representations; no changes made."},
      {"request node not an object", nodes_at(3, "[" + MARKED + "]"), "Unsupported request node."},
      {"two summaries",
       nodes_at(1, R"([{"type":10,"text_node":{"content":"MARKER-7f3a"}},{"type":10}])"),
       "Ambiguous saved summary boundary."},
      {"summary empty", nodes_at(1, R"([{"type":10,"text_node":{"content":" "}}])"),
       "Saved summary is empty."},
      {"summary not an object", nodes_at(1, R"([{"type":10,"history_summary_node":[1]}])"),
       "Unsupported saved summary."},
      {"summary member unknown",
       nodes_at(1, R"([{"type":10,"history_summary_node":{"MARKER-7f3a":1}}])"),
       "Unsupported saved summary fields."},
      {"summary text not text",
       nodes_at(1, R"([{"type":10,"history_summary_node":{"summary_text":5}}])"),
       "Unsupported transcript text format."},
      {"summary tail not an array",
       nodes_at(1,
                R"([{"type":10,"history_summary_node":{"summary_text":"S","history_end":"x"}}])"),
       "Unsupported summary tail."},
      {"summary tail refused",
       nodes_at(1, R"([{"type":10,"history_summary_node":{"summary_text":"S",
                    "history_end":[{"mentioned_items":["MARKER-7f3a"]}]}}])"),
       "Referenced attachments require separate recovery; no changes made."},
      {"summary tail item not an exchange",
       nodes_at(1, R"([{"type":10,"history_summary_node":{"summary_text":"S",
                    "history_end":["MARKER-7f3a"]}}])"),
       "Unsupported saved exchange."},
      {"no summary", nodes_at(1, "[]"), "No usable saved compaction summary; no changes made."},
      {"suffix too long", [](Scenario& s) { s.keep_limit = Json(2); },
       "History after the saved summary is still too large; no changes made."},
      {"exchange not an exchange", exchange_member(2, "attachments", marked),
       "Unsupported saved exchange fields; no changes made."},
      {"request not text", exchange_member(2, "request_message", Json(JsonArray{marked})),
       "Unsupported transcript text format."},
      {"attachments", exchange_member(2, "mentioned_items", Json(JsonArray{marked})),
       "Referenced attachments require separate recovery; no changes made."},
      {"hook context", exchange_member(2, "stop_hook_messages", Json(JsonArray{marked})),
       "Hook context requires separate recovery; no changes made."},
      {"request node unknown", nodes_at(2, R"([{"type":2,"content":"MARKER-7f3a"}])"),
       "Unsupported attachment or request node; context recovery refused."},
      {"request node not an object in suffix", exchange_member(2, "response_nodes", parse("[5]")),
       "Unsupported transcript node format."},
      {"tool result missing", nodes_at(2, R"([{"type":1,"tool_result_node":"MARKER-7f3a"}])"),
       "Missing historical tool result."},
      {"response node unknown", exchange_member(2, "response_nodes", parse(R"([{"type":7}])")),
       "Unsupported response node; context recovery refused."},
      {"tool call missing", exchange_member(2, "response_nodes", parse(R"([{"type":5}])")),
       "Missing historical tool description."},
      {"display too deep",
       exchange_member(2, "questions", parse(std::string(61, '[') + MARKED + std::string(61, ']'))),
       "Historical display exceeds nesting limit."},
      {"body too large",
       exchange_member(2, "response_text", Json(std::string(MAX_CONTEXT_BYTES, 'M'))),
       "Recovered context exceeds the safe size limit; no changes made."},
      {"timestamp missing",
       [](Scenario& s) { set_member(s.source, "lastInteractedAtIso", Json()); },
       "Missing saved conversation timestamp."},
      {"name not text", [](Scenario& s) { set_member(s.source, "name", Json(42)); },
       "Unsupported transcript text format."},
      {"selection unknown", [marked](Scenario& s) { s.current = marked; },
       "Invalid active conversation."},
      {"pins of another kind",
       [marked](Scenario& s) {
         // root_extra adds members to the root object. Here pins is a text, which matches neither
         // the array form nor the object form.
         s.root_extra = {{"pins", marked}};
       },
       "Unsupported pin state."},
      {"pending queue",
       [marked](Scenario& s) {
         // A non-empty messageQueue counts as pending work.
         s.root_extra = {{"messageQueue", Json(JsonArray{marked})}};
       },
       "Pending workspace execution state; no changes made."},
      {"pending status",
       [marked](Scenario& s) {
         // A non-empty queueStatus text counts as pending work.
         s.root_extra = {{"queueStatus", marked}};
       },
       "Pending workspace execution state; no changes made."},
      {"pending subagents",
       [marked](Scenario& s) {
         // A subagents object with any member counts as pending work.
         s.root_extra = {{"subagents", Json(JsonObject{{"a", marked}})}};
       },
       "Pending workspace execution state; no changes made."},
      {"state too large",
       [](Scenario& s) {
         // The padding is exactly MAX_RECOVERED_STATE_BYTES, so the rewritten state cannot fit.
         // This check is reached only after every content check has passed.
         s.envelope_extra = {{"pad", Json(std::string(MAX_RECOVERED_STATE_BYTES, 'M'))}};
       },
       "Recovered native state exceeds size limit."},
      {"pin map value not a flag",
       [marked](Scenario& s) {
         // A pin map whose value for SOURCE is a text rather than a boolean gets past the earlier
         // pin-state check. It is caught only when the rewritten pin map is verified.
         s.root_extra = {{"pins", Json(JsonObject{{std::string(SOURCE), marked}})}};
       },
       "Post-update pin-map verification failed."},
      {"pin map naming the replacement already",
       [](Scenario& s) {
         // The map already has a REPLACEMENT key, so renaming SOURCE would leave two members with
         // that name.
         s.root_extra = {
             {"pins", Json(JsonObject{{std::string(SOURCE), Json(true)},
                                      {std::string(testing::REPLACEMENT), Json(false)}})}};
       },
       "Malformed object key/value layout."},
      {"pins array with a number",
       [](Scenario& s) {
         // An array of pins must hold identifier strings, so a number is refused.
         s.root_extra = {{"pins", Json(JsonArray{Json(5)})}};
       },
       "Expected identifier string."},
      // Failures that are not refusals.
      {"state not an object", [](Scenario& s) { s.raw_value = "[" + MARKED + "]"; }, FAILURE},
      {"state a text", [](Scenario& s) { s.raw_value = MARKED; }, FAILURE},
      {"state without webviewState",
       [](Scenario& s) { s.raw_value = R"({"webview":)" + MARKED + "}"; }, FAILURE},
      {"state with an empty envelope", [](Scenario& s) { s.raw_value = "{}"; }, FAILURE},
      {"root without conversations", [](Scenario& s) { s.with_conversations = false; }, FAILURE},
      {"root without selection", [](Scenario& s) { s.current.reset(); }, FAILURE},
      {"source not an object",
       [](Scenario& s) {
         // A graph is built by hand in which the source's map entry is a plain text record instead
         // of a conversation object.
         corvane::testing::GraphBuilder b;
         const std::string conversation = b.text(MARKER);
         const std::string map = b.object(std::vector<corvane::testing::GraphBuilder::Member>{
             {std::string(SOURCE), conversation}});
         const std::string root = b.object(std::vector<corvane::testing::GraphBuilder::Member>{
             {"conversations", map}, {"currentConversationId", "_"}});
         s.raw_value = b.state_value(root);
       },
       FAILURE},
      {"history record not an object",
       [](Scenario& s) {
         // The record's text is a JSON array, not an object. This is treated as a failure, not a
         // refusal.
         s.move_history_to_records();
         s.records.begin()->second = "[" + MARKED + "]";
       },
       FAILURE},
      {"history record without history",
       [](Scenario& s) {
         s.move_history_to_records();
         // The record's identity matches, but it has no chatHistoryJson member at all.
         s.records.begin()->second = R"({"conversationId":")" + std::string(SOURCE) + "\"}";
       },
       FAILURE},
      {"text node not an object", nodes_at(2, R"([{"type":0,"text_node":"MARKER-7f3a"}])"),
       FAILURE},
      {"pointer without UTF-8 form",
       extra_item(R"({"chatItemType":"exchange-pointer","exchangeUuid":"\ud800"})"), FAILURE},
      {"body without UTF-8 form", exchange_member(2, "response_text", Json("\xED\xA0\x80")),
       FAILURE},
  };
}

// The unmodified Scenario is checked first, so that each case's outcome can be put down to its own
// change.
TEST(PlanReplacementRefusals, EveryRefusalInStepOrder) {
  std::string message;
  // message is reused across calls and never cleared. In this test only the returned outcome is
  // compared.
  EXPECT_EQ(outcome(Scenario(), message), ACCEPTED);
  for (const Case& c : refusal_cases()) {
    Scenario scenario;
    // Every case starts from a fresh default Scenario, so changes never accumulate between rows.
    c.change(scenario);
    EXPECT_EQ(outcome(scenario, message), c.expected) << c.label;
  }
}

// Every case is run again here, including those whose outcome is FAILURE.
TEST(PlanReplacementRefusals, MessagesNeverQuoteTitlesOrContent) {
  for (const Case& c : refusal_cases()) {
    Scenario scenario;
    c.change(scenario);
    // message starts empty for each case and stays empty only if nothing was thrown. The non-empty
    // check therefore also requires every case to throw.
    std::string message;
    static_cast<void>(outcome(scenario, message));
    EXPECT_FALSE(message.empty()) << c.label;
    // The title's MARKER must not appear in any message, whether from a refusal or from a failure.
    EXPECT_EQ(message.find(MARKER), std::string::npos) << c.label << ": " << message;
    EXPECT_EQ(message.find(SOURCE), std::string::npos) << c.label << ": " << message;
  }
}

}  // namespace
}  // namespace corvane::context_plan
