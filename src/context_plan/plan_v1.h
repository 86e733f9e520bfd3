// The planner of the recovery mode "saved-summary-context-v1", kept so that the
// undo of a recovery recorded under that mode can reproduce its plan byte for
// byte. New plans always use the current planner (plan.h).
//
// It differs from the current planner only in its body, which is plain text
// (Layout::LabelledJson, see layout.h):
//  - tool results, IDE context, tool calls, source context, saved input formatting
//    and saved questions are a label line ("Historical tool result:\n" and so on)
//    followed by the canonical JSON of the value: ASCII only, nothing fenced,
//    nothing escaped for HTML, no nesting limit of its own, and a
//    rich_text_json_repr text written as a quoted string, never parsed;
//  - each exchange is "User / historical context:\n", the user part, "\n\nAssistant
//    / historical tool activity:\n", the assistant part;
//  - a summary with history_summary_node is "Saved compacted context:\n", the
//    summary text, "\n\nSaved abridged history:\n", the abridged text as it is,
//    "\n\nRecent history included in that summary:\n" and the transcripts of its
//    tail;
//  - the body is the compacted text, "\n\nMessages from the compaction boundary
//    onward:\n\n" and the transcripts from the boundary on; there is no footer.
// Every check, and the order of the refusals, is the current planner's, except that
// this mode never refuses with "Historical display exceeds nesting limit.". Its
// record has recovery_mode RECOVERY_MODE below.
#pragma once

#include <string_view>

#include "context_plan/plan.h"

namespace corvane::context_plan::v1 {

inline constexpr std::string_view RECOVERY_MODE = "saved-summary-context-v1";

// plan_replacement of plan.h, in this mode.
[[nodiscard]] ReplacementPlan plan_replacement(
    std::string_view value, std::string_view source_id,
    const kv_readonly::ConversationRecords& records, std::string_view replacement_id,
    const recover::Json& keep_limit = recover::Json(DEFAULT_KEEP_LIMIT));

}  // namespace corvane::context_plan::v1
