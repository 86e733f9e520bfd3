/*
 * Turns the request and response node arrays of an exchange into text. It chooses between the two
 * spellings of each array and refuses any node type it does not know. nodes_text walks the nodes
 * in order and sends each one to request_part or response_part according to the side. Those parts
 * turn tool and context nodes into historical blocks through field_blocks in the caller's layout
 * and join the non-empty parts with blank lines. node_array and text_object are the lookups that
 * other renderers share.
 */
#include "context_plan/nodes.h"

#include <optional>

#include "context_plan/field_blocks.h"
#include "context_plan/markdown.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;
using recover::JsonArray;
using recover::require;

namespace {

// A member that must be text; absent reads as null and is refused like it.
std::string_view required_text(const Json* member) {
  // An absent content member gets the same message as a non-text one, so a missing response text
  // cannot pass as empty.
  require(member != nullptr, "Unsupported transcript text format.");
  return text(*member);
}

std::string request_part(const Json& node, Layout layout) {
  const std::optional<int> type = node_type(node);
  // A node with no type becomes -1 and falls to the default branch, so it is refused.
  switch (type.value_or(-1)) {
    case 0: {
      const Json* object = text_object(node);
      // Both a missing text object and a missing content member give the empty text. A content
      // that is present must still be text.
      return std::string(text_or_empty(object == nullptr ? nullptr : object->find("content")));
    }
    case 1: {
      const Json* result = node.find("tool_result_node");
      // A type-1 node must carry an object result; null or any other kind refuses.
      require(result != nullptr && result->as_object() != nullptr,
              "Missing historical tool result.");
      return historical("Historical tool result", *result, layout);
    }
    case 4: {
      const Json* context = node.find("ide_state_node");
      // A default-constructed Json is null, so an IDE node without context still renders a block
      // over "null".
      const Json absent;  // an absent context reads as null
      return historical("Historical IDE context", context != nullptr ? *context : absent, layout);
    }
    case 10:
      // Summary nodes are left out here so that callers can place them apart from the transcript.
      return {};  // the saved summary, rendered at the top of the body
    default:
      throw recover::RecoveryError(
          "Unsupported attachment or request node; context recovery refused.");
  }
}

std::string response_part(const Json& node, Layout layout) {
  const std::optional<int> type = node_type(node);
  switch (type.value_or(-1)) {
    case 0:
    case 1:
      return std::string(required_text(node.find("content")));
    case 5: {
      const Json* tool_use = node.find("tool_use");
      require(tool_use != nullptr && tool_use->as_object() != nullptr,
              "Missing historical tool description.");
      return historical("Historical tool call (not executable)", *tool_use, layout);
    }
    case 3:
    case 4:
      // The whole node is shown, type included, not just one of its members.
      return historical("Historical source context", node, layout);
    case 2:
    case 8:
    case 9:
    case 10:
      // These types yield an empty part, so nodes_text skips them with no separator.
      return {};
    default:
      throw recover::RecoveryError("Unsupported response node; context recovery refused.");
  }
}

// Absent and null members are no array; anything else must be one.
const JsonArray* array_member(const Json& exchange, std::string_view name) {
  const Json* member = exchange.find(name);
  // Absent and null both read as no array, which node_array then treats the same as an empty one.
  if (member == nullptr || member->is_null()) return nullptr;
  const JsonArray* array = member->as_array();
  require(array != nullptr, "Unsupported node array.");
  return array;
}

}  // namespace

const Json* text_object(const Json& node) {
  const Json* chosen = node.find("text_node");
  if (is_empty(chosen)) chosen = node.find("textNode");
  if (is_empty(chosen)) return nullptr;
  if (chosen->as_object() == nullptr) {
    throw recover::MalformedData("A saved text node is not an object.");
  }
  return chosen;
}

std::string nodes_text(const Json& nodes, NodeSide side, Layout layout) {
  const JsonArray* array = nodes.as_array();
  require(array != nullptr, "Unsupported transcript node format.");
  // The span views the array held inside `nodes`, which outlives this call.
  return nodes_text(std::span<const Json>(*array), side, layout);
}

std::string nodes_text(std::span<const Json> nodes, NodeSide side, Layout layout) {
  std::string out;
  Joiner join(out);
  for (const Json& node : nodes) {
    // The object check and the type checks run node by node. So the first bad node, of whichever
    // kind, decides the refusal.
    require(node.as_object() != nullptr, "Unsupported transcript node format.");
    const std::string part =
        side == NodeSide::Request ? request_part(node, layout) : response_part(node, layout);
    // Empty parts add no separator. For example, the nodes [text "hi", summary, text "yo"] give
    // "hi\n\nyo".
    if (part.empty()) continue;
    join.next();
    out.append(part);
  }
  return out;
}

std::span<const Json> node_array(const Json& exchange, std::string_view short_name,
                                 std::string_view long_name) {
  const JsonArray* short_nodes = array_member(exchange, short_name);
  const JsonArray* long_nodes = array_member(exchange, long_name);
  // An empty array counts the same as an absent one, so only non-empty arrays can conflict.
  const bool has_short = short_nodes != nullptr && !short_nodes->empty();
  const bool has_long = long_nodes != nullptr && !long_nodes->empty();
  // Arrays compare element by element; Json's == is structural within elements.
  require(!(has_short && has_long && !(*short_nodes == *long_nodes)),
          "Conflicting node representations; no changes made.");
  // The JsonArray converts to a span over its elements. The span lives as long as `exchange`,
  // which holds the array.
  if (has_short) return *short_nodes;
  if (has_long) return *long_nodes;
  return {};
}

}  // namespace corvane::context_plan
