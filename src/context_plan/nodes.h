// The request and response nodes of a saved exchange, rendered.
//
// Request nodes carry the user's text, tool results and editor context; response
// nodes carry the assistant's text, tool calls and source context. Tool activity
// and context become collapsed historical blocks. A node type this renderer does
// not know refuses the whole recovery rather than being dropped.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "context_plan/layout.h"
#include "recover/base/json.h"

namespace corvane::context_plan {

enum class NodeSide { Request, Response };

// The two spellings under which an exchange may hold each node array.
inline constexpr std::string_view REQUEST_NODES = "request_nodes";
inline constexpr std::string_view STRUCTURED_REQUEST_NODES = "structured_request_nodes";
inline constexpr std::string_view RESPONSE_NODES = "response_nodes";
inline constexpr std::string_view STRUCTURED_OUTPUT_NODES = "structured_output_nodes";

// The text object of a text node (request type 0, or a summary node): its
// `text_node` member when non-empty, else its `textNode` member when non-empty,
// else nullptr. Throws MalformedData (not a refusal) when the chosen member is
// not an object. The pointer lives as long as `node`.
[[nodiscard]] const recover::Json* text_object(const recover::Json& node);

// The nodes rendered in order, the non-empty parts joined with "\n\n".
//   Request side: type 0 its text object's `content` (the empty text when absent);
//   1 "Historical tool result" over `tool_result_node`; 4 "Historical IDE
//   context" over `ide_state_node` (null when absent); 10 nothing.
//   Response side: types 0 and 1 their `content`; 5 "Historical tool call (not
//   executable)" over `tool_use`; 3 and 4 "Historical source context" over the
//   whole node; 2, 8, 9 and 10 nothing.
// Refusals, the first failing node deciding: "Unsupported transcript node format."
// (`nodes` not an array, a node not an object), "Missing historical tool result."
// (type 1 request without an object), "Unsupported attachment or request node;
// context recovery refused." (any other request type, none included), "Missing
// historical tool description." (type 5 response without an object), "Unsupported
// response node; context recovery refused." (any other response type), and those
// of `text` and `field_blocks`. In Layout::LabelledJson the historical blocks are
// labelled canonical JSON (see `historical`); the checks are the same.
[[nodiscard]] std::string nodes_text(const recover::Json& nodes, NodeSide side = NodeSide::Response,
                                     Layout layout = Layout::Markdown);
[[nodiscard]] std::string nodes_text(std::span<const recover::Json> nodes, NodeSide side,
                                     Layout layout = Layout::Markdown);

// The node array of `exchange` held under `short_name` or `long_name`
// (REQUEST_NODES and STRUCTURED_REQUEST_NODES, or RESPONSE_NODES and
// STRUCTURED_OUTPUT_NODES): the short member when non-empty, else the long one
// when non-empty, else an empty span. Each member must be absent, null or an
// array, the short one checked first ("Unsupported node array."); both non-empty
// and structurally different refuses with "Conflicting node representations; no
// changes made.". A non-object `exchange` has no members. The span lives as long
// as `exchange`.
[[nodiscard]] std::span<const recover::Json> node_array(const recover::Json& exchange,
                                                        std::string_view short_name,
                                                        std::string_view long_name);

}  // namespace corvane::context_plan
