// The exchanges of the conversation that a shortened replacement keeps from.
//
// A conversation's chatHistory holds its history items inline, or is empty while
// the KV record "history:" ID holds them as JSON text (the enhanced history). An
// item is one of:
//   a delimiter        chatItemType "agentic-checkpoint-delimiter" or
//                      "agentic-turn-delimiter": dropped;
//   an exchange pointer chatItemType "exchange-pointer": replaced by the stored
//                      record "exchange:" ID ":" exchangeUuid, its members renamed
//                      by QJ_FIELDS;
//   an inline exchange  any other object, with INLINE_FIELDS members only.
// Every exchange delivered has a unique request_id identifier, a known status,
// no mentioned items and chatItemType "exchange" or none.
//
// Every refusal is a recover::RecoveryError with a fixed sentence; a key that has no
// UTF-8 form fails with recover::MalformedData.
#pragma once

#include <array>
#include <string_view>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "surgery_plan/codec_budget.h"

namespace corvane::surgery_plan {

// One member of a stored exchange record and the history item member it becomes.
struct FieldRename {
  std::string_view stored;
  std::string_view item;
};

// The renaming of a stored exchange record into an inline history item, in the
// order in which the item receives its members.
inline constexpr std::array<FieldRename, 14> QJ_FIELDS = {{
    {"request_message", "request_message"},
    {"response_text", "response_text"},
    {"request_id", "request_id"},
    {"request_nodes", "structured_request_nodes"},
    {"response_nodes", "structured_output_nodes"},
    {"rich_text_json_repr", "rich_text_json_repr"},
    {"mentioned_items", "mentioned_items"},
    {"model_id", "model_id"},
    {"chat_item_type", "chatItemType"},
    {"timestamp", "timestamp"},
    {"status", "status"},
    {"hidden", "hidden"},
    {"seen_state", "seen_state"},
    {"questions", "questions"},
}};

// The only members an inline history item may carry: the item names of QJ_FIELDS.
inline constexpr std::array<std::string_view, 14> INLINE_FIELDS = {"request_message",
                                                                   "response_text",
                                                                   "request_id",
                                                                   "structured_request_nodes",
                                                                   "structured_output_nodes",
                                                                   "rich_text_json_repr",
                                                                   "mentioned_items",
                                                                   "model_id",
                                                                   "chatItemType",
                                                                   "timestamp",
                                                                   "status",
                                                                   "hidden",
                                                                   "seen_state",
                                                                   "questions"};

// The statuses an exchange may have.
inline constexpr std::array<std::string_view, 5> EXCHANGE_STATUSES = {"sent", "draft", "failed",
                                                                      "success", "cancelled"};

// The stored record under the UTF-8 bytes of `key`, parsed (its bytes may be UTF-8,
// UTF-16 or UTF-32, as load_json_bytes detects) and checked with check_json on a
// budget of its own. Refuses an absent key with "Required history record is
// missing.", then with the sentences of load_json_bytes and check_json.
[[nodiscard]] recover::Json stored_record(const kv_readonly::ConversationRecords& records,
                                          std::string_view key);

// The exchanges of `conversation` (the materialised source conversation, whose id
// is `source_id`) in history order, each a deep copy. `budget` is the planner's
// shared budget; the enhanced history is checked on it. Refusals, in the order the
// steps meet them:
//   chatHistory not an array                      "Missing native chat history."
//   empty chatHistory: stored_record("history:" ID), then
//     not an object with chatHistoryJson text      "Invalid enhanced history envelope."
//     the text: load_json, check_json on `budget`, then
//     not an array                                 "Invalid enhanced history array."
//   per item:
//     not an object                                "Invalid history item."
//     a delimiter with other members than uuid, status, request_id, seen_state,
//       toTimestamp, chatItemType, fromTimestamp   "Unsupported delimiter metadata."
//     check_dependencies
//     a pointer with other members than status, timestamp, seen_state,
//       chatItemType, exchangeUuid, request_message "Unsupported exchange pointer
//                                                  metadata."
//       exchangeUuid not an identifier             "Invalid exchange identifier."
//       exchangeUuid met before                    "Duplicate exchange pointer."
//       stored_record("exchange:" ID ":" exchangeUuid) not an object whose uuid is
//       exchangeUuid and conversationId is ID      "Exchange record identity mismatch."
//       check_dependencies over the record
//       other members than QJ_FIELDS, uuid and conversationId
//                                                  "Unsupported stored exchange metadata."
//     an inline item with other members than INLINE_FIELDS
//                                                  "Unsupported inline exchange metadata."
//     chatItemType present and not "exchange"      "Summary, checkpoint, and non-exchange
//                                                  history items are unsupported."
//     request_id not an identifier                 "Invalid exchange identifier."
//     request_id met before                        "Duplicate exchange request identifier."
//     status not one of EXCHANGE_STATUSES          "Missing or unsupported exchange status."
//     mentioned_items nonempty()                   "Mentioned assets are unsupported."
//   no exchange at all                             "No exchanges are available for
//                                                  replacement."
[[nodiscard]] recover::JsonArray history(const recover::JsonObject& conversation,
                                         std::string_view source_id,
                                         const kv_readonly::ConversationRecords& records,
                                         Budget& budget);

}  // namespace corvane::surgery_plan
