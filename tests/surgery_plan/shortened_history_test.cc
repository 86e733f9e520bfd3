/*
 * Tests how the shortened planner reads a conversation's history. stored_record fetches a record
 * by key, parses it and checks its numbers. history turns chatHistory into a list of exchanges: it
 * copies inline exchanges, drops delimiters, and replaces exchange pointers by the records under
 * "exchange:" + source + ":" + uuid. When the inline array is empty, it reads the chatHistoryJson
 * text of the "history:" + source record instead. Every visited node is charged to a Budget passed
 * in by the caller, and each refusal is checked by its message.
 */
#include "surgery_plan/shortened_history.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "support/refusal.h"
#include "surgery_plan/shortened_checks.h"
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
using testing::SOURCE;

const std::string EXCHANGE_PREFIX = "exchange:" + SOURCE + ":";
const std::string HISTORY_KEY = "history:" + SOURCE;

// The history of a conversation whose chatHistory is `items`.
JsonArray history_of(const Json& items, const Records& records = {}) {
  // A fresh Budget per call, so only this history counts toward the node limit.
  const Json conversation = Json(JsonObject{{"id", Json(SOURCE)}, {"chatHistory", items}});
  Budget budget;
  return history(*conversation.as_object(), SOURCE, records, budget);
}

std::string dumped(const JsonArray& items) { return recover::dump_json(Json(items)); }

// A stored exchange record for `uuid`.
std::string stored_exchange(std::string_view uuid, std::string_view members) {
  // The record names uuid and SOURCE as its conversation, and the given members follow after a
  // comma only when there are any.
  std::string text = R"({"uuid":")" + std::string(uuid) + R"(","conversationId":")" + SOURCE + "\"";
  if (!members.empty()) text += "," + std::string(members);
  return text + "}";
}

TEST(StoredRecord, ReadsParsesAndChecksTheValue) {
  const Records records = {{"k", R"({"a":[1,2.5]})"},
                           {"utf16", std::string("\xFF\xFE[\0]\0", 6)},
                           {"bad", "{"},
                           {"big", "[1e16]"}};
  // The parsed value dumps back unchanged, fraction included.
  EXPECT_EQ(recover::dump_json(stored_record(records, "k")), R"({"a":[1,2.5]})");
  // The six-byte value begins with a UTF-16 byte-order mark and is read as UTF-16 text, giving the
  // empty array.
  EXPECT_EQ(recover::dump_json(stored_record(records, "utf16")), "[]");
  EXPECT_EQ(refusal([&] { static_cast<void>(stored_record(records, "missing")); }),
            "Required history record is missing.");
  EXPECT_EQ(refusal([&] { static_cast<void>(stored_record(records, "bad")); }), "Invalid JSON.");
  // 1e16 parses but is refused as unsafe, unlike 2.5 above.
  EXPECT_EQ(refusal([&] { static_cast<void>(stored_record(records, "big")); }),
            "Unsafe JSON number.");
  // A key holding an unpaired surrogate has no UTF-8 bytes to look up.
  EXPECT_THROW(static_cast<void>(stored_record(records, "\xED\xA0\x80")), recover::MalformedData);
}

// Inline exchanges come through verbatim, member order and extra members such as questions
// included. Both delimiter kinds vanish along with their own uuid, status and timestamp members.
TEST(History, InlineExchangesAreCopiedAndDelimitersDropped) {
  const Json items = J(R"([
    {"chatItemType":"agentic-turn-delimiter","uuid":"u","status":"x","request_id":"d",
     "seen_state":1,"toTimestamp":2,"fromTimestamp":3},
    {"request_id":"r1","status":"success","chatItemType":"exchange","mentioned_items":[]},
    {"chatItemType":"agentic-checkpoint-delimiter"},
    {"request_id":"r2","status":"sent","questions":{"q":1}}
  ])");
  EXPECT_EQ(
      dumped(history_of(items)),
      R"([{"request_id":"r1","status":"success","chatItemType":"exchange","mentioned_items":[]},)"
      R"({"request_id":"r2","status":"sent","questions":{"q":1}}])");
}

// The stored fields are renamed to their inline names, chat_item_type to chatItemType and
// response_nodes to structured_output_nodes. The stored request_message replaces the pointer's,
// and the record's uuid and conversationId are dropped.
TEST(History, AnExchangePointerIsReplacedByItsStoredRecord) {
  const Records records = {
      {EXCHANGE_PREFIX + "e1",
       stored_exchange("e1", R"("status":"success","request_id":"r1","response_nodes":[],)"
                             R"("chat_item_type":"exchange","request_message":"hi")")}};
  const Json items = J(R"([{"chatItemType":"exchange-pointer","exchangeUuid":"e1",
                            "status":"sent","timestamp":"2024","seen_state":"seen",
                            "request_message":"pointer text"}])");
  // Members in the renaming's order; the pointer's own status and timestamp are gone.
  EXPECT_EQ(dumped(history_of(items, records)),
            R"([{"request_message":"hi","request_id":"r1","structured_output_nodes":[],)"
            R"("chatItemType":"exchange","status":"success"}])");
}

