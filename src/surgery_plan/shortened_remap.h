// The identities of a shortened replacement: which tools are kept, the derived
// request and tool ids, and the rewriting of tool states and nodes onto them.
//
// The replacement must not share an identifier with its source. Every retained
// exchange's request id R becomes the name-based (version 5) UUID of "request:" R
// in the namespace of the replacement conversation's id, every kept tool id T that
// of "tool:" T; a tool state stored under "R;T" moves to the two derived ids joined
// by ";". So the same replacement id always derives the same ids.
//
// Positions are those of the keep window; `window` holds its exchanges, which
// history() delivered (each has a request_id identifier).
//
// Every refusal is a recover::RecoveryError with a fixed sentence.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "surgery_plan/shortened_nodes.h"

namespace corvane::surgery_plan {

// Old identifier -> derived identifier.
using IdMap = std::map<std::string, std::string, std::less<>>;

struct IdentityMaps {
  IdMap requests;  // each retained exchange's request id
  IdMap tools;     // each kept tool id
  std::string source_id;
  std::string replacement_id;
};

// The derived ids: the version 5 UUIDs of "request:" + `request_id` and of
// "tool:" + `tool_id` in the namespace `replacement_id`. A name that has no UTF-8
// form throws recover::MalformedData.
[[nodiscard]] std::string derived_request_id(std::string_view replacement_id,
                                             std::string_view request_id);
[[nodiscard]] std::string derived_tool_id(std::string_view replacement_id,
                                          std::string_view tool_id);

// The key of a tool state: request id, ";", tool id.
[[nodiscard]] std::string tool_state_key(std::string_view request_id, std::string_view tool_id);

// The calls of `calls` that lie in `range`, in table order, each of which must have
// an object state under its exchange's request id and its tool id in `states`
// ("Retained tool is missing a terminal state.") whose phase is terminal_tool_phase()
// ("Nonterminal or incomplete tool inside retained history.").
[[nodiscard]] ToolTable kept_tools(const recover::JsonObject& states,
                                   std::span<const recover::Json> window, const ToolTable& calls,
                                   RetainedRange range);

// The maps for the retained exchanges (in retained order) and the `kept` calls.
// Refuses with "Derived identifiers are not fresh." when a derived request id equals
// the request id of any exchange of `window`, or a derived tool id a kept tool id.
[[nodiscard]] IdentityMaps derive_identities(std::span<const recover::Json> window,
                                             RetainedRange range, const ToolTable& kept,
                                             std::string_view source_id,
                                             std::string_view replacement_id);

// The tool states of the calls of `calls` in `range`, in table order, each a deep
// copy moved to its derived key. Refusals: `states` not an object ("Invalid tool
// state map."); a missing or non-object state ("Retained tool is missing a terminal
// state."); a phase that is not terminal ("Retained tool state is not terminal.");
// check_dependencies over the state; request_id or requestId other than the old
// request id, tool_use_id or toolUseId other than the tool id, conversationId other
// than the source id ("Tool state identity mismatch."; each present one takes its
// derived value); a member outside the tool state members ("Unsupported terminal
// tool state metadata.").
[[nodiscard]] recover::JsonObject remap_states(const recover::Json& states,
                                               std::span<const recover::Json> window,
                                               const ToolTable& calls, RetainedRange range,
                                               const IdentityMaps& maps);

// Rewrites the identity members of one node or tool payload: request_id and
// requestId through the request map, tool_use_id and toolUseId through the tool
// map, conversationId from the source id to the replacement id. Each present one
// must be text that its map holds, else "Structured identity refers outside the
// retained history.".
void remap_node_ids(recover::JsonObject& node, const IdentityMaps& maps);

// Gives a retained exchange its derived request id, checks its node arrays again
// with check_nodes and rewrites the identities of every node and tool payload with
// remap_node_ids.
void remap_exchange(recover::JsonObject& exchange, const IdentityMaps& maps);

}  // namespace corvane::surgery_plan
