// The formats of the earlier recovery modes against the current one: the same
// steps, records and refusals, different bodies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context_plan/footer.h"
#include "context_plan/plan.h"
#include "context_plan/plan_format.h"
#include "context_plan/plan_support.h"
#include "context_plan/summary.h"
#include "context_plan/transcript.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonObject;
using testing::ACCEPTED;
using testing::body_of;
using testing::parse;
using testing::Scenario;
using testing::set_member;

// A Mode pairs a recorded mode name with a reference to a static format object; test 585 compares
// these objects by address.
struct Mode {
  std::string_view name;  // the recovery mode
  const PlanFormat& format;
};

// The current mode first, then the earlier ones, newest first.
const std::vector<Mode> MODES = {
    {RECOVERY_MODE, CURRENT_FORMAT},
    {"saved-summary-context-v2", V2_FORMAT},
    {"saved-summary-context-v1", V1_FORMAT},
};

// plan_in runs the planner in the given format with all of the scenario's inputs, so every mode
// sees identical data.
ReplacementPlan plan_in(const Mode& mode, const Scenario& s) {
  return plan_in_format(mode.format, s.state_value(), s.source_id, s.records, s.replacement_id,
                        s.keep_limit);
}

// refusal_in gives the refusal sentence, or ACCEPTED when the plan succeeds.
std::string refusal_in(const Mode& mode, const Scenario& s) {
  return testing::refusal([&] { return plan_in(mode, s); });
}

// with_history starts from the default scenario and replaces only chatHistory.
Scenario with_history(const char* history) {
  Scenario scenario;
  set_member(scenario.source, "chatHistory", parse(history));
  return scenario;
}

// A boundary exchange whose nodes and members exercise every labelled block.
constexpr const char* RICH_HISTORY = R"([
  {"request_message":"Earlier question","response_text":"Earlier answer"},
  {"request_message":"Check the file",
   "request_nodes":[
     {"type":10,"history_summary_node":{"summary_text":"Work so far.",
       "history_middle_abridged_text":"Abridged.",
       "history_end":[{"request_message":"Tail question","response_text":"Tail answer"}]}},
     {"type":0,"text_node":{"content":"Check the file"}},
     {"type":1,"tool_result_node":{"path":"caf\u00e9.txt","is_error":false}},
     {"type":4}],
   "rich_text_json_repr":"{\"type\":\"doc\",\"content\":[]}",
   "response_text":"Looking.",
   "response_nodes":[
     {"type":0,"content":"Looking."},
     {"type":5,"tool_use":{"tool_name":"view","input_json":"{\"path\":\"a.txt\"}"}},
     {"type":3,"path":"a.txt"}],
   "questions":[{"question":"Proceed?"}]},
  {"request_message":"Thanks","response_text":"You're welcome."}
])";

// The lookup by mode name is exact: an empty name, unknown versions, a missing suffix, a capital
// letter and a trailing space all give nullptr, and each known name returns the very object held
// in MODES.
TEST(PlanFormats, EachRecordedModeNamesItsFormat) {
  for (const Mode& mode : MODES) {
    EXPECT_EQ(format_for_mode(mode.name), &mode.format) << mode.name;
    EXPECT_EQ(mode.format.recovery_mode, mode.name);
  }
  for (const std::string_view unknown :
       {"", "saved-summary-context-v4", "saved-summary-context-v0", "saved-summary-context",
        "Saved-summary-context-v3", "saved-summary-context-v3 "}) {
    EXPECT_EQ(format_for_mode(unknown), nullptr) << unknown;
  }
}

// Planning through the current format and calling plan_replacement directly give equal plans.
TEST(PlanFormats, TheCurrentFormatIsTheCurrentPlanner) {
  const Scenario s = with_history(RICH_HISTORY);
  EXPECT_EQ(plan_in(MODES[0], s), plan_replacement(s.state_value(), s.source_id, s.records,
                                                   s.replacement_id, s.keep_limit));
}

