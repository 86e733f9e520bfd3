/*
 * Plans a context replacement in the plan format a recorded recovery mode names, then turns the
 * planner's record into the stored summary and checks the rewritten value against it. plan_step
 * serves both a fresh preview and the rebuild of a backup. make_preview then wraps a Replan with
 * the workspace path text and the hashes of the old and new values.
 */
#include "surgery/replan.h"

#include <utility>

#include "context_plan/plan.h"
#include "context_plan/plan_format.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/quarantine_plan.h"

namespace corvane::surgery {

namespace {

constexpr const char* UNSUPPORTED_FORMAT = "Unsupported backup recovery format.";
constexpr const char* INVALID_METADATA = "Invalid replacement plan metadata.";

// The format of `recovery_mode` as a backup recorded it: the current one when
// there is none, and only a text that names a recorded mode otherwise.
[[nodiscard]] const context_plan::PlanFormat& format_for(
    const std::optional<recover::Json>& recovery_mode) {
  // An absent mode selects the current format. A present mode must be text naming a known mode, so
  // a number or an unknown string both refuse with UNSUPPORTED_FORMAT.
  if (!recovery_mode) return context_plan::CURRENT_FORMAT;
  const std::string* mode = recovery_mode->as_text();
  recover::require(mode != nullptr, UNSUPPORTED_FORMAT);
  const context_plan::PlanFormat* format = context_plan::format_for_mode(*mode);
  recover::require(format != nullptr, UNSUPPORTED_FORMAT);
  return *format;
}

// A member the record already has keeps its place; a new one goes at the end.
void set_member(recover::JsonObject& object, std::string_view name, recover::Json value) {
  for (recover::JsonMember& member : object) {
    // A name already present is replaced in place, so the planner's order is kept. Only missing
    // names are appended, which puts kv_manifest at the end unless the record already has it.
    if (member.name == name) {
      member.value = std::move(value);
      return;
    }
  }
  object.push_back({std::string(name), std::move(value)});
}

}  // namespace

Replan plan_step(std::string_view state_value, std::string_view conversation,
                 const kv_readonly::ConversationRecords& records, std::string_view replacement_id,
                 const recover::Json& keep_limit, const KvManifest& manifest,
                 const std::optional<recover::Json>& recovery_mode) {
  context_plan::ReplacementPlan plan = context_plan::plan_in_format(
      format_for(recovery_mode), state_value, conversation, records, replacement_id, keep_limit);

  const context_plan::ReplacementRecord& record = plan.record;
  // The record must name the requested conversation and replacement, and its counts must agree;
  // before_count 40 with after_count 39 refuses with INVALID_METADATA.
  recover::require(record.conversation == conversation && record.replacement_id == replacement_id &&
                       record.before_count == record.after_count,
                   INVALID_METADATA);

  recover::Json summary = context_plan::record_json(record);
  recover::JsonObject* members = summary.as_object();
  if (members == nullptr) throw recover::MalformedData("plan record is not an object");
  set_member(*members, "operation", recover::Json(context_plan::OPERATION));
  set_member(*members, "keep_limit", keep_limit);
  set_member(*members, "kv_manifest", manifest_json(manifest));

  // Runs against the finished summary, so it sees the operation, keep_limit and kv_manifest just
  // set.
  recover::verify_rewritten(plan.state_value, conversation, summary);
  return Replan{std::move(plan.state_value), std::move(summary)};
}

ReplacementPreview make_preview(const std::filesystem::path& workspace_storage,
                                std::string_view state_value, const Replan& plan,
                                std::string_view replacement_id) {
  return ReplacementPreview{plan.summary, std::string(replacement_id),
                            recover::path_text(workspace_storage), recover::value_hash(state_value),
                            recover::value_hash(plan.state_value)};
}

}  // namespace corvane::surgery
