// Structured nodes, tool pairing and the closed tail of a shortened replacement.
//
// An exchange carries two node arrays: structured_request_nodes (sent with the
// request) and structured_output_nodes (the response). A tool result is a request
// node of type 1 whose tool_result_node holds the tool payload; a tool call is an
// output node of type 5 whose tool_use holds it. The payload's tool_use_id is the
// tool id. Within the keep window (the last exchanges considered), calls and results
// are paired by tool id, and the retained range is the last run of closed exchanges
// that is closed under that pairing.
//
// Every refusal is a recover::RecoveryError with a fixed sentence.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/json.h"

namespace corvane::surgery_plan {

enum class NodeSide {
  Request,  // structured_request_nodes; types 0 and 1; tool member tool_result_node
  Output,   // structured_output_nodes; types 0, 1, 2, 5, 8, 9, 10; tool member tool_use
};

// One node as check_nodes delivers it. The views point into the exchange.
struct CheckedNode {
  const recover::JsonObject* node = nullptr;
  std::string_view tool_member;  // the tool member's name for a tool node, else empty
  std::string_view tool_id;      // the payload's tool_use_id for a tool node, else empty
};

// The name of the node array of `side`.
[[nodiscard]] std::string_view node_array_name(NodeSide side);

// Checks the nodes of `exchange`'s array for `side`, delivering each one in order
// as soon as it has passed. An absent array counts as empty. Refusals:
//   the array present and not an array                 "Invalid structured node array."
//   a node not an object                               "Invalid structured node."
//   check_dependencies over the node
//   type not an integer (booleans are not)             "Missing structured node type."
//   type not allowed for `side`                        "Unsupported structured asset,
//                                                      summary, or tool-start node."
//   a member name containing, lower-cased, "image", "asset" or "file_id"
//                                                      "Structured summary or asset
//                                                      dependencies are unsupported."
//   the tool member holds_value() other than exactly for a tool node
//                                                      "Structured tool node type mismatch."
//   the other side's tool member present               "Unexpected structured tool
//                                                      direction."
//   for a tool node: the payload not an object         "Invalid structured tool payload."
//     check_dependencies over the payload
//     tool_use_id not an identifier                    "Invalid tool identifier."
//     the tool name (tool_name when it holds_value(), else name when it does, else
//     empty) not text, or containing, lower-cased, "subagent", "sub_agent", "worker",
//     "launch-agent", "launch_agent", "spawn-agent", "spawn_agent" or "delegate"
//                                                      "Subagent tools are unsupported."
void check_nodes(const recover::JsonObject& exchange, NodeSide side,
                 const std::function<void(const CheckedNode&)>& deliver);

// check_nodes, collecting what it delivers.
[[nodiscard]] std::vector<CheckedNode> nodes(const recover::JsonObject& exchange, NodeSide side);

// Tool ids with the window position of the exchange holding their node, in order of
// registration.
class ToolTable {
 public:
  struct Entry {
    std::string tool_id;
    std::size_t position = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Registers `tool_id` at `position`; false (and nothing changes) when it is
  // registered already.
  [[nodiscard]] bool add(std::string tool_id, std::size_t position);
  // The position of `tool_id`, if registered.
  [[nodiscard]] std::optional<std::size_t> position(std::string_view tool_id) const;
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> positions_;
};

struct ToolPairs {
  ToolTable calls;    // tool call nodes
  ToolTable results;  // tool result nodes
};

// The tool ids of the tool call nodes of `exchanges` (those before the keep
// window): every output node that is an object of integer type 5 whose tool_use is
// an object with a text tool_use_id. Nothing else of these exchanges is checked.
[[nodiscard]] std::set<std::string, std::less<>> preceding_tools(
    std::span<const recover::Json> exchanges);

// Pairs the tools of the keep window `window` (exchange objects), whose exchanges
// before it called `preceding`. For each position, the request nodes and then the
// output nodes are checked by check_nodes; a result registers in the result table,
// a call in the call table, and a tool id registered twice in one table refuses
// with "Duplicate structured tool identifier.". Then every result must have its call
// at a smaller position, or no call in the window and its tool id in `preceding`,
// else "Dangling or out-of-order structured tool result.".
[[nodiscard]] ToolPairs tool_pairs(std::span<const recover::Json> window,
                                   const std::set<std::string, std::less<>>& preceding);

// Positions start <= i < end of the keep window.
struct RetainedRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const RetainedRange&, const RetainedRange&) = default;
  [[nodiscard]] bool contains(std::size_t position) const {
    return position >= start && position < end;
  }
};

// The retained range of `exchanges`: the range ends before the trailing exchanges
// that are not closed (status outside TERMINAL), starts at most `limit` before its
// end and after the last exchange in it that is not closed, and then shrinks until
// every result in it has its call in it (else the start moves past the result) and
// every call its result (else the end moves to the call). Refuses an empty range
// with "No nonempty closed terminal exchange tail is available.".
[[nodiscard]] RetainedRange closed_tail(std::span<const recover::Json> exchanges, std::size_t limit,
                                        const ToolTable& calls, const ToolTable& results);

// Sets `exchange`'s two node arrays (request first, then output) to their nodes in
// order without the tool nodes whose tool id is not in `kept`; an absent array
// becomes an empty one. The nodes must have passed check_nodes.
void keep_tool_nodes(recover::JsonObject& exchange, const std::set<std::string, std::less<>>& kept);

}  // namespace corvane::surgery_plan
