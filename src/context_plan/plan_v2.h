// The planner of the recovery mode "saved-summary-context-v2", kept so that the
// undo of a recovery recorded under that mode can reproduce its plan byte for
// byte. New plans always use the current planner (plan.h).
//
// It is the current planner with a shorter body: the body ends at the last
// transcript, without "\n\n---\n\n" and the continuation footer, so its
// context_bytes counts the shorter body. Its record has recovery_mode
// RECOVERY_MODE below; every other step, member and refusal is the current one.
#pragma once

#include <string_view>

#include "context_plan/plan.h"

namespace corvane::context_plan::v2 {

inline constexpr std::string_view RECOVERY_MODE = "saved-summary-context-v2";

// plan_replacement of plan.h, in this mode.
[[nodiscard]] ReplacementPlan plan_replacement(
    std::string_view value, std::string_view source_id,
    const kv_readonly::ConversationRecords& records, std::string_view replacement_id,
    const recover::Json& keep_limit = recover::Json(DEFAULT_KEEP_LIMIT));

}  // namespace corvane::context_plan::v2