// chatHistoryJson holds JSON text inside a string that is parsed a second time. With no history
// record, an empty inline history is refused.
TEST(History, AnEmptyInlineHistoryIsReadFromTheHistoryRecord) {
  const Records records = {
      {HISTORY_KEY, R"({"chatHistoryJson":"[{\"request_id\":\"r9\",\"status\":\"failed\"}]"})"}};
  EXPECT_EQ(dumped(history_of(J("[]"), records)), R"([{"request_id":"r9","status":"failed"}])");
  EXPECT_EQ(refusal([] { static_cast<void>(history_of(J("[]"))); }),
            "Required history record is missing.");
}

TEST(History, TheEnhancedHistoryIsCheckedOnTheSharedBudget) {
  const Records records = {
      {HISTORY_KEY, R"({"chatHistoryJson":"[{\"request_id\":\"r9\",\"status\":\"failed\"}]"})"}};
  const Json conversation = Json(JsonObject{{"chatHistory", J("[]")}});
  Budget budget;
  static_cast<void>(history(*conversation.as_object(), SOURCE, records, budget));
  // The array, the item, and two members of two visits each.
  EXPECT_EQ(budget.nodes(), 6U);

  // With MAX_NODES - 3 visits already spent, the six visits this history needs overrun the limit,
  // so the budget carried in from earlier work is what refuses.
  Budget spent;
  for (std::size_t i = 0; i < MAX_NODES - 3; ++i) spent.visit(0);
  EXPECT_EQ(refusal([&] {
              static_cast<void>(history(*conversation.as_object(), SOURCE, records, spent));
            }),
            "Selected data exceeds node limit.");
}

// Dependencies are reported before unknown metadata. A pointer id is refused when missing or
// containing a colon, and a 257-character request id is refused as too long. Request ids must be
// unique across pointers and inline items alike. A stored record must be an object naming the same
// uuid and SOURCE. A nonempty mentioned_items list is refused, while an empty object passes.
TEST(History, Refusals) {
  struct Case {
    std::string_view name;
    std::string items;  // the chatHistory, as JSON text
    Records records;
    std::string_view message;
  };
  // One pointer to e1, resolved against the records of each case.
  const std::string pointer = R"([{"chatItemType":"exchange-pointer","exchangeUuid":"e1"}])";
  // A stored e1 with request id r1, which clashes with the inline r1 in the shared-id case.
  const Records stored = {{EXCHANGE_PREFIX + "e1", stored_exchange("e1", R"("request_id":"r1",)"
                                                                         R"("status":"success")")}};
  const std::vector<Case> cases = {
      {"no history array", "{}", {}, "Missing native chat history."},
      {"envelope not an object", "[]", {{HISTORY_KEY, "[]"}}, "Invalid enhanced history envelope."},
      {"envelope without text",
       "[]",
       {{HISTORY_KEY, R"({"chatHistoryJson":[]})"}},
       "Invalid enhanced history envelope."},
      {"enhanced text not JSON",
       "[]",
       {{HISTORY_KEY, R"({"chatHistoryJson":"["})"}},
       "Invalid JSON."},
      {"enhanced not an array",
       "[]",
       {{HISTORY_KEY, R"({"chatHistoryJson":"{}"})"}},
       "Invalid enhanced history array."},
      {"enhanced empty",
       "[]",
       {{HISTORY_KEY, R"({"chatHistoryJson":"[]"})"}},
       "No exchanges are available for replacement."},
      {"item not an object", R"([1])", {}, "Invalid history item."},
      {"delimiter metadata",
       R"([{"chatItemType":"agentic-turn-delimiter","note":1}])",
       {},
       "Unsupported delimiter metadata."},
      {"only delimiters",
       R"([{"chatItemType":"agentic-turn-delimiter"}])",
       {},
       "No exchanges are available for replacement."},
      {"dependency before metadata",
       R"([{"request_id":"r1","status":"success","checkpointRef":"c"}])",
       {},
       "Checkpoint dependencies are unsupported."},
      {"pointer metadata",
       R"([{"chatItemType":"exchange-pointer","exchangeUuid":"e1","response_text":"x"}])",
       {},
       "Unsupported exchange pointer metadata."},
      {"pointer id",
       R"([{"chatItemType":"exchange-pointer","exchangeUuid":"a:b"}])",
       {},
       "Invalid exchange identifier."},
      {"pointer without id",
       R"([{"chatItemType":"exchange-pointer"}])",
       {},
       "Invalid exchange identifier."},
      {"pointer twice",
       R"([{"chatItemType":"exchange-pointer","exchangeUuid":"e1"},
           {"chatItemType":"exchange-pointer","exchangeUuid":"e1"}])",
       stored, "Duplicate exchange pointer."},
      {"pointer record missing", pointer, {}, "Required history record is missing."},
      {"pointer record not an object",
       pointer,
       {{EXCHANGE_PREFIX + "e1", "[]"}},
       "Exchange record identity mismatch."},
      {"pointer record uuid",
       pointer,
       {{EXCHANGE_PREFIX + "e1", stored_exchange("e2", "")}},
       "Exchange record identity mismatch."},
      {"pointer record conversation",
       pointer,
       {{EXCHANGE_PREFIX + "e1", R"({"uuid":"e1","conversationId":"other"})"}},
       "Exchange record identity mismatch."},
      {"pointer record dependency",
       pointer,
       {{EXCHANGE_PREFIX + "e1", stored_exchange("e1", R"("hookState":{"a":1})")}},
       "Hook dependencies are unsupported."},
      {"pointer record metadata",
       pointer,
       {{EXCHANGE_PREFIX + "e1", stored_exchange("e1", R"("structured_request_nodes":[])")}},
       "Unsupported stored exchange metadata."},
      {"pointer record kind",
       pointer,
       {{EXCHANGE_PREFIX + "e1",
         stored_exchange("e1", R"("chat_item_type":"summary","request_id":"r","status":"sent")")}},
       "Summary, checkpoint, and non-exchange history items are unsupported."},
      {"inline metadata",
       R"([{"request_id":"r1","status":"success","uuid":"u"}])",
       {},
       "Unsupported inline exchange metadata."},
      {"inline kind",
       R"([{"request_id":"r1","status":"success","chatItemType":"summary"}])",
       {},
       "Summary, checkpoint, and non-exchange history items are unsupported."},
      {"request id missing", R"([{"status":"success"}])", {}, "Invalid exchange identifier."},
      {"request id long",
       R"([{"request_id":")" + std::string(257, 'r') + R"(","status":"success"}])",
       {},
       "Invalid exchange identifier."},
      {"request id twice",
       R"([{"request_id":"r1","status":"success"},{"request_id":"r1","status":"sent"}])",
       {},
       "Duplicate exchange request identifier."},
      {"pointer and inline share a request id",
       R"([{"chatItemType":"exchange-pointer","exchangeUuid":"e1"},
           {"request_id":"r1","status":"sent"}])",
       stored, "Duplicate exchange request identifier."},
      {"status missing", R"([{"request_id":"r1"}])", {}, "Missing or unsupported exchange status."},
      {"status unknown",
       R"([{"request_id":"r1","status":"done"}])",
       {},
       "Missing or unsupported exchange status."},
      {"mentioned items",
       R"([{"request_id":"r1","status":"success","mentioned_items":[{"id":1}]}])",
       {},
       "Mentioned assets are unsupported."},
      {"mentioned items empty",
       R"([{"request_id":"r1","status":"success","mentioned_items":{}}])",
       {},
       ACCEPTED},
  };
  // Each case parses its items text and reads only its own records.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(history_of(J(c.items), c.records)); }),
              c.message);
  }
}

