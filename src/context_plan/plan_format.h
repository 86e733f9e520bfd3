// The one planner behind every recorded recovery mode, and what sets the modes
// apart.
//
// The modes share the history resolution, the boundary search, the replacement
// conversation, the graph rewrite, the record and every refusal. They differ only
// in how the body is written and in the mode they record; PlanFormat names exactly
// those differences, and each mode is one PlanFormat below.
//
// New plans are always written in CURRENT_FORMAT. The earlier formats are kept so
// that the undo of a recovery recorded under an earlier mode can reproduce its plan
// byte for byte.
#pragma once

#include <string_view>

#include "context_plan/layout.h"
#include "context_plan/plan.h"

namespace corvane::context_plan {

struct PlanFormat {
  std::string_view recovery_mode;
  // How the summary and the transcripts are written.
  Layout layout;
  // Between the summary and the transcripts.
  std::string_view messages_heading;
  // Whether "\n\n---\n\n" and the continuation footer end the body.
  bool continuation_footer;
};

// "saved-summary-context-v3", the current mode.
inline constexpr PlanFormat CURRENT_FORMAT = {
    RECOVERY_MODE,
    Layout::Markdown,
    "\n\n## Messages from the compaction boundary onward\n\n",
    true,
};

// "saved-summary-context-v2": the current format with a shorter body, which ends
// at the last transcript, without "\n\n---\n\n" and the continuation footer, so
// its context_bytes counts the shorter body. Every other step, member and refusal
// is the current one.
inline constexpr PlanFormat V2_FORMAT = {
    "saved-summary-context-v2",
    CURRENT_FORMAT.layout,
    CURRENT_FORMAT.messages_heading,
    false,
};

// "saved-summary-context-v1": a plain text body (Layout::LabelledJson, see
// layout.h):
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
// Every check, and the order of the refusals, is the current format's, except that
// this mode never refuses with "Historical display exceeds nesting limit.".
inline constexpr PlanFormat V1_FORMAT = {
    "saved-summary-context-v1",
    Layout::LabelledJson,
    "\n\nMessages from the compaction boundary onward:\n\n",
    false,
};

// The format of the plans recorded under `recovery_mode`: one of the formats
// above, or nullptr for a mode that no planner has recorded. The pointer is to a
// constant and stays valid for the whole program.
[[nodiscard]] const PlanFormat* format_for_mode(std::string_view recovery_mode);

// plan_replacement (plan.h) in `format`; the same contract with `format`'s body
// and recovery mode.
[[nodiscard]] ReplacementPlan plan_in_format(const PlanFormat& format, std::string_view value,
                                             std::string_view source_id,
                                             const kv_readonly::ConversationRecords& records,
                                             std::string_view replacement_id,
                                             const recover::Json& keep_limit);

}  // namespace corvane::context_plan
