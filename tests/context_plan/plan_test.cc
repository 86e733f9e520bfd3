// The current planner: the history limit, the summary boundary, the history
// sources and items, and the body.
#include "context_plan/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_plan/footer.h"
#include "context_plan/plan_support.h"
#include "context_plan/transcript.h"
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

// Local aliases of the fixture IDs, used where a test calls plan_replacement directly or builds KV
// record keys by hand.
constexpr std::string_view SOURCE = testing::SOURCE;
constexpr std::string_view REPLACEMENT = testing::REPLACEMENT;

// The source's history replaced by `history`.
Scenario with_history(JsonArray history) {
  // A default Scenario plans successfully, so each test changes only the source's history and can
  // blame the outcome on that history.
  Scenario scenario;
  // set_member overwrites the existing chatHistory member where it stands, so the source's other
  // members and their order are unchanged.
  set_member(scenario.source, "chatHistory", Json(std::move(history)));
  return scenario;
}

// The body's part after the compacted text: the transcripts and the footer.
std::string messages_and_footer(const JsonArray& exchanges, std::size_t boundary) {
  // Rebuilds the expected tail of a body: the heading, then the transcript of each exchange from
  // `boundary` to the end, separated by blank lines. For example, boundary 7 of 10 exchanges gives
  // transcripts 7, 8 and 9.
  std::string out = "\n\n## Messages from the compaction boundary onward\n\n";
  for (std::size_t i = boundary; i < exchanges.size(); ++i) {
    if (i != boundary) out += "\n\n";
    out += transcript(exchanges[i]);
  }
  // continuation_footer is given the whole history rather than the suffix, so the footer can quote
  // a prompt that comes before the boundary.
  return out + "\n\n---\n\n" + continuation_footer(exchanges);
}

// Only whole numbers from 1 to 500 are accepted. 200.0 is refused although its value is whole, and
// so are booleans, strings, null and a number too large for ordinary integers.
TEST(PlanReplacement, KeepLimitBounds) {
  struct Case {
    Json limit;
    std::string_view outcome;
  };
  const std::vector<Case> cases = {
      {Json(0), "Invalid recovery history limit."},
      {Json(501), "Invalid recovery history limit."},
      {Json(-1), "Invalid recovery history limit."},
      {Json(true), "Invalid recovery history limit."},
      {Json(false), "Invalid recovery history limit."},
      {Json(200.5), "Invalid recovery history limit."},
      {Json(200.0), "Invalid recovery history limit."},
      {Json("200"), "Invalid recovery history limit."},
      {Json(), "Invalid recovery history limit."},
      {parse("100000000000000000000000"), "Invalid recovery history limit."},
      {Json(1), ACCEPTED},
      {Json(500), ACCEPTED},
      {Json(200), ACCEPTED},
  };
  for (const Case& c : cases) {
    // The summary sits in the last of three exchanges, so the suffix has one exchange. Every limit
    // of at least 1 then fits, and the outcome depends only on whether the limit itself is valid.
    Scenario scenario = with_history(history_of(3, {2}));  // a suffix of one
    scenario.keep_limit = c.limit;
    EXPECT_EQ(plan_refusal(scenario), c.outcome) << recover::dump_json(c.limit);
  }
}

// Plans once with no limit argument and once with the scenario's DEFAULT_KEEP_LIMIT. The two plans
// are equal and record 200, so the omitted argument behaves as a limit of 200.
TEST(PlanReplacement, DefaultKeepLimitIsRecorded) {
  const Scenario scenario;
  const ReplacementPlan plan =
      plan_replacement(scenario.state_value(), SOURCE, scenario.records, REPLACEMENT);
  EXPECT_EQ(plan.record.keep_limit, 200);
  EXPECT_EQ(scenario.keep_limit, Json(200));
  EXPECT_EQ(plan, scenario.plan());
}

