// One realistic conversation recovered in the three recovery modes, compared byte
// for byte with bodies checked in under golden/. Each file holds the body exactly,
// without a final line feed; current.md is meant to be read as Markdown.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "context_plan/plan.h"
#include "context_plan/plan_format.h"
#include "context_plan/plan_support.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using testing::parse;
using testing::Scenario;
using testing::set_member;

// Before the summary: one exchange and a turn delimiter. The boundary exchange
// holds the summary (with its abridged history and recent tail), the prompt, the
// saved editor input and a tool call; the next one a tool result, the editor's
// state and saved questions; the last one, held as a KV record, is hidden.
constexpr const char* HISTORY = R"([
  {"request_message": "Set up a CI job that runs the unit tests on every push.",
   "response_text": "Added `.github/workflows/ci.yml`: it builds with CMake and runs `ctest` on every push and pull request.",
   "status": "success", "seen_state": "seen"},
  {"chatItemType": "agentic-turn-delimiter"},
  {"request_message": "Let's continue the parser refactor: split `parse_value` into smaller functions.",
   "request_nodes": [
     {"id": 0, "type": 10, "history_summary_node": {
        "summary_text": "The user is refactoring the JSON parser in `src/parser.cc`. CI runs the unit tests on every push; all 128 tests passed at the last run.\n\nNext step: split `parse_value` into one function per kind of value.",
        "history_middle_abridged_text": "User asked for a CI job; assistant added .github/workflows/ci.yml.\nUser asked for strict numbers; assistant refused leading zeros and added tests.",
        "history_end": [
          {"request_message": "Make number parsing reject leading zeros.",
           "response_text": "Done: `parse_number` now refuses `012` and `-01`, with four new tests."}],
        "summarization_request_id": "sum-0192",
        "history_beginning_dropped_num_exchanges": 3}},
     {"id": 1, "type": 0, "text_node": {"content": "Let's continue the parser refactor: split `parse_value` into smaller functions."}}],
   "rich_text_json_repr": "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Let's continue the parser refactor\"}]}]}",
   "response_text": "I'll start by reading the current implementation.",
   "response_nodes": [
     {"id": 2, "type": 0, "content": "I'll start by reading the current implementation."},
     {"id": 3, "type": 5, "tool_use": {"tool_use_id": "toolu_01", "tool_name": "view",
        "input_json": "{\"path\":\"src/parser.cc\",\"view_range\":[1,12]}"}}],
   "status": "success", "model_id": "model-large", "timestamp": "2024-05-02T17:20:00.000Z"},
  {"request_message": "",
   "request_nodes": [
     {"id": 4, "type": 1, "tool_result_node": {"tool_use_id": "toolu_01", "is_error": false,
        "content": "// Parses one value; see ```parse_number``` for numbers.\nValue parse_value(Cursor& c) {\n  switch (c.peek()) {\n    case '{': return parse_object(c);\n    case '[': return parse_array(c);\n    default: return parse_literal(c);\n  }\n}"}},
     {"id": 5, "type": 4, "ide_state_node": {
        "workspace_folders": [{"folder_root": "/home/dev/caf\u00e9-json"}],
        "current_terminal": null}}],
   "response_text": "`parse_value` handles every kind in one switch. I propose `parse_object`, `parse_array` and `parse_literal` as separate functions (one per kind).",
   "questions": [{"question": "Should the helpers stay in `parser.cc`?", "options": ["Yes", "Move them to parse_helpers.cc"]}],
   "status": "success"},
  {"chatItemType": "exchange-pointer", "exchangeUuid": "ex-0004"}
])";

// The hidden exchange's record, which names the source conversation.
std::string hidden_exchange() {
  return R"({
  "uuid": "ex-0004", "conversationId": ")" +
         std::string(testing::SOURCE) + R"(",
  "request_message": "Run the tests again.", "response_text": "All 132 tests pass.",
  "hidden": true, "status": "success"})";
}

Scenario golden_scenario() {
  Scenario scenario;
  set_member(scenario.source, "name", Json("Parser refactor"));
  set_member(scenario.source, "chatHistory", parse(HISTORY));
  scenario.records["exchange:" + std::string(testing::SOURCE) + ":ex-0004"] = hidden_exchange();
  return scenario;
}

std::string golden(const char* name) {
  std::ifstream file(std::string(CORVANE_CONTEXT_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << name;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(GoldenBodies, Current) {
  const Scenario s = golden_scenario();
  const ReplacementPlan plan =
      plan_replacement(s.state_value(), s.source_id, s.records, s.replacement_id, s.keep_limit);
  EXPECT_EQ(plan.record.original_exchanges, 4u);
  EXPECT_EQ(plan.record.summary_boundary_index, 1u);
  EXPECT_EQ(plan.record.subsequent_exchanges, 3u);
  EXPECT_EQ(testing::body_of(plan.state_value), golden("current.md"));
}

TEST(GoldenBodies, SecondMode) {
  const Scenario s = golden_scenario();
  const ReplacementPlan plan = plan_in_format(V2_FORMAT, s.state_value(), s.source_id, s.records,
                                              s.replacement_id, s.keep_limit);
  EXPECT_EQ(testing::body_of(plan.state_value), golden("v2.md"));
}

TEST(GoldenBodies, FirstMode) {
  const Scenario s = golden_scenario();
  const ReplacementPlan plan = plan_in_format(V1_FORMAT, s.state_value(), s.source_id, s.records,
                                              s.replacement_id, s.keep_limit);
  EXPECT_EQ(testing::body_of(plan.state_value), golden("v1.md"));
}

}  // namespace
}  // namespace corvane::context_plan
