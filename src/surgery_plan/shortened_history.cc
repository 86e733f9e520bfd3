/*
 * Collects a conversation's exchanges, in history order, from its inline chatHistory or, when that
 * array is empty, from the enhanced history record, and makes each history item an inline exchange
 * object. history walks the items in order. Delimiters are checked for their members and dropped.
 * Exchange pointers are replaced, through resolve_pointer, by their stored exchange record with
 * its members renamed by QJ_FIELDS. Any other object is kept as it is. Two sets live for the whole
 * loop, one of pointer uuids and one of request ids, and refuse a repeat of either. stored_record
 * parses and checks each KV record on its own budget, while the enhanced history text is checked
 * on the caller's shared budget.
 */
#include "surgery_plan/shortened_history.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "recover/base/errors.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/shortened_checks.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonObject;
using recover::require;

// An item whose chatItemType is one of these is only checked against DELIMITER_FIELDS and never
// becomes an exchange.
constexpr std::array<std::string_view, 2> DELIMITER_TYPES = {"agentic-checkpoint-delimiter",
                                                             "agentic-turn-delimiter"};
constexpr std::array<std::string_view, 7> DELIMITER_FIELDS = {
    "uuid", "status", "request_id", "seen_state", "toTimestamp", "chatItemType", "fromTimestamp"};
// Only this exact chatItemType text sends an item through resolve_pointer; any other value,
// including non-text, takes the inline path.
constexpr std::string_view POINTER_TYPE = "exchange-pointer";
constexpr std::array<std::string_view, 6> POINTER_FIELDS = {
    "status", "timestamp", "seen_state", "chatItemType", "exchangeUuid", "request_message"};

// The members a stored exchange record may carry.
constexpr std::array<std::string_view, 16> STORED_FIELDS = {
    "request_message", "response_text",  "request_id",
    "request_nodes",   "response_nodes", "rich_text_json_repr",
    "mentioned_items", "model_id",       "chat_item_type",
    "timestamp",       "status",         "hidden",
    "seen_state",      "questions",      "uuid",
    "conversationId"};

// A default-constructed Json with static storage, so member_or_null can return a reference to it
// that outlives the call.
const Json NULL_VALUE;

// Gives identifier() a value even for an absent member, so absence is refused by identifier's own
// check instead of through a null pointer.
[[nodiscard]] const Json& member_or_null(const JsonObject& object, std::string_view name) {
  const Json* value = member(object, name);
  return value == nullptr ? NULL_VALUE : *value;
}

// An absent or non-text value is in no list. For example, a numeric chatItemType is neither a
// delimiter nor a pointer.
[[nodiscard]] bool text_in(const Json* value, std::span<const std::string_view> texts) {
  if (value == nullptr || value->as_text() == nullptr) return false;
  return std::find(texts.begin(), texts.end(), *value->as_text()) != texts.end();
}

[[nodiscard]] bool text_equals(const Json* value, std::string_view text) {
  return value != nullptr && value->as_text() != nullptr && *value->as_text() == text;
}

// The items of the history: the inline chatHistory, or the enhanced history when
// that is empty.
[[nodiscard]] JsonArray history_items(const JsonObject& conversation, std::string_view source_id,
                                      const kv_readonly::ConversationRecords& records,
                                      Budget& budget) {
  const Json* inline_history = member(conversation, "chatHistory");
  require(inline_history != nullptr && inline_history->as_array() != nullptr,
          "Missing native chat history.");
  // The nonempty inline array is returned as a copy, so the caller may move its items without
  // touching `conversation`. The enhanced record is read only when chatHistory exists and is
  // empty.
  if (!inline_history->as_array()->empty()) return *inline_history->as_array();

  const Json envelope = stored_record(records, "history:" + std::string(source_id));
  const Json* text = envelope.find("chatHistoryJson");
  require(text != nullptr && text->as_text() != nullptr, "Invalid enhanced history envelope.");
  Json items = recover::load_json(*text->as_text());
  // check_json runs on the shared budget before the array test, so an oversized non-array text
  // fails on the budget first.
  check_json(items, budget);
  require(items.as_array() != nullptr, "Invalid enhanced history array.");
  // Moves out of the local parse result rather than copying it.
  return std::move(*items.as_array());
}