TEST(PlanReplacement, SummaryInTheLastOfTenExchanges) {
  const JsonArray history = history_of(10, {9});
  const ReplacementPlan plan = with_history(history).plan();
  // With the summary in exchange 9 of 10, the boundary is 9, the suffix is 10 - 9 = 1 exchange,
  // and all 10 exchanges count as original.
  EXPECT_EQ(plan.record.summary_boundary_index, 9u);
  EXPECT_EQ(plan.record.subsequent_exchanges, 1u);
  EXPECT_EQ(plan.record.original_exchanges, 10u);
  const std::string m(MARKER);
  // The body is the summary text, the heading, the transcript of exchange 9, and a footer that
  // quotes Question 9 as the last saved prompt.
  const std::string expected =
      "Summary at 9 " + m +
      "\n\n## Messages from the compaction boundary onward\n\n"
      "### User / historical context\n\nQuestion 9 " +
      m + "\n\n### Assistant / historical tool activity\n\nAnswer 9 " + m +
      "\n\n---\n\n## Continue from here \xE2\x80\x94 last saved user prompt\n\n"
      "Copied from saved history; not sent again. Responses and historical tool activity after "
      "this prompt remain above.\n\n````text\nQuestion 9 " +
      m +
      "\n````\n\nReview this recovery context, then write a new message when ready. No pending "
      "action has been resumed.";
  EXPECT_EQ(body_of(plan.state_value), expected);
  // context_bytes is the byte length of the body, which expected.size() measures.
  EXPECT_EQ(plan.record.context_bytes, expected.size());
}

TEST(PlanReplacement, TheLastSummaryDecidesAndEarlierExchangesAreNotRendered) {
  JsonArray history = history_of(10, {3, 7});
  // Exchange 2 could not be rendered, and exchange 3 holds an ambiguous summary:
  // neither is examined once exchange 7 is the boundary.
  set_member(*history[2].as_object(), "attachments", Json(JsonArray{Json(1)}));
  set_member(*history[3].as_object(), "request_nodes",
             Json(JsonArray{testing::bare_summary_node("a"), testing::bare_summary_node("b")}));
  // No exchange from 7 on has a visible prompt, so the footer quotes exchange 6.
  for (std::size_t i = 7; i < 10; ++i) set_member(*history[i].as_object(), "hidden", Json(true));
  // Summaries sit at 3 and 7, and the last one sets the boundary. The refusals that exchanges 2
  // and 3 would raise never occur.
  const ReplacementPlan plan = with_history(history).plan();
  EXPECT_EQ(plan.record.summary_boundary_index, 7u);
  EXPECT_EQ(plan.record.subsequent_exchanges, 3u);
  EXPECT_EQ(plan.record.original_exchanges, 10u);
  const std::string body = body_of(plan.state_value);
  EXPECT_EQ(body, "Summary at 7 " + std::string(MARKER) + messages_and_footer(history, 7));
  // Exchange 6's prompt appears only inside the footer's fenced block. The missing "Answer 6"
  // shows that exchange 6 is not rendered as a transcript.
  EXPECT_NE(body.find("````text\nQuestion 6 "), std::string::npos);
  EXPECT_EQ(body.find("Answer 6 "), std::string::npos);
}

TEST(PlanReplacement, TwoSummaryNodesAtTheBoundaryAreAmbiguous) {
  JsonArray history = history_of(4, {1});
  set_member(*history[1].as_object(), "request_nodes",
             Json(JsonArray{testing::bare_summary_node("a"), testing::bare_summary_node("b")}));
  // Two type-10 nodes in the boundary exchange are refused rather than one of them being chosen.
  EXPECT_EQ(plan_refusal(with_history(history)), "Ambiguous saved summary boundary.");
  // A summary type written as 10.0 is the same type.
  set_member(*history[1].as_object(), "request_nodes",
             parse(R"([{"type":10,"text_node":{"content":"a"}},
                       {"type":10.0,"text_node":{"content":"b"}}])"));
  EXPECT_EQ(plan_refusal(with_history(history)), "Ambiguous saved summary boundary.");
}

TEST(PlanReplacement, SuffixOfExactlyTheKeepLimit) {
  // Summary at index 2 of 6 exchanges leaves 6 - 2 = 4 exchanges in the suffix. A limit of 4 is
  // accepted, so a suffix equal to the limit fits, and a limit of 3 is refused.
  Scenario scenario = with_history(history_of(6, {2}));  // a suffix of four
  scenario.keep_limit = Json(4);
  EXPECT_EQ(plan_refusal(scenario), ACCEPTED);
  EXPECT_EQ(scenario.plan().record.subsequent_exchanges, 4u);
  scenario.keep_limit = Json(3);
  EXPECT_EQ(plan_refusal(scenario),
            "History after the saved summary is still too large; no changes made.");
}

