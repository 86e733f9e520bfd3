/*
 * Gives the retained history fresh request and tool identities and rewrites the tool states and
 * structured nodes to use them. kept_tools selects the calls in the retained range whose tool
 * state, keyed by request id and tool id joined with ';', has a terminal phase. derive_identities
 * maps each retained request id and kept tool id to a name derived from the replacement id, and
 * refuses derived ids that equal window request ids or kept tool ids. remap_states and
 * remap_exchange then rewrite identity members through those maps, refusing any that name
 * something outside them. Both rewriting steps read the same IdentityMaps.
 */
#include "surgery_plan/shortened_remap.h"

#include <array>
#include <set>
#include <stdexcept>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "surgery_plan/shortened_checks.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::JsonObject;
using recover::require;

// The members a remapped tool state may keep. They are checked after its identity members are
// rewritten.
constexpr std::array<std::string_view, 17> TOOL_STATE_FIELDS = {
    "error",       "input",       "phase",       "output",        "result",        "duration",
    "toolName",    "requestId",   "startedAt",   "toolUseId",     "tool_name",     "request_id",
    "completedAt", "startedAtMs", "tool_use_id", "completedAtMs", "conversationId"};

enum class IdentityKind { Request, Tool, Conversation };

struct IdentityMember {
  std::string_view name;
  IdentityKind kind;
};

// Both spellings of request and tool ids are rewritten. conversationId maps the source id to the
// replacement id.
constexpr std::array<IdentityMember, 5> IDENTITY_MEMBERS = {{
    {"request_id", IdentityKind::Request},
    {"requestId", IdentityKind::Request},
    {"tool_use_id", IdentityKind::Tool},
    {"toolUseId", IdentityKind::Tool},
    {"conversationId", IdentityKind::Conversation},
}};

// The request id of the window's exchange at `position`.
[[nodiscard]] const std::string& request_id_at(std::span<const Json> window, std::size_t position) {
  const Json* id = window[position].find("request_id");
  // A missing request id is a caller error and throws invalid_argument.
  if (id == nullptr || id->as_text() == nullptr) {
    throw std::invalid_argument("exchange without a request id");
  }
  return *id->as_text();
}

// The state under `key`, when `states` has an object there.
[[nodiscard]] const JsonObject* state_at(const JsonObject& states, std::string_view key) {
  // A non-object state counts as absent.
  const Json* state = member(states, key);
  return state == nullptr ? nullptr : state->as_object();
}

}  // namespace

std::string derived_request_id(std::string_view replacement_id, std::string_view request_id) {
  // The "request:" and "tool:" prefixes give a request id and a tool id with the same text
  // different names.
  return recover::name_uuid(replacement_id, "request:" + std::string(request_id));
}

std::string derived_tool_id(std::string_view replacement_id, std::string_view tool_id) {
  return recover::name_uuid(replacement_id, "tool:" + std::string(tool_id));
}

// For example, request "r1" and tool "t1" give "r1;t1".
std::string tool_state_key(std::string_view request_id, std::string_view tool_id) {
  std::string key(request_id);
  key += ';';
  key += tool_id;
  return key;
}

ToolTable kept_tools(const JsonObject& states, std::span<const Json> window, const ToolTable& calls,
                     RetainedRange range) {
  ToolTable kept;
  for (const ToolTable::Entry& call : calls.entries()) {
    if (!range.contains(call.position)) continue;
    const JsonObject* state =
        state_at(states, tool_state_key(request_id_at(window, call.position), call.tool_id));
    // Any call in the range without a terminal state refuses the whole plan, so the returned table
    // is every call in the range.
    require(state != nullptr, "Retained tool is missing a terminal state.");
    require(terminal_tool_phase(member(*state, "phase")),
            "Nonterminal or incomplete tool inside retained history.");
    // add cannot fail here, because `calls` already holds each id once.
    static_cast<void>(kept.add(call.tool_id, call.position));
  }
  return kept;
}

IdentityMaps derive_identities(std::span<const Json> window, RetainedRange range,
                               const ToolTable& kept, std::string_view source_id,
                               std::string_view replacement_id) {
  IdentityMaps maps{{}, {}, std::string(source_id), std::string(replacement_id)};
  for (std::size_t p = range.start; p < range.end; ++p) {
    const std::string& request_id = request_id_at(window, p);
    maps.requests.emplace(request_id, derived_request_id(replacement_id, request_id));
  }
  for (const ToolTable::Entry& call : kept.entries()) {
    if (range.contains(call.position)) {
      maps.tools.emplace(call.tool_id, derived_tool_id(replacement_id, call.tool_id));
    }
  }

  std::set<std::string_view> window_requests;
  // The whole window is checked, not just the range, so a derived id may not equal the request id
  // of any window exchange, dropped ones included.
  for (std::size_t p = 0; p < window.size(); ++p) window_requests.insert(request_id_at(window, p));
  for (const auto& [old_id, derived] : maps.requests) {
    require(!window_requests.contains(derived), "Derived identifiers are not fresh.");
  }
  for (const auto& [old_id, derived] : maps.tools) {
    // A derived tool id equal to a kept tool id is refused.
    require(!kept.position(derived).has_value(), "Derived identifiers are not fresh.");
  }
  return maps;
}