// The stored exchange that a pointer names, renamed into an inline item.
[[nodiscard]] JsonObject resolve_pointer(const JsonObject& pointer, std::string_view source_id,
                                         const kv_readonly::ConversationRecords& records,
                                         std::set<std::string>& pointers) {
  // The pointer's own members are checked before its identifier is read or any record is looked
  // up.
  require(only_members(pointer, POINTER_FIELDS), "Unsupported exchange pointer metadata.");
  const std::string& exchange_uuid = identifier(member_or_null(pointer, "exchangeUuid"));
  // insert().second is false when the uuid was already seen, so two pointers naming one exchange
  // are refused.
  require(pointers.insert(exchange_uuid).second, "Duplicate exchange pointer.");

  const Json stored = stored_record(
      records, "exchange:" + std::string(source_id) + ":" + std::string(exchange_uuid));
  const JsonObject* fields = stored.as_object();
  // A record stored under the expected key must also name that exchange and this conversation in
  // its own uuid and conversationId.
  require(fields != nullptr && text_equals(member(*fields, "uuid"), exchange_uuid) &&
              text_equals(member(*fields, "conversationId"), source_id),
          "Exchange record identity mismatch.");
  check_dependencies(*fields);
  // Dependencies are checked before the member list, so a record failing both gets
  // check_dependencies' sentence.
  require(only_members(*fields, STORED_FIELDS), "Unsupported stored exchange metadata.");

  JsonObject item;
  // Members are added in QJ_FIELDS order, not the stored record's order. uuid and conversationId
  // pass STORED_FIELDS but are not in QJ_FIELDS, so they are dropped. For example,
  // {"uuid":u,"request_nodes":[…]} becomes {"structured_request_nodes":[…]}.
  for (const FieldRename& rename : QJ_FIELDS) {
    if (const Json* value = member(*fields, rename.stored)) {
      item.push_back(recover::JsonMember{std::string(rename.item), *value});
    }
  }
  return item;
}

}  // namespace

Json stored_record(const kv_readonly::ConversationRecords& records, std::string_view key) {
  // This failure throws MalformedData directly, not the RecoveryError that require raises.
  if (!recover::is_strict_utf8(key)) throw recover::MalformedData("record key has no UTF-8 form");
  const auto found = records.find(std::string(key));
  require(found != records.end(), "Required history record is missing.");
  const std::string& bytes = found->second;
  // The string's bytes are viewed as unsigned bytes for load_json_bytes without copying them.
  Json value = recover::load_json_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  check_json(value);
  return value;
}

JsonArray history(const JsonObject& conversation, std::string_view source_id,
                  const kv_readonly::ConversationRecords& records, Budget& budget) {
  // `items` is owned here, a copy or a fresh parse, so moving from its objects below leaves
  // `conversation` unchanged.
  JsonArray items = history_items(conversation, source_id, records, budget);
  JsonArray exchanges;
  // Pointer uuids already resolved, for the duplicate-pointer refusal.
  std::set<std::string> pointers;
  // Request ids of every exchange delivered so far, whether it came from a pointer or from an
  // inline item.
  std::set<std::string> request_ids;
  for (Json& item : items) {
    JsonObject* fields = item.as_object();
    require(fields != nullptr, "Invalid history item.");
    const Json* type = member(*fields, "chatItemType");
    if (text_in(type, DELIMITER_TYPES)) {
      require(only_members(*fields, DELIMITER_FIELDS), "Unsupported delimiter metadata.");
      continue;
    }
    // Runs on pointers and inline items alike. For a pointer, resolve_pointer checks the stored
    // record's dependencies as well.
    check_dependencies(*fields);
    JsonObject exchange;
    if (text_equals(type, POINTER_TYPE)) {
      exchange = resolve_pointer(*fields, source_id, records, pointers);
    } else {
      require(only_members(*fields, INLINE_FIELDS), "Unsupported inline exchange metadata.");
      exchange = std::move(*fields);
    }

    // For a pointer this reads the stored record's chat_item_type, renamed, since the pointer's
    // own "exchange-pointer" type is not carried over.
    const Json* kind = member(exchange, "chatItemType");
    require(kind == nullptr || text_equals(kind, "exchange"),
            "Summary, checkpoint, and non-exchange history items are unsupported.");
    const std::string& request_id = identifier(member_or_null(exchange, "request_id"));
    require(request_ids.insert(request_id).second, "Duplicate exchange request identifier.");
    require(text_in(member(exchange, "status"), EXCHANGE_STATUSES),
            "Missing or unsupported exchange status.");
    const Json* mentioned = member(exchange, "mentioned_items");
    // A present mentioned_items passes only when nonempty() is false for it.
    require(mentioned == nullptr || !nonempty(*mentioned), "Mentioned assets are unsupported.");
    exchanges.emplace_back(std::move(exchange));
  }
  // A history of nothing but delimiters also ends here.
  require(!exchanges.empty(), "No exchanges are available for replacement.");
  return exchanges;
}

}  // namespace corvane::surgery_plan