TEST(PlanReplacement, FiveHundredExchangesFromTheBoundary) {
  // Summary at index 1 of 501 exchanges leaves a suffix of 500, exactly the largest valid limit.
  // With the summary at index 0 the suffix is 501 and is refused.
  Scenario scenario = with_history(history_of(501, {1}));
  scenario.keep_limit = Json(500);
  const ReplacementPlan plan = scenario.plan();
  EXPECT_EQ(plan.record.subsequent_exchanges, 500u);
  EXPECT_EQ(plan.record.original_exchanges, 501u);
  scenario = with_history(history_of(501, {0}));
  scenario.keep_limit = Json(500);
  EXPECT_EQ(plan_refusal(scenario),
            "History after the saved summary is still too large; no changes made.");
}

TEST(PlanReplacement, HistoryFromTheKvRecord) {
  Scenario inline_scenario;
  // The scenario is copied before its history moves to the KV store, so the two plans differ only
  // in where the history is held. Equal records and bodies show that both sources are read alike.
  Scenario stored = inline_scenario;
  stored.move_history_to_records();
  const ReplacementPlan from_records = stored.plan();
  const ReplacementPlan from_inline = inline_scenario.plan();
  EXPECT_EQ(from_records.record, from_inline.record);
  EXPECT_EQ(body_of(from_records.state_value), body_of(from_inline.state_value));

  Scenario missing = stored;
  // With the inline history emptied and no record left, planning refuses rather than planning an
  // empty history.
  missing.records.clear();
  EXPECT_EQ(plan_refusal(missing), "Saved conversation history is missing.");

  Scenario other_id = stored;
  // The record sits under the source's key but names AFTER as its conversation. The history "[]"
  // is well formed, so the identity check alone causes the refusal.
  other_id.records["history:" + std::string(SOURCE)] =
      R"({"conversationId":")" + std::string(testing::AFTER) + R"(","chatHistoryJson":"[]"})";
  EXPECT_EQ(plan_refusal(other_id), "Saved history identity mismatch.");
}