// The three bodies differ in content and in byte count, but the records differ only in
// recovery_mode and context_bytes.
TEST(PlanFormats, ThreeModesGiveThreeValuesAndRecordsThatDifferInTwoMembers) {
  const Scenario scenario = with_history(RICH_HISTORY);
  const ReplacementPlan current = plan_in(MODES[0], scenario);
  const ReplacementPlan second = plan_in(MODES[1], scenario);
  const ReplacementPlan first = plan_in(MODES[2], scenario);
  EXPECT_NE(current.state_value, second.state_value);
  EXPECT_NE(current.state_value, first.state_value);
  EXPECT_NE(second.state_value, first.state_value);
  EXPECT_NE(current.record.context_bytes, second.record.context_bytes);
  EXPECT_NE(current.record.context_bytes, first.record.context_bytes);
  EXPECT_NE(second.record.context_bytes, first.record.context_bytes);

  EXPECT_EQ(current.record.recovery_mode, "saved-summary-context-v3");
  EXPECT_EQ(second.record.recovery_mode, "saved-summary-context-v2");
  EXPECT_EQ(first.record.recovery_mode, "saved-summary-context-v1");
  for (const ReplacementPlan* plan : {&second, &first}) {
    ReplacementRecord record = plan->record;
    record.recovery_mode = current.record.recovery_mode;
    record.context_bytes = current.record.context_bytes;
    EXPECT_EQ(record, current.record);
    // context_bytes is the size of the body in bytes.
    EXPECT_EQ(plan->record.context_bytes, body_of(plan->state_value).size());
  }
  // Only the body differs in the recovered thread.
  Json current_thread = testing::conversation_of(current.state_value, testing::REPLACEMENT);
  Json first_thread = testing::conversation_of(first.state_value, testing::REPLACEMENT);
  for (Json* thread : {&current_thread, &first_thread}) {
    // The body sits in response_text of the first exchange in the thread's last member. Blanking
    // it in both threads must leave identical JSON.
    Json& exchange = thread->as_object()->back().value.as_array()->front();
    set_member(*exchange.as_object(), "response_text", Json(""));
  }
  EXPECT_EQ(recover::dump_json(current_thread), recover::dump_json(first_thread));
}

TEST(PlanFormats, TheSecondModeStopsAtTheLastTranscript) {
  const Scenario scenario = with_history(RICH_HISTORY);
  const std::string current = body_of(plan_in(MODES[0], scenario).state_value);
  const std::string second = body_of(plan_in(MODES[1], scenario).state_value);
  const Json history = parse(RICH_HISTORY);
  // The current body is the second mode's body, then "\n\n---\n\n", then the continuation footer
  // built from the whole history. The second mode's body ends with the transcript of the last
  // exchange.
  EXPECT_EQ(current, second + "\n\n---\n\n" + continuation_footer(*history.as_array()));
  EXPECT_TRUE(second.ends_with(transcript(history.as_array()->back())));
}

TEST(PlanFormats, TheFirstModeBodyInFull) {
  const Scenario scenario = with_history(R"([
    {"request_message":"Check the file",
     "request_nodes":[{"type":10,"text_node":{"content":"Earlier work."}},
                      {"type":1,"tool_result_node":{"path":"\u00e9"}}],
     "response_text":"Done."}])");
  EXPECT_EQ(body_of(plan_in(MODES[2], scenario).state_value),
            "Earlier work.\n\nMessages from the compaction boundary onward:\n\n"
            "User / historical context:\nCheck the file\n\nHistorical tool result:\n"
            "{\"path\":\"\\u00e9\"}\n\nAssistant / historical tool activity:\nDone.");
}

