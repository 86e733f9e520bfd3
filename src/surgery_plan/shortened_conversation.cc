/*
 * Checks the source conversation object, merges its tool states from the inline map and the stored
 * records, and assembles the replacement object. check_source_conversation runs the dependency
 * scan before the metadata test, so a nonempty hooks or queue member refuses with its own sentence
 * even though those names are known fields. gather_tool_states returns the states with their
 * stored keys. build_replacement places the exchanges and states it is given as they are, and maps
 * only request ids itself, through IdentityMaps.
 */
#include "surgery_plan/shortened_conversation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "recover/base/errors.h"
#include "surgery_plan/shortened_checks.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonMember;
using recover::JsonObject;
using recover::require;

// Listing a name here only lets it past the metadata test; check_dependencies still refuses hooks,
// queue, ancestry, subagents, checkpoint and requestQueue when they hold anything. Draft, tasks,
// rootTaskUuid, draftExchange and selectedModelId are accepted but not carried into the
// replacement.
constexpr std::array<std::string_view, 22> CONVERSATION_FIELDS = {"id",
                                                                  "name",
                                                                  "draft",
                                                                  "hooks",
                                                                  "queue",
                                                                  "tasks",
                                                                  "ancestry",
                                                                  "isPinned",
                                                                  "extraData",
                                                                  "subagents",
                                                                  "checkpoint",
                                                                  "requestIds",
                                                                  "chatHistory",
                                                                  "isShareable",
                                                                  "createdAtIso",
                                                                  "requestQueue",
                                                                  "rootTaskUuid",
                                                                  "draftExchange",
                                                                  "toolUseStates",
                                                                  "feedbackStates",
                                                                  "selectedModelId",
                                                                  "lastInteractedAtIso"};
constexpr std::array<std::string_view, 2> EXTRA_DATA_FIELDS = {"isAgentConversation",
                                                               "baselineTimestamp"};
constexpr std::array<std::string_view, 2> TIMESTAMP_FIELDS = {"createdAtIso",
                                                              "lastInteractedAtIso"};

// Every member outside `known` holds nothing.
[[nodiscard]] bool only_empty_beyond(const JsonObject& object,
                                     std::span<const std::string_view> known) {
  // Unknown members are tolerated when empty, so {"foo": []} passes and {"foo": 1} does not;
  // because nonempty() is used, a member holding 0 still counts as content.
  for (const JsonMember& field : object) {
    const bool is_known = std::find(known.begin(), known.end(), field.name) != known.end();
    if (!is_known && nonempty(field.value)) return false;
  }
  return true;
}

// Tool states by key, a later state of a known key taking the earlier one's place.
class StateMap {
 public:
  // A repeated key overwrites the value at its first position, so the object keeps first-seen
  // order and never holds a key twice; put a, put b, put a gives a (second value), then b.
  void put(std::string key, Json state) {
    const auto found = positions_.find(key);
    if (found != positions_.end()) {
      states_[found->second].value = std::move(state);
      return;
    }
    positions_.emplace(key, states_.size());
    states_.push_back(JsonMember{std::move(key), std::move(state)});
  }
  // Moves the states out while positions_ still indexes them, so no put may follow take.
  [[nodiscard]] JsonObject take() { return std::move(states_); }

 private:
  JsonObject states_;
  std::map<std::string, std::size_t, std::less<>> positions_;
};

}  // namespace

void check_source_conversation(const JsonObject& conversation) {
  check_dependencies(conversation);
  require(only_empty_beyond(conversation, CONVERSATION_FIELDS),
          "Unsupported conversation metadata.");
  const Json* extra = member(conversation, "extraData");
  if (extra == nullptr) return;
  require(extra->as_object() != nullptr, "Invalid conversation extra data.");
  check_dependencies(*extra->as_object());
  require(only_empty_beyond(*extra->as_object(), EXTRA_DATA_FIELDS),
          "Unsupported conversation extra data.");
}