TEST(PlanReplacement, HistoryFormats) {
  struct Case {
    std::optional<Json> chat_history;  // nullopt: no member
    std::string record;                // the history record, none when empty
    std::string_view outcome;
  };
  const std::string history_key = "history:" + std::string(SOURCE);
  const std::string id = R"("conversationId":")" + std::string(SOURCE) + R"(")";
  // Inline chatHistory must be an array. When it is absent, null, an object or a string holding
  // JSON, it is refused. Only an empty array leads to the KV record, whose chatHistoryJson must be
  // a string that parses to an array. An empty history found there passes every format check and
  // fails only for lack of a summary.
  const std::vector<Case> cases = {
      {std::nullopt, "", "Unsupported history format."},
      {Json(), "", "Unsupported history format."},
      {Json(JsonObject{}), "", "Unsupported history format."},
      {Json("[]"), "", "Unsupported history format."},
      {Json(JsonArray{}), "", "Saved conversation history is missing."},
      {Json(JsonArray{}), "{" + id + R"(,"chatHistoryJson":5})", "Invalid JSON."},
      {Json(JsonArray{}), "{" + id + R"(,"chatHistoryJson":"[1,")", "Invalid JSON."},
      {Json(JsonArray{}), "{" + id + R"(,"chatHistoryJson":"{}"})", "Unsupported history format."},
      {Json(JsonArray{}), "{" + id + R"(,"chatHistoryJson":"null"})",
       "Unsupported history format."},
      {Json(JsonArray{}), "{" + id + R"(,"chatHistoryJson":"[]"})",
       "No usable saved compaction summary; no changes made."},
      {Json(JsonArray{}), R"({"conversationId":null,"chatHistoryJson":"[]"})",
       "Saved history identity mismatch."},
      {Json(JsonArray{}), "[1]", "<failure>"},
      {Json(JsonArray{}), "{" + id + "}", "<failure>"},
      {Json(JsonArray{}), "{" + id + "", "Invalid JSON."},
  };
  for (const Case& c : cases) {
    Scenario scenario;
    if (c.chat_history.has_value()) {
      set_member(scenario.source, "chatHistory", *c.chat_history);
    } else {
      testing::remove_member(scenario.source, "chatHistory");
    }
    // An empty record string means the case stores no record at all.
    if (!c.record.empty()) scenario.records[history_key] = c.record;
    std::string outcome;
    // plan_refusal turns a RecoveryError into its sentence. A record that is not an object, or
    // that lacks chatHistoryJson, throws MalformedData instead, so that exception is caught here
    // and reported as "<failure>".
    try {
      outcome = plan_refusal(scenario);
    } catch (const recover::MalformedData&) {
      outcome = "<failure>";
    }
    EXPECT_EQ(outcome, c.outcome) << c.record;
  }
}

// A history of pointers to the numbered exchanges held as KV records.
Scenario with_pointers(std::size_t count, const std::vector<std::string>& uuids) {
  Scenario scenario;
  // Exchange 0 holds the summary, so the boundary is 0 and every resolved exchange belongs to the
  // suffix.
  const JsonArray exchanges = history_of(count, {0});
  JsonArray history;
  for (std::size_t i = 0; i < uuids.size(); ++i) {
    history.push_back(Json(
        JsonObject{{"chatItemType", Json("exchange-pointer")}, {"exchangeUuid", Json(uuids[i])}}));
    // Pointers past `count` get no record. This makes dangling pointers for the missing-exchange
    // case.
    if (i >= count) continue;
    Json record = exchanges[i];
    set_member(*record.as_object(), "uuid", Json(uuids[i]));
    set_member(*record.as_object(), "conversationId", Json(SOURCE));
    // Records are keyed "exchange:" + conversation + ":" + uuid, and each carries its own uuid and
    // conversationId so they match the key.
    scenario.records["exchange:" + std::string(SOURCE) + ":" + uuids[i]] =
        recover::dump_json(record);
  }
  set_member(scenario.source, "chatHistory", Json(std::move(history)));
  return scenario;
}

TEST(PlanReplacement, PointersAreResolvedFromTheKvRecords) {
  const Scenario scenario = with_pointers(3, {"e-1", "e-2", "e-3"});
  const ReplacementPlan plan = scenario.plan();
  EXPECT_EQ(plan.record.original_exchanges, 3u);
  EXPECT_EQ(plan.record.subsequent_exchanges, 3u);
  // "Answer 2" comes only from the third record, so its presence shows the pointer was resolved
  // and rendered.
  EXPECT_NE(body_of(plan.state_value).find("Answer 2 "), std::string::npos);
}

TEST(PlanReplacement, PointerRefusals) {
  const std::string key = "exchange:" + std::string(SOURCE) + ":e-2";
  // The third pointer repeats e-2, whose record exists. The repetition itself is refused.
  Scenario repeated = with_pointers(2, {"e-1", "e-2", "e-2"});
  EXPECT_EQ(plan_refusal(repeated), "Duplicate or invalid history pointer.");

  Scenario missing = with_pointers(2, {"e-1", "e-2", "e-3"});
  EXPECT_EQ(plan_refusal(missing), "A saved exchange is missing.");

  Scenario other_conversation = with_pointers(2, {"e-1", "e-2"});
  // The record under e-2 is replaced by one naming AFTER as its conversation. It matches the key's
  // uuid but not its conversation.
  other_conversation.records[key] =
      R"({"uuid":"e-2","conversationId":")" + std::string(testing::AFTER) + R"("})";
  EXPECT_EQ(plan_refusal(other_conversation), "Saved exchange identity mismatch.");

  Scenario other_uuid = with_pointers(2, {"e-1", "e-2"});
  // Here the conversation matches but the record's uuid, e-3, differs from the uuid in its key.
  other_uuid.records[key] = R"({"uuid":"e-3","conversationId":")" + std::string(SOURCE) + R"("})";
  EXPECT_EQ(plan_refusal(other_uuid), "Saved exchange identity mismatch.");

  Scenario not_json = with_pointers(2, {"e-1", "e-2"});
  // Text that does not parse gives the RecoveryError "Invalid JSON.". Text that parses to
  // something other than an object throws MalformedData instead, as the next case shows.
  not_json.records[key] = "{";
  EXPECT_EQ(plan_refusal(not_json), "Invalid JSON.");

  Scenario not_object = with_pointers(2, {"e-1", "e-2"});
  not_object.records[key] = "[]";
  EXPECT_THROW(static_cast<void>(not_object.plan()), recover::MalformedData);

  // A pointer whose exchangeUuid is absent, a number or null is refused with the same sentence as
  // a duplicate.
  for (const char* pointer : {R"({"chatItemType":"exchange-pointer"})",
                              R"({"chatItemType":"exchange-pointer","exchangeUuid":5})",
                              R"({"chatItemType":"exchange-pointer","exchangeUuid":null})"}) {
    Scenario invalid = with_history(history_of(2, {0}));
    // The history keeps the first exchange, which holds the summary, and appends the bad pointer
    // as the second item.
    set_member(invalid.source, "chatHistory",
               Json(JsonArray{at(Json(invalid.source), "chatHistory").as_array()->front(),
                              parse(pointer)}));
    EXPECT_EQ(plan_refusal(invalid), "Duplicate or invalid history pointer.") << pointer;
  }
}

TEST(PlanReplacement, DelimitersAreNeitherExchangesNorCounted) {
  const Json checkpoint = parse(R"({"chatItemType":"agentic-checkpoint-delimiter","x":1})");
  const Json turn = parse(R"({"chatItemType":"agentic-turn-delimiter"})");
  const JsonArray plain = history_of(4, {2});
  // Checkpoint and turn delimiters surround and separate the four exchanges. The checkpoint's
  // extra member "x" does not matter.
  const JsonArray delimited = {checkpoint, plain[0], turn,     plain[1],  turn,
                               plain[2],   turn,     plain[3], checkpoint};
  const ReplacementPlan with = with_history(delimited).plan();
  const ReplacementPlan without = with_history(plain).plan();
  // Equal records, including boundary 2 and 4 original exchanges, show that indices and counts
  // skip delimiters.
  EXPECT_EQ(with.record, without.record);
  EXPECT_EQ(with.record.original_exchanges, 4u);
  EXPECT_EQ(with.record.summary_boundary_index, 2u);
  EXPECT_EQ(body_of(with.state_value), body_of(without.state_value));
}

TEST(PlanReplacement, HistoryItemKinds) {
  struct Case {
    const char* item;
    std::string_view outcome;
  };
  // An object whose chatItemType is anything other than exactly "exchange" (null, a number, or
  // another spelling) is refused as a non-exchange item. A non-object item gets a different
  // refusal. An object with no chatItemType is taken as an exchange.
  const std::vector<Case> cases = {
      {R"({"chatItemType":null})", "Unsupported non-exchange history item."},
      {R"({"chatItemType":"attachment"})", "Unsupported non-exchange history item."},
      {R"({"chatItemType":5})", "Unsupported non-exchange history item."},
      {R"({"chatItemType":"Exchange"})", "Unsupported non-exchange history item."},
      {"5", "Unsupported history item."},
      {"null", "Unsupported history item."},
      {R"("exchange")", "Unsupported history item."},
      {R"({"chatItemType":"exchange","request_message":"again"})", ACCEPTED},
      {R"({"request_message":"again"})", ACCEPTED},
  };
  for (const Case& c : cases) {
    JsonArray history = history_of(2, {0});
    // The summary is at index 0, so the appended item falls in the suffix and is checked there.
    history.push_back(parse(c.item));
    EXPECT_EQ(plan_refusal(with_history(history)), c.outcome) << c.item;
  }
}

TEST(PlanReplacement, BoundarySearchRefusals) {
  struct Case {
    const char* nodes;
    std::string_view outcome;
  };
  // Exchange 1's nodes are replaced while neither exchange holds a summary. A valid summary node
  // does not stop the other nodes from being checked, and type 3 alone leaves no usable summary.
  const std::vector<Case> cases = {
      {R"("x")", "Unsupported node array."},
      {R"([5])", "Unsupported request node."},
      {R"([{"type":10,"text_node":{"content":"S"}},5])", "Unsupported request node."},
      {R"([{"type":10,"text_node":{"content":"S"}},{"type":10},7])", "Unsupported request node."},
      {R"([{"type":10,"text_node":{"content":"  "}}])", "Saved summary is empty."},
      {R"([{"type":10,"history_summary_node":5}])", "Unsupported saved summary."},
      {R"([{"type":10,"history_summary_node":{"extra":1}}])", "Unsupported saved summary fields."},
      {R"([{"type":10,"history_summary_node":{"summary_text":"S","history_end":null}}])",
       "Unsupported summary tail."},
      {R"([{"type":3}])", "No usable saved compaction summary; no changes made."},
      {"[]", "No usable saved compaction summary; no changes made."},
  };
  for (const Case& c : cases) {
    JsonArray history = history_of(2, {});
    set_member(*history[1].as_object(), "request_nodes", parse(c.nodes));
    EXPECT_EQ(plan_refusal(with_history(history)), c.outcome) << c.nodes;
  }
  // The structured spelling conflicting with the short one.
  JsonArray history = history_of(2, {1});
  // The structured spelling holds a type-0 node that differs from the short spelling's summary
  // node, and this conflict is refused.
  set_member(*history[1].as_object(), "structured_request_nodes",
             parse(R"([{"type":0,"text_node":{"content":"other"}}])"));
  EXPECT_EQ(plan_refusal(with_history(history)),
            "Conflicting node representations; no changes made.");
}

TEST(PlanReplacement, TheSuffixIsRenderedInOrder) {
  JsonArray history = history_of(4, {1});
  // Exchanges 2 and 3 could each be refused. The hook refusal is reported, so rendering goes in
  // order and stops at the first failure.
  set_member(*history[2].as_object(), "hook_messages", Json(JsonArray{Json("x")}));
  set_member(*history[3].as_object(), "attachments", Json(true));
  EXPECT_EQ(plan_refusal(with_history(history)),
            "Hook context requires separate recovery; no changes made.");
  // An exchange before the boundary is never rendered.
  history = history_of(4, {1});
  // The hook is on exchange 0, before the boundary at 1, so it is never rendered and the plan is
  // accepted.
  set_member(*history[0].as_object(), "hook_messages", Json(JsonArray{Json("x")}));
  EXPECT_EQ(plan_refusal(with_history(history)), ACCEPTED);
}

TEST(PlanReplacement, BodySizeLimit) {
  // The body's fixed parts, measured on a plan whose response text is empty.
  JsonArray history = history_of(1, {0});
  set_member(*history[0].as_object(), "response_text", Json(""));
  // With an empty response, context_bytes is the size of everything except that response. Call it
  // F: a response of MAX_CONTEXT_BYTES - F bytes then lands exactly on the limit.
  const std::size_t fixed = with_history(history).plan().record.context_bytes;

  set_member(*history[0].as_object(), "response_text",
             Json(std::string(MAX_CONTEXT_BYTES - fixed, 'x')));
  // A body equal to the limit is accepted, and one byte more is refused.
  EXPECT_EQ(with_history(history).plan().record.context_bytes, MAX_CONTEXT_BYTES);
  set_member(*history[0].as_object(), "response_text",
             Json(std::string(MAX_CONTEXT_BYTES - fixed + 1, 'x')));
  EXPECT_EQ(plan_refusal(with_history(history)),
            "Recovered context exceeds the safe size limit; no changes made.");
}

TEST(PlanReplacement, ContextBytesCountUtf8) {
  JsonArray history = history_of(1, {0});
  set_member(*history[0].as_object(), "response_text", Json(""));
  const std::size_t fixed = with_history(history).plan().record.context_bytes;
  // U+00E9 is two bytes, U+2014 three and U+1F600 four.
  set_member(*history[0].as_object(), "response_text",
             Json("\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"));
  // The three characters add 2 + 3 + 4 = 9 bytes, so context_bytes counts UTF-8 bytes, not
  // characters.
  EXPECT_EQ(with_history(history).plan().record.context_bytes, fixed + 9);
}

TEST(PlanReplacement, StateSizeLimit) {
  // The envelope's other members count towards the modified value.
  Scenario scenario;
  // The size of a planned state value without padding. Padding must make up the rest of
  // MAX_RECOVERED_STATE_BYTES.
  const std::size_t base = scenario.plan().state_value.size();
  // Each member adds its name, quotes, colon and comma: "pad":"..." plus ",".
  const std::size_t overhead = std::string(R"(,"pad":"")").size();
  scenario.envelope_extra = {
      {"pad", Json(std::string(MAX_RECOVERED_STATE_BYTES - base - overhead, 'p'))}};
  const ReplacementPlan plan = scenario.plan();
  // A value of exactly the limit is accepted, and one byte more is refused below.
  EXPECT_EQ(plan.state_value.size(), MAX_RECOVERED_STATE_BYTES);
  scenario.envelope_extra = {
      {"pad", Json(std::string(MAX_RECOVERED_STATE_BYTES - base - overhead + 1, 'p'))}};
  EXPECT_EQ(plan_refusal(scenario), "Recovered native state exceeds size limit.");
}

}  // namespace
}  // namespace corvane::context_plan
