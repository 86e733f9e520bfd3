// One saved exchange rendered as a historical Markdown section.
//
// The section has two parts under fixed headings: the user's prompt with its
// request nodes and saved input formatting, and the assistant's response with
// its response nodes and saved questions. Every member of the exchange must be
// one of EXCHANGE_MEMBERS, and members that carry context this renderer cannot
// show faithfully (attachments, hook messages) refuse the whole recovery.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "context_plan/layout.h"
#include "recover/base/json.h"

namespace corvane::context_plan {

// The members a saved exchange may have; any other refuses the exchange.
inline constexpr std::array<std::string_view, 25> EXCHANGE_MEMBERS = {
    "request_message",
    "response_text",
    "request_nodes",
    "structured_request_nodes",
    "response_nodes",
    "structured_output_nodes",
    "rich_text_json_repr",
    "questions",
    "mentioned_items",
    "hook_messages",
    "stop_hook_messages",
    "post_tool_use_messages_by_tool_id",
    "hidden",
    "uuid",
    "conversationId",
    "chatItemType",
    "status",
    "model_id",
    "timestamp",
    "request_id",
    "seen_state",
    "token_usage",
    "total_tokens",
    "chat_item_type",
    "questionsLoaded",
};

// "### User / historical context\n\n" + user part +
// "\n\n### Assistant / historical tool activity\n\n" + assistant part.
//
// The user part is `request_message` and the request nodes' text (plus "\n\n" and
// a "Saved input formatting and context" block over {"rich_text_json_repr": ...}
// when that member is non-empty); the assistant part is `response_text` and the
// response nodes' text (plus "\n\n" and a "Saved questions" block when `questions`
// is non-empty). In each part an empty piece is left out, and the nodes' text is
// left out when it equals the message exactly; the pieces are joined with "\n\n".
//
// Checks, in order: an object ("Unsupported saved exchange."); only known members
// ("Unsupported saved exchange fields; no changes made."); the two message texts
// (`text`, the empty text when absent); empty `mentioned_items` ("Referenced
// attachments require separate recovery; no changes made."); empty
// `hook_messages`, `stop_hook_messages` and `post_tool_use_messages_by_tool_id`
// ("Hook context requires separate recovery; no changes made."); then the
// refusals of `node_array` and `nodes_text` for the request side, then the
// response side, then those of `field_blocks`.
//
// Layout::LabelledJson keeps every check and its order and writes plain text:
// "User / historical context:\n" + user part + "\n\nAssistant / historical tool
// activity:\n" + assistant part, with the historical blocks as labelled canonical
// JSON; `rich_text_json_repr` is shown as the JSON of its own value (a text as a
// quoted string literal, never parsed).
[[nodiscard]] std::string transcript(const recover::Json& exchange,
                                     Layout layout = Layout::Markdown);

}  // namespace corvane::context_plan
