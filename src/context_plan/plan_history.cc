/*
 * Turns a conversation's history into its ordered list of saved exchanges. saved_exchanges takes
 * the inline array as it is. If that array is empty, it loads the array from the KV record
 * "history:<id>" through stored_history. Each item then goes to one ItemResolver, which drops
 * delimiters, keeps inline exchanges as they are and replaces each pointer with its "exchange:"
 * record. The resolver's set of seen pointer UUIDs lasts for the whole call, so a UUID repeated
 * anywhere in the history is refused. history_reads_store tells, without reading the store,
 * whether that path would touch the records.
 */
#include "context_plan/plan_history.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "kv_readonly/coding.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;
using recover::require;

namespace {

// The chatItemType values the resolver tells apart; a present chatItemType that is none of these
// refuses the item.
constexpr std::string_view EXCHANGE = "exchange";
constexpr std::string_view POINTER = "exchange-pointer";
constexpr std::string_view CHECKPOINT_DELIMITER = "agentic-checkpoint-delimiter";
constexpr std::string_view TURN_DELIMITER = "agentic-turn-delimiter";

// A KV record's value parsed as JSON bytes; it must be an object.
Json parse_record(const std::string& bytes, const char* what) {
  // Errors raised by load_json_bytes itself pass on. Any parsed value that is not an object, an
  // array or a text included, throws MalformedData carrying `what`.
  Json parsed = recover::load_json_bytes(kv_readonly::as_bytes(bytes));
  if (parsed.as_object() == nullptr) throw recover::MalformedData(what);
  return parsed;
}

// True when `member` is present and equal to the text `expected`.
bool names(const Json* member, std::string_view expected) {
  // A missing member and a non-text member both give false, so a numeric or null identity never
  // matches.
  const std::string* text = member == nullptr ? nullptr : member->as_text();
  return text != nullptr && *text == expected;
}

// The history array held in the KV store.
Json stored_history(std::string_view source_id, const kv_readonly::ConversationRecords& records) {
  // The key is "history:" followed by the id as given; for id "abc" the record looked up is
  // "history:abc".
  const auto found = records.find("history:" + std::string(source_id));
  require(found != records.end(), "Saved conversation history is missing.");
  const Json record = parse_record(found->second, "history record is not an object");
  // The record's own conversationId must equal source_id, so a record stored under another
  // conversation's key is refused rather than read.
  require(names(record.find("conversationId"), source_id), "Saved history identity mismatch.");
  const Json* history_text = record.find("chatHistoryJson");
  if (history_text == nullptr) throw recover::MalformedData("history record has no history");
  // load_json reads text only; any other value is no JSON text.
  require(history_text->as_text() != nullptr, "Invalid JSON.");
  // The stored history is JSON text nested inside the record, so it is parsed a second time. The
  // result may be any JSON value; saved_exchanges checks that it is an array.
  return recover::load_json(*history_text->as_text());
}

// Resolves history items into exchanges, remembering the pointers seen so far.
class ItemResolver {
 public:
  // Keeps a view of source_id and a reference to records, so both must outlive the resolver.
  ItemResolver(std::string_view source_id, const kv_readonly::ConversationRecords& records)
      : source_id_(source_id), records_(records) {}

  // Appends the exchange that `item` stands for, if any, to `exchanges`.
  void resolve(Json&& item, std::vector<Json>& exchanges) {
    require(item.as_object() != nullptr, "Unsupported history item.");
    const Json* kind = item.find("chatItemType");
    // Delimiters only mark boundaries and add nothing to the list.
    if (names(kind, CHECKPOINT_DELIMITER) || names(kind, TURN_DELIMITER)) return;
    if (names(kind, POINTER)) {
      exchanges.push_back(pointed_exchange(item));
      return;
    }
    // Checked after the pointer case, so an item with no chatItemType counts as an inline
    // exchange.
    require(kind == nullptr || names(kind, EXCHANGE), "Unsupported non-exchange history item.");
    // The item is moved into the list, leaving the history array's element moved-from.
    exchanges.push_back(std::move(item));
  }

 private:
  Json pointed_exchange(const Json& pointer) {
    const Json* uuid_member = pointer.find("exchangeUuid");
    const std::string* uuid = uuid_member == nullptr ? nullptr : uuid_member->as_text();
    // The UUID is recorded before its record is looked up. A second pointer to the same UUID is
    // therefore refused even when the first one resolved, across every item passed to this
    // resolver.
    require(uuid != nullptr && !seen_.contains(*uuid), "Duplicate or invalid history pointer.");
    seen_.insert(*uuid);
    // Keys are the UTF-8 bytes of their text; a surrogate has none.
    if (!recover::is_strict_utf8(*uuid)) throw recover::MalformedData("pointer has no UTF-8 form");
    // For source "c1" and UUID "u9" the key is "exchange:c1:u9".
    const auto found = records_.find("exchange:" + std::string(source_id_) + ":" + *uuid);
    require(found != records_.end(), "A saved exchange is missing.");
    Json exchange = parse_record(found->second, "exchange record is not an object");
    // Both uuid and conversationId must match, so an exchange record belonging to another
    // conversation or pointer is refused.
    require(
        names(exchange.find("uuid"), *uuid) && names(exchange.find("conversationId"), source_id_),
        "Saved exchange identity mismatch.");
    return exchange;
  }

  std::string_view source_id_;
  const kv_readonly::ConversationRecords& records_;
  // UUIDs of every pointer resolved so far by this resolver.
  std::set<std::string, std::less<>> seen_;
};

}  // namespace

std::vector<Json> saved_exchanges(Json inline_history, std::string_view source_id,
                                  const kv_readonly::ConversationRecords& records) {
  Json history = std::move(inline_history);
  // Only an empty array switches to the store; a non-empty array, null or any other value is used
  // as passed.
  if (const recover::JsonArray* items = history.as_array(); items != nullptr && items->empty()) {
    history = stored_history(source_id, records);
  }
  recover::JsonArray* items = history.as_array();
  // Null (an absent chatHistory) and any non-array, whether inline or stored, are refused here.
  require(items != nullptr, "Unsupported history format.");

  std::vector<Json> exchanges;
  // One slot per item; delimiters can only make the final count smaller.
  exchanges.reserve(items->size());
  ItemResolver resolver(source_id, records);
  // Items are moved out in order, so the result keeps the history's order and the local array is
  // left drained.
  for (Json& item : *items) resolver.resolve(std::move(item), exchanges);
  return exchanges;
}

bool history_reads_store(const Json& inline_history) {
  const recover::JsonArray* items = inline_history.as_array();
  if (items == nullptr) return false;
  // An empty array means the whole history is held in the store.
  if (items->empty()) return true;
  return std::any_of(items->begin(), items->end(), [](const Json& item) {
    // Non-object items are passed over here; only an object whose chatItemType is the pointer kind
    // counts.
    return item.as_object() != nullptr && names(item.find("chatItemType"), POINTER);
  });
}

}  // namespace corvane::context_plan
