/*
 * Plans a replacement in the v1 recovery mode by handing one fixed format to the shared planner,
 * plan_in_format.
 */
#include "context_plan/plan_v1.h"

#include "context_plan/plan_format.h"

namespace corvane::context_plan::v1 {

namespace {

// The mode's format: the labelled JSON layout, its boundary text before the transcripts, and no
// footer after them.
constexpr PlanFormat FORMAT = {
    RECOVERY_MODE, Layout::LabelledJson, "\n\nMessages from the compaction boundary onward:\n\n",
    false,  // the body ends at the last transcript
};

}  // namespace

ReplacementPlan plan_replacement(std::string_view value, std::string_view source_id,
                                 const kv_readonly::ConversationRecords& records,
                                 std::string_view replacement_id, const recover::Json& keep_limit) {
  return plan_in_format(FORMAT, value, source_id, records, replacement_id, keep_limit);
}

}  // namespace corvane::context_plan::v1
