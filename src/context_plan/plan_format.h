// The one planner behind every recorded recovery mode, and what sets the modes
// apart.
//
// The modes share the history resolution, the boundary search, the replacement
// conversation, the graph rewrite, the record and every refusal. They differ only
// in how the body is written and in the mode they record; PlanFormat names exactly
// those differences.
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

// plan_replacement (plan.h) in `format`; the same contract with `format`'s body
// and recovery mode.
[[nodiscard]] ReplacementPlan plan_in_format(const PlanFormat& format, std::string_view value,
                                             std::string_view source_id,
                                             const kv_readonly::ConversationRecords& records,
                                             std::string_view replacement_id,
                                             const recover::Json& keep_limit);

}  // namespace corvane::context_plan