JsonObject gather_tool_states(const JsonObject& conversation,
                              const kv_readonly::ConversationRecords& records,
                              std::string_view source_id) {
  StateMap states;
  if (const Json* inline_states = member(conversation, "toolUseStates")) {
    if (const JsonObject* object = inline_states->as_object()) {
      for (const JsonMember& state : *object) states.put(state.name, state.value);
    } else if (const JsonArray* pairs = inline_states->as_array()) {
      for (const Json& pair : *pairs) {
        const JsonArray* items = pair.as_array();
        // Each pair must be a two-element array whose first item is text, such as ["t1", {...}]; a
        // non-array pair, a third item or a numeric key throws.
        if (items == nullptr || items->size() != 2 || (*items)[0].as_text() == nullptr) {
          throw recover::MalformedData("tool state pair");
        }
        states.put(*(*items)[0].as_text(), (*items)[1]);
      }
    } else {
      throw recover::MalformedData("tool state map");
    }
  }

  const std::string prefix = "tooluse:" + std::string(source_id) + ":";
  // lower_bound finds the first key at or after the prefix, and the loop stops at the first key
  // that does not start with it, so only this source's tool records are read.
  for (auto record = records.lower_bound(prefix);
       record != records.end() && record->first.starts_with(prefix); ++record) {
    // The rest of the key becomes the state key, so a record for "t1" replaces an inline state
    // "t1" in its place and stored records win over toolUseStates.
    std::string key = record->first.substr(prefix.size());
    if (!recover::is_strict_utf8(key)) throw recover::MalformedData("tool state key");
    const std::string& bytes = record->second;
    states.put(std::move(key),
               recover::load_json_bytes(
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  return states.take();
}

Json build_replacement(const JsonObject& source, JsonArray exchanges, JsonObject states,
                       std::span<const std::string> old_request_ids, const IdentityMaps& maps) {
  const Json* feedback = member(source, "feedbackStates");
  // feedbackStates and name are checked before request ids are mapped and isPinned after, so when
  // several members are bad the earlier check's sentence wins.
  require(feedback == nullptr || feedback->as_object() != nullptr, "Invalid feedback state map.");
  const Json* name = member(source, "name");
  require(name == nullptr || name->as_text() != nullptr, "Invalid conversation name.");

  JsonArray request_ids;
  request_ids.reserve(old_request_ids.size());
  // at() throws std::out_of_range for an old request id with no derived id, and that happens
  // before isPinned is checked.
  for (const std::string& old_id : old_request_ids)
    request_ids.emplace_back(maps.requests.at(old_id));

  const Json* pinned = member(source, "isPinned");
  require(pinned == nullptr || pinned->as_boolean() != nullptr, "Invalid pinned flag.");

  JsonObject feedback_states;
  if (feedback != nullptr) {
    // Entries under request ids that were not retained are dropped: feedback {R1: x, R9: y} with
    // only R1 retained becomes {D1: x}, where D1 is R1's derived id.
    for (const JsonMember& entry : *feedback->as_object()) {
      const auto derived = maps.requests.find(entry.name);
      if (derived != maps.requests.end()) {
        feedback_states.push_back(JsonMember{derived->second, entry.value});
      }
    }
  }

  JsonObject replacement;
  replacement.reserve(12);
  replacement.push_back(JsonMember{"id", Json(maps.replacement_id)});
  replacement.push_back(JsonMember{
      "name",
      Json((name == nullptr ? maps.source_id : *name->as_text()) + std::string(NAME_SUFFIX))});
  replacement.push_back(JsonMember{"requestIds", Json(std::move(request_ids))});
  replacement.push_back(JsonMember{"isPinned", Json(pinned != nullptr && *pinned->as_boolean())});
  replacement.push_back(JsonMember{"isShareable", Json(false)});
  // extraData is replaced whole, so the source's baselineTimestamp does not carry over.
  replacement.push_back(
      JsonMember{"extraData", Json(JsonObject{JsonMember{"isAgentConversation", Json(true)}})});
  replacement.push_back(JsonMember{"chatHistory", Json(std::move(exchanges))});
  replacement.push_back(JsonMember{"toolUseStates", Json(std::move(states))});
  replacement.push_back(JsonMember{"feedbackStates", Json(std::move(feedback_states))});
  // Timestamps are copied unchanged in TIMESTAMP_FIELDS order; an absent one is left out, not set
  // to null.
  for (const std::string_view field : TIMESTAMP_FIELDS) {
    const Json* timestamp = member(source, field);
    if (timestamp == nullptr) continue;
    require(timestamp->as_text() != nullptr, "Invalid conversation timestamp.");
    replacement.push_back(JsonMember{std::string(field), *timestamp});
  }
  return Json(std::move(replacement));
}

}  // namespace corvane::surgery_plan
