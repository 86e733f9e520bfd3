// The conversation's saved compaction summary, rendered for the top of the
// recovered thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "context_plan/layout.h"
#include "recover/base/json.h"

namespace corvane::context_plan {

// The members a `history_summary_node` may have; any other refuses the summary.
inline constexpr std::array<std::string_view, 7> SUMMARY_MEMBERS = {
    "history_end",
    "summary_text",
    "message_template",
    "session_file_path",
    "summarization_request_id",
    "history_middle_abridged_text",
    "history_beginning_dropped_num_exchanges",
};

// Renders the saved summary node (a request node of type 10; requires an object).
//
// Without `history_summary_node` (absent or null): the `content` of the node's
// text object (see `text_object`), exactly, with no heading; it must be present,
// text and not blank, else "Saved summary is empty.".
//
// With it: "## Saved compacted context\n\n", the `summary_text`, "\n\n", a "Saved
// abridged history" block over `history_middle_abridged_text` (a fenced block,
// even when empty), "\n\n", and a "Recent history included in the saved summary —
// expand to view" disclosure over the transcripts of `history_end` joined with
// "\n\n". Refusals, in order: "Unsupported saved summary." (not an object),
// "Unsupported saved summary fields." (a member not in SUMMARY_MEMBERS), the
// refusal of `text` for a non-text summary, "Saved summary is empty." (a blank
// summary, the empty text when absent), the refusal of `text` for a non-text
// abridged history, "Unsupported summary tail." (`history_end` present and not an
// array, null included), then those of `transcript` for the tail in order.
//
// Layout::LabelledJson keeps the checks and their order; with
// `history_summary_node` it writes "Saved compacted context:\n", the summary text,
// "\n\nSaved abridged history:\n", the abridged text as it is, "\n\nRecent history
// included in that summary:\n" and the tail's transcripts in that layout. The bare
// summary is the same in both layouts.
[[nodiscard]] std::string summary_text(const recover::Json& node, Layout layout = Layout::Markdown);

}  // namespace corvane::context_plan
