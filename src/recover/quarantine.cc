/*
 * Runs one quarantine or restore from start to end. run() checks the conversation id, asserts the
 * editor is closed and inspects the workspace, then either hands the work to restore() or reads
 * the row, compares it with a confirmed preview when one is given, plans the rewrite and, with
 * apply, calls apply_quarantine. apply_quarantine runs its checks inside run_write, passing each
 * ApplyStep to `step` before doing it, so the checks happen in a fixed order. The row is hashed
 * once before the lock is taken, and that hash is compared again under the lock.
 */
#include "recover/quarantine.h"

#include <optional>
#include <string>
#include <utility>

#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/base/uuid.h"
#include "recover/process_guard.h"
#include "recover/state_db.h"
#include "recover/write_steps.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* STATE_CHANGED = "Webview state changed since inspection.";
constexpr const char* IDENTITY_CHANGED_DURING_BACKUP = "Workspace identity changed during backup.";
constexpr const char* METADATA_CHANGED_DURING_UPDATE = "Workspace metadata changed during update.";
constexpr const char* BACKUP_ROOT_REQUIRED =
    "--backup-root is required for quarantine, including dry-run.";
constexpr const char* WORKSPACE_CHANGED = "Workspace changed since confirmed preview.";
constexpr const char* STATE_CHANGED_SINCE_PREVIEW = "State changed since confirmed preview.";

// restored_count is the summary's before_count: a backup whose map held 5 conversations reports 5.
// A summary without that member is malformed data, not a refusal.
[[nodiscard]] Json restore_result(const char* operation, const fs::path& storage,
                                  const std::string& conversation, const Json& summary) {
  const Json* before_count = summary.find("before_count");
  if (before_count == nullptr) throw MalformedData("summary without before_count");
  return Json(JsonObject{
      {"operation", Json(operation)},
      {"workspace_storage", Json(path_text(storage))},
      {"conversation", Json(conversation)},
      {"restored_count", *before_count},
  });
}

}  // namespace

fs::path apply_quarantine(const fs::path& workspace_storage, const WorkspaceIdentity& inspected,
                          std::string_view state_before, std::string_view state_after,
                          const QuarantineSummary& summary, const fs::path& backup_root,
                          const QuarantineHooks& hooks) {
  // Hashed before any lock, so CheckRow can tell whether the row changed between planning and
  // BEGIN.
  const std::string before_hash = value_hash(state_before);
  return run_write(hooks, [&](const auto& step) {
    step(ApplyStep::Guard);
    assert_app_closed();
    step(ApplyStep::Identity);
    require(identity(workspace_storage) == inspected, IDENTITY_CHANGED);

    step(ApplyStep::Begin);
    // From here every read and write goes through `connection`, so each check below sees the state
    // held by the transaction.
    LockedDatabase locked(workspace_storage / DB_NAME);
    const Connection& connection = locked.connection();

    step(ApplyStep::ProhibitTriggers);
    prohibit_triggers(connection);
    step(ApplyStep::CheckRow);
    require(value_hash(row(connection)) == before_hash, STATE_CHANGED);
    step(ApplyStep::Integrity);
    integrity(connection);

    step(ApplyStep::Backup);
    // The backup is written from the locked, still unchanged database before replace_row, so it
    // holds exactly the value being replaced.
    fs::path folder = make_backup(backup_root, workspace_storage, inspected, connection,
                                  state_before, state_after, summary_json(summary), hooks);

    step(ApplyStep::GuardAgain);
    assert_app_closed();
    // Taken by status reads and through the locked connection: opening the
    // database again here would drop the transaction's lock (state_db.h).
    step(ApplyStep::IdentityAgain);
    require(locked_identity(workspace_storage, connection) == inspected,
            IDENTITY_CHANGED_DURING_BACKUP);
    step(ApplyStep::VerifyPermissions);
    // Runs after the second guard and identity check but before the row changes: the row is
    // replaced only once the backup folder has been shown to be private.
    verify_backup_permissions(folder);

    step(ApplyStep::ReplaceRow);
    replace_row(connection, state_after);
    step(ApplyStep::VerifyRewritten);
    // Read back through the same connection, so what is checked is the uncommitted new row and not
    // the committed one.
    verify_rewritten(row(connection), summary.conversation, summary);
    step(ApplyStep::CheckMetadata);
    // The last check before commit: workspace.json must still hash to the digest taken at
    // inspection.
    require(metadata_digest_is(workspace_storage / WORKSPACE_NAME, inspected.workspace_json_sha256),
            METADATA_CHANGED_DURING_UPDATE);

    step(ApplyStep::Commit);
    locked.commit(state_after);
    return folder;
  });
}

Json run(const RunArguments& arguments, const QuarantineHooks& hooks) {
  // The id is validated through canonical_uuid before the guard, so a bad id is refused without
  // listing processes.
  const std::string target = canonical_uuid(Json(arguments.conversation));
  assert_app_closed();
  const auto [storage, inspected] = inspect_workspace(arguments.workspace_storage);

  // Restore needs no backup root; apply only chooses between Write and VerifyOnly.
  if (arguments.restore) {
    const Json summary =
        restore(storage, inspected, target, *arguments.restore,
                arguments.apply ? RestoreMode::Write : RestoreMode::VerifyOnly, hooks);
    return restore_result(arguments.apply ? "restore" : "restore-dry-run", storage, target,
                          summary);
  }

  require(arguments.backup_root.has_value(), BACKUP_ROOT_REQUIRED);
  const fs::path backup_root = checked_path(*arguments.backup_root);
  outside(backup_root, storage);

  // Read outside any transaction; apply_quarantine checks the same hash again under the lock.
  const std::string state_before = read_state(storage / DB_NAME);
  const std::string before_hash = value_hash(state_before);
  // Each check runs only when its expectation is given, so a command-line run compares nothing
  // here.
  if (arguments.expected_identity) {
    require(inspected == *arguments.expected_identity, WORKSPACE_CHANGED);
  }
  if (arguments.expected_state_hash) {
    require(before_hash == *arguments.expected_state_hash, STATE_CHANGED_SINCE_PREVIEW);
  }

  // Quarantine mode must yield a new value; a plan without one is malformed data.
  const QuarantinePlan plan = inspect(state_before, target, InspectMode::Quarantine);
  if (!plan.state_value) throw MalformedData("quarantine plan without a state value");
  const std::string& state_after = *plan.state_value;

  JsonObject result{{"operation", Json(arguments.apply ? "apply" : "dry-run")}};
  const Json summary = summary_json(plan.summary);
  // The summary members are spliced in after operation, in the order summary_json gives them.
  for (const JsonMember& member : *summary.as_object()) result.push_back(member);
  result.push_back({"workspace_storage", Json(path_text(storage))});
  result.push_back({"original_value_sha256", Json(before_hash)});
  result.push_back({"modified_value_sha256", Json(value_hash(state_after))});

  // A dry run ends here with the same result minus backup_directory, having written nothing.
  if (arguments.apply) {
    const fs::path folder = apply_quarantine(storage, inspected, state_before, state_after,
                                             plan.summary, backup_root, hooks);
    result.push_back({"backup_directory", Json(path_text(folder))});
  }
  return Json(std::move(result));
}

}  // namespace corvane::recover
