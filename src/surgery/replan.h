// The planning step of the context replacement transactions: the plan format
// chosen by recovery mode, the context replacement summary built from its record,
// and the preview record.
//
// The summary is the planner's record_json() with operation, keep_limit and
// kv_manifest set; for every planner kv_manifest is its last member.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "surgery/kv_store.h"
#include "surgery/records.h"

namespace corvane::surgery {

struct Replan {
  std::string state_value;  // the planned new state value
  recover::Json summary;    // the context replacement summary

  friend bool operator==(const Replan&, const Replan&) = default;
};

// Plans the replacement of `conversation` in `state_value` by `replacement_id`
// in the plan format of `recovery_mode` (none or "saved-summary-context-v3": the
// current one; "saved-summary-context-v1" and "-v2": the earlier ones; any other
// value: "Unsupported backup recovery format."), requires a record for this
// conversation and replacement whose counts agree ("Invalid replacement plan
// metadata."), builds the summary and runs verify_rewritten() on the new value.
[[nodiscard]] Replan plan_step(std::string_view state_value, std::string_view conversation,
                               const kv_readonly::ConversationRecords& records,
                               std::string_view replacement_id, const recover::Json& keep_limit,
                               const KvManifest& manifest,
                               const std::optional<recover::Json>& recovery_mode = std::nullopt);

// The preview of `plan`, the replacement by `replacement_id` planned from
// `state_value` of the workspace `workspace_storage`.
[[nodiscard]] ReplacementPreview make_preview(const std::filesystem::path& workspace_storage,
                                              std::string_view state_value, const Replan& plan,
                                              std::string_view replacement_id);

}  // namespace corvane::surgery
