// The whole of one saved conversation as Markdown, for a person to read and keep.
//
// Every exchange the saved state and the KV records hold for the conversation is
// rendered in order, as the recovered thread renders history: requests,
// responses, tool calls and results as text, never as actions. Each saved
// compaction summary is shown where it stands, before the exchange that holds
// it. Nothing is changed; the state value is only read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kv_readonly/conversation_records.h"

namespace corvane::context_plan {

struct ConversationExport {
  std::string markdown;       // strict UTF-8
  std::size_t exchanges = 0;  // exchanges rendered
  std::size_t summaries = 0;  // saved summaries shown
};

// The conversation `conversation_id` of the state value `value`, with its KV
// `records`.
//
// The Markdown opens with the conversation's name as a heading ("Conversation"
// when it has none), its identifier, its two saved dates and the counts, then an
// "Exchange N of M" section for every exchange with, before it, a "Saved summary"
// section for each summary node it holds.
//
// Refusals, in order: those of canonical_uuid for the identifier; those of the
// state value and its graph; "Target conversation is absent; no changes made."
// when the identifier is not in the saved list; those of decode; "Source
// conversation identity mismatch."; "Invalid conversation name." for a name that
// is present and not text; "Invalid conversation timestamp." for a date present
// as anything but text or null; those of saved_exchanges; then, exchange by
// exchange, those of node_array, "Unsupported request node.", summary_text and
// transcript. Throws MalformedData for a conversation that is not an object and
// for text with no UTF-8 form.
[[nodiscard]] ConversationExport export_conversation(
    std::string_view value, std::string_view conversation_id,
    const kv_readonly::ConversationRecords& records);

// The refusal of a history kept in the KV store, or pointing into it, when the
// workspace has no KV store.
inline constexpr const char* HISTORY_NEEDS_STORE =
    "This conversation's history is kept in a KV store the workspace does not have.";

// export_conversation() for a workspace without a KV store, whose conversations
// keep their exchanges inline. Refuses with HISTORY_NEEDS_STORE, after the checks
// of the conversation's identity, name and dates and before those of
// saved_exchanges, when its history is kept in the store (history_reads_store).
[[nodiscard]] ConversationExport export_inline_conversation(std::string_view value,
                                                            std::string_view conversation_id);

}  // namespace corvane::context_plan