// 70 nested objects inside tool_use: the first mode has no depth check and prints the compact JSON
// after the label, while the two later modes refuse.
TEST(PlanFormats, TheFirstModeHasNoNestingLimit) {
  std::string deep = "\"leaf\"";
  for (int i = 0; i < 70; ++i) deep = "{\"a\":" + deep + "}";
  const std::string history = R"([{"request_message":"Go",
      "request_nodes":[{"type":10,"text_node":{"content":"S"}}],
      "response_nodes":[{"type":5,"tool_use":)" +
                              deep + "}]}]";
  const Scenario scenario = with_history(history.c_str());
  EXPECT_EQ(refusal_in(MODES[2], scenario), ACCEPTED);
  EXPECT_NE(body_of(plan_in(MODES[2], scenario).state_value)
                .find("Historical tool call (not executable):\n" + recover::dump_json(parse(deep))),
            std::string::npos);
  EXPECT_EQ(refusal_in(MODES[1], scenario), "Historical display exceeds nesting limit.");
  EXPECT_EQ(refusal_in(MODES[0], scenario), "Historical display exceeds nesting limit.");
}

TEST(PlanFormats, TheFirstModeQuotesInputFormatting) {
  const Json exchange =
      parse(R"({"request_message":"R","rich_text_json_repr":"{\"type\":\"doc\"}"})");
  // The labelled layout quotes rich_text_json_repr as a JSON string literal. The empty node
  // rendering still keeps its place between blank lines, which explains the four line feeds after
  // "R".
  EXPECT_EQ(transcript(exchange, Layout::LabelledJson),
            "User / historical context:\nR\n\n\n\nSaved input formatting and context:\n"
            "\"{\\\"type\\\":\\\"doc\\\"}\"\n\nAssistant / historical tool activity:\n");
  const std::string current = transcript(exchange);
  // The current layout instead parses that text and renders its members as bold names with fenced
  // values.
  EXPECT_NE(current.find("<strong>rich_text_json_repr</strong>\n\n<strong>type</strong>\n\n"
                         "````text\ndoc\n````"),
            std::string::npos);
  // A value that is not text is its own canonical JSON.
  EXPECT_EQ(transcript(parse(R"({"rich_text_json_repr":{"b":[1,2.5]}})"), Layout::LabelledJson),
            "User / historical context:\n\n\nSaved input formatting and context:\n"
            "{\"b\":[1,2.5]}\n\nAssistant / historical tool activity:\n");
}

TEST(PlanFormats, TheFirstModeLabelsEveryBlock) {
  const Json history = parse(RICH_HISTORY);
  // Nothing is removed as a duplicate: the request message and the text node both appear, as do
  // the response text and the content node. The summary node is left out. An absent IDE state
  // prints "null", and input_json stays a quoted string inside the tool call JSON.
  EXPECT_EQ(transcript(history.as_array()->at(1), Layout::LabelledJson),
            "User / historical context:\nCheck the file\n\nCheck the file\n\n"
            "Historical tool result:\n{\"path\":\"caf\\u00e9.txt\",\"is_error\":false}\n\n"
            "Historical IDE context:\nnull\n\n"
            "Saved input formatting and context:\n"
            "\"{\\\"type\\\":\\\"doc\\\",\\\"content\\\":[]}\"\n\n"
            "Assistant / historical tool activity:\nLooking.\n\nLooking.\n\n"
            "Historical tool call (not executable):\n"
            "{\"tool_name\":\"view\",\"input_json\":\"{\\\"path\\\":\\\"a.txt\\\"}\"}\n\n"
            "Historical source context:\n{\"type\":3,\"path\":\"a.txt\"}\n\n"
            "Saved questions:\n[{\"question\":\"Proceed?\"}]");
}

TEST(PlanFormats, TheFirstModeSummaryLayout) {
  const Json node = parse(R"({"type":10,"history_summary_node":{"summary_text":"Work <so> far.",
      "history_middle_abridged_text":"Abridged ``` text."}})");
  // The three sections are labelled even when empty, and their text is not escaped: the angle
  // brackets and backticks are kept as written.
  EXPECT_EQ(summary_text(node, Layout::LabelledJson),
            "Saved compacted context:\nWork <so> far.\n\nSaved abridged history:\n"
            "Abridged ``` text.\n\nRecent history included in that summary:\n");
  const Json with_tail = parse(R"({"type":10,"history_summary_node":{"summary_text":"S",
      "history_end":[{"request_message":"Q"},{"response_text":"A"}]}})");
  // Each tail exchange gets both labels even when one side is missing, so its empty text sits
  // between blank lines.
  EXPECT_EQ(summary_text(with_tail, Layout::LabelledJson),
            "Saved compacted context:\nS\n\nSaved abridged history:\n\n\n"
            "Recent history included in that summary:\n"
            "User / historical context:\nQ\n\nAssistant / historical tool activity:\n\n\n"
            "User / historical context:\n\n\nAssistant / historical tool activity:\nA");
  // The bare summary is the same in both layouts.
  const Json bare = testing::bare_summary_node("Plain.");
  EXPECT_EQ(summary_text(bare, Layout::LabelledJson), summary_text(bare));

  // With a boundary that holds only a summary, the first-mode body opens with the empty sections,
  // then the boundary heading.
  const Scenario scenario = with_history(R"([{"request_message":"Go",
      "request_nodes":[{"type":10,"history_summary_node":{"summary_text":"S"}}]}])");
  EXPECT_TRUE(body_of(plan_in(MODES[2], scenario).state_value)
                  .starts_with("Saved compacted context:\nS\n\nSaved abridged history:\n\n\n"
                               "Recent history included in that summary:\n\n\n"
                               "Messages from the compaction boundary onward:\n\n"));
}

// A recorded first-mode hash is reproduced by rerunning that mode and is not matched by either
// later mode.
TEST(PlanFormats, ARecordedFirstModeValueIsReproducedOnlyInItsMode) {
  const Scenario scenario = with_history(RICH_HISTORY);
  const std::string recorded = recover::value_hash(plan_in(MODES[2], scenario).state_value);
  EXPECT_EQ(recover::value_hash(plan_in(MODES[2], scenario).state_value), recorded);
  EXPECT_NE(recover::value_hash(plan_in(MODES[1], scenario).state_value), recorded);
  EXPECT_NE(recover::value_hash(plan_in(MODES[0], scenario).state_value), recorded);
}

