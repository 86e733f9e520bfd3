// Helpers shared by the shortened planner's tests: conversation ids, JSON builders
// for conversations, exchanges, nodes and tool states, and state values written with
// the codec's encode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/state_value.h"
#include "support/fixture_ids.h"
#include "support/refusal.h"
#include "support/state_builder.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/codec_fixtures.h"
#include "surgery_plan/shortened.h"
#include "surgery_plan/shortened_remap.h"

namespace corvane::surgery_plan::testing {

using recover::Json;
using recover::JsonArray;
using recover::JsonMember;
using recover::JsonObject;
using Records = kv_readonly::ConversationRecords;

inline const std::string SOURCE{corvane::testing::CONVERSATION_1};
inline const std::string OTHER{corvane::testing::CONVERSATION_2};
inline const std::string REPLACEMENT{corvane::testing::CONVERSATION_3};
inline const std::string FOURTH{corvane::testing::CONVERSATION_4};
// The prefix of the source's stored tool states.
inline const std::string TOOLUSE = "tooluse:" + SOURCE + ":";

// Text that must never reach a message: titles and content carry it.
inline constexpr std::string_view MARKER = "Zq7-private-title-Zq7";

// The JSON value of `text`.
inline Json J(std::string_view text) { return recover::load_json(text); }

// `base` (an object) with `extra`'s members set: replaced in place, or appended.
inline Json with(Json base, const Json& extra) {
  JsonObject& members = *base.as_object();
  for (const JsonMember& added : *extra.as_object()) {
    bool replaced = false;
    for (JsonMember& existing : members) {
      if (existing.name == added.name) {
        existing.value = added.value;
        replaced = true;
      }
    }
    if (!replaced) members.push_back(added);
  }
  return base;
}

// `base` without the member `name`.
inline Json without(Json base, std::string_view name) {
  std::erase_if(*base.as_object(), [name](const JsonMember& m) { return m.name == name; });
  return base;
}

// An inline exchange with text that carries MARKER.
inline Json exchange(std::string request_id, std::string status = "success",
                     const Json& extra = Json(JsonObject{})) {
  return with(Json(JsonObject{
                  {"request_message", Json("Question " + request_id + " " + std::string(MARKER))},
                  {"response_text", Json("Answer " + std::string(MARKER))},
                  {"request_id", Json(std::move(request_id))},
                  {"status", Json(std::move(status))},
              }),
              extra);
}

inline Json call_node(std::string tool_id, std::string name = "read_file") {
  return Json(JsonObject{
      {"type", Json(5)},
      {"tool_use", Json(JsonObject{{"tool_use_id", Json(std::move(tool_id))},
                                   {"tool_name", Json(std::move(name))},
                                   {"input_json", Json("{}")}})},
  });
}

inline Json result_node(std::string tool_id) {
  return Json(JsonObject{
      {"type", Json(1)},
      {"tool_result_node", Json(JsonObject{{"tool_use_id", Json(std::move(tool_id))},
                                           {"content", Json(std::string(MARKER))}})},
  });
}

inline Json text_node() {
  return Json(JsonObject{{"type", Json(0)}, {"text_node", J(R"({"content":"plain"})")}});
}

// An exchange whose request nodes and output nodes are given.
inline Json tool_exchange(std::string request_id, JsonArray request_nodes, JsonArray output_nodes,
                          std::string status = "success") {
  return exchange(std::move(request_id), std::move(status),
                  Json(JsonObject{{"structured_request_nodes", Json(std::move(request_nodes))},
                                  {"structured_output_nodes", Json(std::move(output_nodes))}}));
}

// A finished tool state.
inline Json tool_state(const Json& phase = Json("completed")) {
  return Json(JsonObject{{"phase", phase}, {"result", Json(std::string(MARKER))}});
}

// A conversation with a title carrying MARKER and `history` inline.
inline Json conversation(const std::string& id, JsonArray history,
                         const Json& extra = Json(JsonObject{})) {
  return with(Json(JsonObject{{"id", Json(id)},
                              {"name", Json("Title " + std::string(MARKER))},
                              {"chatHistory", Json(std::move(history))}}),
              extra);
}

// A root object with the conversations (each has its id), the selection and
// `extra` root members.
inline Json root(const std::vector<Json>& conversations, std::optional<std::string> current,
                 const Json& extra = Json(JsonObject{})) {
  JsonObject map;
  for (const Json& c : conversations) map.push_back({*c.find("id")->as_text(), c});
  return with(
      Json(JsonObject{{"conversations", Json(std::move(map))},
                      {"currentConversationId", current.has_value() ? Json(*current) : Json()}}),
      extra);
}

// The state value of `root_value`, encoded by the codec into a table whose first
// record is an unreachable placeholder.
inline std::string state_of(const Json& root_value, const JsonObject& envelope_extra = {}) {
  recover::Graph graph(corvane::testing::compressed_graph({"o|"}, "0"));
  const std::string reference = encode(graph, root_value);
  return corvane::testing::state_envelope(graph.dump(reference), envelope_extra);
}

// The usual state: the source (selected) with `history` and `extra`, then OTHER.
inline std::string source_state(JsonArray history, const Json& extra = Json(JsonObject{}),
                                std::optional<std::string> current = SOURCE) {
  return state_of(root(
      {conversation(SOURCE, std::move(history), extra), conversation(OTHER, {exchange("other-1")})},
      std::move(current)));
}

// The root object of a state value, materialised.
inline Json root_in(const std::string& state_value) {
  const recover::StateValue state(state_value);
  return decode(state.graph(), state.graph().root());
}

// A conversation of a state value, materialised.
inline Json conversation_in(const std::string& state_value, std::string_view id) {
  const Json root_value = root_in(state_value);
  const Json* found = root_value.find("conversations")->find(id);
  return found == nullptr ? Json() : *found;
}

// The number of records of a state value's table.
inline std::size_t table_size(const std::string& state_value) {
  return recover::StateValue(state_value).graph().size();
}

// The exchanges of a conversation, by their request ids.
inline std::vector<std::string> request_ids(const Json& conversation_value) {
  std::vector<std::string> ids;
  for (const Json& item : *conversation_value.find("chatHistory")->as_array()) {
    ids.push_back(*item.find("request_id")->as_text());
  }
  return ids;
}

// plan_replacement of SOURCE by REPLACEMENT.
inline ShortenedPlan plan(const std::string& value, const Records& records = {},
                          const Json& keep_limit = Json(DEFAULT_KEEP_LIMIT)) {
  return plan_replacement(value, SOURCE, records, REPLACEMENT, keep_limit);
}

// The refusal of plan(), or ACCEPTED.
inline std::string outcome(const std::string& value, const Records& records = {},
                           const Json& keep_limit = Json(DEFAULT_KEEP_LIMIT)) {
  return corvane::testing::refusal_or(ACCEPTED,
                                      [&] { static_cast<void>(plan(value, records, keep_limit)); });
}

// The ids derived in the namespace REPLACEMENT.
inline std::string request(std::string_view id) { return derived_request_id(REPLACEMENT, id); }
inline std::string tool(std::string_view id) { return derived_tool_id(REPLACEMENT, id); }

}  // namespace corvane::surgery_plan::testing
