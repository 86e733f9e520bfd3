/*
 * Renders one saved exchange as a user part and an assistant part under headings chosen by layout.
 * transcript first checks member names and refuses exchanges that carry attachments or hook
 * context. It then renders the request and response node arrays with nodes_text and appends the
 * rich-text and question blocks when present. append_part joins each message with its nodes' text.
 */
#include "context_plan/transcript.h"

#include <algorithm>

#include "context_plan/field_blocks.h"
#include "context_plan/markdown.h"
#include "context_plan/nodes.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;
using recover::require;

namespace {

// The two heading strings of one layout; the assistant heading carries its own leading "\n\n", so
// it follows the user part directly.
struct Headings {
  std::string_view user;
  std::string_view assistant;
};

constexpr Headings MARKDOWN_HEADINGS = {"### User / historical context\n\n",
                                        "\n\n### Assistant / historical tool activity\n\n"};
constexpr Headings LABELLED_HEADINGS = {"User / historical context:\n",
                                        "\n\nAssistant / historical tool activity:\n"};

bool is_known_member(std::string_view name) {
  return std::find(EXCHANGE_MEMBERS.begin(), EXCHANGE_MEMBERS.end(), name) !=
         EXCHANGE_MEMBERS.end();
}

// The message, then the nodes' text unless it repeats the message exactly.
void append_part(std::string& out, std::string_view message, std::string_view nodes) {
  // join.next() goes before each piece that is included, so a message and distinct nodes text are
  // separated once and a lone piece gets no separator.
  Joiner join(out);
  if (!message.empty()) {
    join.next();
    out.append(message);
  }
  // Nodes text equal to the message is dropped, so message "hi" with nodes "hi" gives "hi" once;
  // an empty message with nodes keeps the nodes.
  if (!nodes.empty() && nodes != message) {
    join.next();
    out.append(nodes);
  }
}

}  // namespace

std::string transcript(const Json& exchange, Layout layout) {
  const recover::JsonObject* members = exchange.as_object();
  require(members != nullptr, "Unsupported saved exchange.");
  for (const recover::JsonMember& member : *members) {
    // Every name is checked before any value, so an unknown member refuses ahead of any content
    // error.
    require(is_known_member(member.name), "Unsupported saved exchange fields; no changes made.");
  }
  // Read before the attachment and hook checks, so a non-text message refuses first.
  const std::string_view request = text_or_empty(exchange.find("request_message"));
  const std::string_view response = text_or_empty(exchange.find("response_text"));
  require(is_empty(exchange.find("mentioned_items")),
          "Referenced attachments require separate recovery; no changes made.");
  // Any non-empty hook member refuses; an empty array or object, null, false or an absent member
  // passes.
  for (const std::string_view hook :
       {"hook_messages", "stop_hook_messages", "post_tool_use_messages_by_tool_id"}) {
    require(is_empty(exchange.find(hook)),
            "Hook context requires separate recovery; no changes made.");
  }

  // The request nodes are rendered, and may refuse, before the response nodes.
  std::string incoming = nodes_text(node_array(exchange, REQUEST_NODES, STRUCTURED_REQUEST_NODES),
                                    NodeSide::Request, layout);
  std::string outgoing = nodes_text(node_array(exchange, RESPONSE_NODES, STRUCTURED_OUTPUT_NODES),
                                    NodeSide::Response, layout);

  if (const Json* rich_text = exchange.find("rich_text_json_repr"); !is_empty(rich_text)) {
    constexpr std::string_view label = "Saved input formatting and context";
    // "\n\n" is added even when the nodes text is empty; append_part then treats the combined text
    // as one piece.
    incoming.append("\n\n");
    if (layout == Layout::Markdown) {
      // Wrapped in an object so that the block names the member, and so that a
      // text holding JSON is shown as its fields.
      const Json wrapped(recover::JsonObject{{"rich_text_json_repr", *rich_text}});
      incoming.append(historical(label, wrapped));
    } else {
      incoming.append(historical(label, *rich_text, layout));
    }
  }
  // Questions join the assistant side, after the response nodes' text.
  if (const Json* questions = exchange.find("questions"); !is_empty(questions)) {
    outgoing.append("\n\n").append(historical("Saved questions", *questions, layout));
  }

  const Headings& headings = layout == Layout::Markdown ? MARKDOWN_HEADINGS : LABELLED_HEADINGS;
  std::string out(headings.user);
  append_part(out, request, incoming);
  out.append(headings.assistant);
  append_part(out, response, outgoing);
  return out;
}

}  // namespace corvane::context_plan