// INLINE_FIELDS must list, in order, the item name of each QJ_FIELDS entry, so the
// stored-to-inline renaming and the accepted inline members stay aligned.
TEST(History, InlineFieldsAreTheRenamedStoredFields) {
  ASSERT_EQ(INLINE_FIELDS.size(), QJ_FIELDS.size());
  for (std::size_t i = 0; i < QJ_FIELDS.size(); ++i) EXPECT_EQ(INLINE_FIELDS[i], QJ_FIELDS[i].item);
  JsonObject every;
  // An item with every inline field set to null, except the three set below, is accepted. draft is
  // an accepted status.
  for (const std::string_view name : INLINE_FIELDS) every.push_back({std::string(name), Json()});
  set_member(every, "request_id", Json("r1"));
  set_member(every, "status", Json("draft"));
  set_member(every, "chatItemType", Json("exchange"));
  EXPECT_EQ(history_of(Json(JsonArray{Json(every)})).size(), 1U);
  // A present chatItemType must say "exchange", even when it is null.
  set_member(every, "chatItemType", Json());
  EXPECT_EQ(refusal([&] { static_cast<void>(history_of(Json(JsonArray{Json(every)}))); }),
            "Summary, checkpoint, and non-exchange history items are unsupported.");
}

}  // namespace
}  // namespace corvane::surgery_plan