JsonObject remap_states(const Json& states, std::span<const Json> window, const ToolTable& calls,
                        RetainedRange range, const IdentityMaps& maps) {
  const JsonObject* map = states.as_object();
  require(map != nullptr, "Invalid tool state map.");
  JsonObject remapped;
  for (const ToolTable::Entry& call : calls.entries()) {
    if (!range.contains(call.position)) continue;
    const std::string& request_id = request_id_at(window, call.position);
    const JsonObject* state = state_at(*map, tool_state_key(request_id, call.tool_id));
    require(state != nullptr, "Retained tool is missing a terminal state.");
    // Repeats kept_tools' checks with its own sentence, since the states are read again here.
    require(terminal_tool_phase(member(*state, "phase")), "Retained tool state is not terminal.");
    check_dependencies(*state);

    const std::string& new_request = maps.requests.at(request_id);
    const std::string& new_tool = maps.tools.at(call.tool_id);
    // The source state is copied and only the copy is rewritten.
    JsonObject copy = *state;
    for (const IdentityMember& identity : IDENTITY_MEMBERS) {
      Json* value = member(copy, identity.name);
      if (value == nullptr) continue;
      // The defaults serve conversationId; the two branches replace them for request and tool
      // members.
      std::string_view expected = maps.source_id;
      std::string_view replaced = maps.replacement_id;
      if (identity.kind == IdentityKind::Request) {
        expected = request_id;
        replaced = new_request;
      } else if (identity.kind == IdentityKind::Tool) {
        expected = call.tool_id;
        replaced = new_tool;
      }
      // A present identity member must be text equal to the old id before it is replaced. For
      // example, under key "r1;t1", requestId must be "r1" and becomes the id derived from "r1".
      require(value->as_text() != nullptr && *value->as_text() == expected,
              "Tool state identity mismatch.");
      *value = Json(replaced);
    }
    require(only_members(copy, TOOL_STATE_FIELDS), "Unsupported terminal tool state metadata.");
    // The new key joins the derived ids, and states follow the call table's registration order.
    remapped.push_back(recover::JsonMember{tool_state_key(new_request, new_tool), std::move(copy)});
  }
  return remapped;
}

void remap_node_ids(JsonObject& node, const IdentityMaps& maps) {
  for (const IdentityMember& identity : IDENTITY_MEMBERS) {
    Json* value = member(node, identity.name);
    if (value == nullptr) continue;
    const std::string* text = value->as_text();
    // Non-text identities are refused with the same sentence as unknown ones.
    require(text != nullptr, "Structured identity refers outside the retained history.");
    if (identity.kind == IdentityKind::Conversation) {
      require(*text == maps.source_id, "Structured identity refers outside the retained history.");
      *value = Json(maps.replacement_id);
      continue;
    }
    const IdMap& ids = identity.kind == IdentityKind::Request ? maps.requests : maps.tools;
    const auto found = ids.find(*text);
    // An id of a dropped exchange or tool is not in the maps, so a node referring to it is
    // refused.
    require(found != ids.end(), "Structured identity refers outside the retained history.");
    *value = Json(found->second);
  }
}

void remap_exchange(JsonObject& exchange, const IdentityMaps& maps) {
  Json* request_id = member(exchange, "request_id");
  if (request_id == nullptr || request_id->as_text() == nullptr) {
    throw std::invalid_argument("exchange without a request id");
  }
  *request_id = Json(maps.requests.at(*request_id->as_text()));

  for (const NodeSide side : {NodeSide::Request, NodeSide::Output}) {
    // Re-running check_nodes yields each node's tool member, which says where its payload must be
    // remapped.
    const std::vector<CheckedNode> checked = nodes(exchange, side);
    Json* array = member(exchange, node_array_name(side));
    if (array == nullptr) continue;
    // check_nodes delivered every node, in order, so checked[i] describes item i.
    for (std::size_t i = 0; i < checked.size(); ++i) {
      // check_nodes refused non-object nodes, so as_object is non-null here.
      JsonObject& node = *(*array->as_array())[i].as_object();
      remap_node_ids(node, maps);
      if (!checked[i].tool_member.empty()) {
        // The payload under the tool member is remapped too, so its tool_use_id takes the derived
        // tool id.
        remap_node_ids(*member(node, checked[i].tool_member)->as_object(), maps);
      }
    }
  }
}

}  // namespace corvane::surgery_plan