// Every mode must give the same sentence for each fault. Each case introduces faults whose checks
// run in a fixed order, so the sentence also shows which check comes first.
TEST(PlanFormats, TheSameRefusalsInTheSameOrder) {
  struct Case {
    const char* label;
    std::function<void(Scenario&)> change;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"fresh", [](Scenario& s) { s.replacement_id = s.source_id; },
       "Replacement identifier must be fresh."},
      {"limit", [](Scenario& s) { s.keep_limit = Json(501); }, "Invalid recovery history limit."},
      {"identity", [](Scenario& s) { s.replacement_id = testing::AFTER; },
       "Invalid replacement identity."},
      {"history", [](Scenario& s) { set_member(s.source, "chatHistory", Json()); },
       "Unsupported history format."},
      {"ambiguous",
       [](Scenario& s) { s = with_history(R"([{"request_nodes":[{"type":10},{"type":10}]}])"); },
       "Ambiguous saved summary boundary."},
      {"summary before suffix",
       [](Scenario& s) {
         // The empty summary is reported even though this exchange also carries an attachments
         // member.
         s = with_history(R"([{"request_nodes":[{"type":10,"text_node":{"content":""}}],
                               "attachments":1}])");
       },
       "Saved summary is empty."},
      {"summary tail",
       [](Scenario& s) {
         // A hook_messages member inside a summary tail exchange is refused, even though the
         // summary text is present.
         s = with_history(R"([{"request_nodes":[{"type":10,"history_summary_node":
             {"summary_text":"S","history_end":[{"hook_messages":[1]}]}}]}])");
       },
       "Hook context requires separate recovery; no changes made."},
      {"no summary", [](Scenario& s) { s = with_history(R"([{"request_message":"Q"}])"); },
       "No usable saved compaction summary; no changes made."},
      {"suffix", [](Scenario& s) { s.keep_limit = Json(1); },
       "History after the saved summary is still too large; no changes made."},
      {"transcript checks in order",
       [](Scenario& s) {
         // The request node without a tool result is reported before the unknown response node in
         // the same exchange.
         s = with_history(R"([{"request_nodes":[{"type":10,"text_node":{"content":"S"}}]},
             {"request_nodes":[{"type":1}],"response_nodes":[{"type":7}]}])");
       },
       "Missing historical tool result."},
      {"response node",
       [](Scenario& s) {
         // A tool_use that is a number, not an object, is refused with the tool-description
         // sentence.
         s = with_history(R"([{"request_nodes":[{"type":10,"text_node":{"content":"S"}}]},
             {"response_nodes":[{"type":5,"tool_use":5}]}])");
       },
       "Missing historical tool description."},
      {"timestamp",
       [](Scenario& s) {
         // Both saved timestamp members are removed before the refusal is expected.
         testing::remove_member(s.source, "lastInteractedAtIso");
         testing::remove_member(s.source, "createdAtIso");
       },
       "Missing saved conversation timestamp."},
      {"pins",
       [](Scenario& s) {
         // A pins member whose value is the number 1 gives the pin-state refusal.
         s.root_extra = {{"pins", Json(1)}};
       },
       "Unsupported pin state."},
      {"pending",
       [](Scenario& s) {
         // A queueStatus of "busy" at the root gives the pending-execution refusal.
         s.root_extra = {{"queueStatus", Json("busy")}};
       },
       "Pending workspace execution state; no changes made."},
  };
  // Each case starts from a fresh default Scenario, applies its change, and is then checked in all
  // three modes.
  for (const Case& c : cases) {
    Scenario scenario;
    c.change(scenario);
    for (const Mode& mode : MODES) {
      EXPECT_EQ(refusal_in(mode, scenario), c.expected) << c.label << " in " << mode.name;
    }
  }
}

// A root that is an array, or a webview member instead of webviewState, throws MalformedData. A
// webviewState that is an array instead of text, or truncated input, gives the "Invalid JSON."
// refusal.
TEST(PlanFormats, TheSameEnvelopeChecks) {
  Scenario scenario;
  for (const Mode& mode : MODES) {
    scenario.raw_value = "[]";
    EXPECT_THROW(static_cast<void>(plan_in(mode, scenario)), recover::MalformedData) << mode.name;
    scenario.raw_value = R"({"webview":"[[\"o|\"],\"0\"]"})";
    EXPECT_THROW(static_cast<void>(plan_in(mode, scenario)), recover::MalformedData) << mode.name;
    scenario.raw_value = R"({"webviewState":[["o|"],"0"]})";
    EXPECT_EQ(refusal_in(mode, scenario), "Invalid JSON.") << mode.name;
    scenario.raw_value = R"({"webviewState":[)";
    EXPECT_EQ(refusal_in(mode, scenario), "Invalid JSON.") << mode.name;
  }
}

// Planning the same inputs twice gives equal plans in every mode.
TEST(PlanFormats, EarlierModesAreDeterministic) {
  const Scenario scenario = with_history(RICH_HISTORY);
  for (const Mode& mode : MODES) {
    EXPECT_EQ(plan_in(mode, scenario), plan_in(mode, scenario)) << mode.name;
  }
}

}  // namespace
}  // namespace corvane::context_plan
