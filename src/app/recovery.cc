/*
 * Applies a reviewed plan and undoes a recovery, either from the token made after an apply or from
 * a backup folder. apply_preview dispatches on the plan's variant to the context transaction or to
 * the quarantine tool; both paths run the process guard, re-check the scan with unchanged() and
 * resolve backup_root() before any folder is made. After the write, make_token re-reads the state
 * and the identity to build a Rollback, and it swallows its own failures so the applied result is
 * still returned. restore_immediate checks the token against the workspace, runs a verify-only
 * restore, runs the guard again and then writes.
 */
#include "app/recovery.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/review.h"
#include "recover/backup_io.h"
#include "recover/backup_reader.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/process_guard.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "surgery/transactions.h"

namespace corvane::app {

namespace fs = std::filesystem;
using recover::OperatingSystem;
using recover::require;

namespace {

// Thrown only inside make_token, where the catch turns it into a missing token rather than an
// error for the caller.
constexpr const char* STATE_CHANGED = "State changed.";

// The chosen folder, made one level deep with mode 0700 when nothing is there, and
// the backup root inside it made private.
void prepare_backup_root(const fs::path& root) {
  // The chosen folder's status is read only to learn whether it is missing; an existing folder is
  // left alone, and only a missing one goes through private_directory(), which creates one level.
  if (!recover::status_no_follow(root.parent_path())) private_directory(root.parent_path());
  // The root always goes through private_directory(), so a root that is not a directory or not
  // private to the user refuses the recovery before anything is written into it.
  private_directory(root);
}

// The undo token of a recovery of `kind` that wrote `modified_hash` and the backup
// folder `backup`; none when any step fails. `identity_first` reads the identity
// before the state value (the quarantine's order) instead of after it.
[[nodiscard]] std::optional<Rollback> make_token(const Preview& plan,
                                                 const std::optional<std::string>& modified_hash,
                                                 const std::optional<std::string>& backup,
                                                 recover::RecoveryKind kind, bool identity_first,
                                                 const ApplySeams& seams) {
  const fs::path& workspace = plan.scan.workspace;
  try {
    // The seam runs inside the try, so a throw from it has the same effect as a failed read: no
    // token, and the recovery stands.
    if (seams.before_token) seams.before_token();
    std::optional<recover::WorkspaceIdentity> identity;
    // The read order follows the kind: the quarantine path passes true and reads the identity
    // before the state value, while the context path passes false and reads it after.
    if (identity_first) identity = recover::identity(workspace);
    const std::string state = recover::read_state(workspace / recover::DB_NAME);
    // Fails when the result gave no modified hash, or when the state value read now hashes
    // differently from what the recovery reported writing.
    require(modified_hash && recover::value_hash(state) == *modified_hash, STATE_CHANGED);
    if (!identity_first) identity = recover::identity(workspace);
    // A result with no backup folder gets no token, because an undo would have nothing to restore
    // from.
    require(backup.has_value(), STATE_CHANGED);
    // The digest of the whole database file is taken after the state check; restore_immediate
    // later refuses to write unless the file still has this digest.
    return Rollback{
        .workspace = workspace,
        .identity = *identity,
        .conversation = plan.candidate.conversation,
        .backup = recover::text_path(*backup),
        .database_hash = recover::digest_file(workspace / recover::DB_NAME),
        .kind = kind,
    };
  } catch (...) {
    // The recovery stands; only the undo offer is lost.
    return std::nullopt;
  }
}

[[nodiscard]] AppliedRecovery apply_context(const Preview& plan,
                                            const surgery::ReplacementPreview& replacement,
                                            OperatingSystem system, const ApplySeams& apply_seams) {
  recover::assert_app_closed();
  // The scan's identity and state hash are re-checked before backup_root() and before any folder
  // exists, so a changed workspace leaves nothing created.
  unchanged(plan.scan);
  const fs::path root = backup_root(plan.recovery_folder, plan.scan.workspace);
  // Windows has no owner and mode bits to check; the transaction refuses there
  // before anything is written, so nothing is created either.
  if (system != OperatingSystem::Windows) prepare_backup_root(root);
  // The replacement id is the one fixed at review time, and the scan's identity is passed as the
  // expected identity.
  surgery::AppliedReplacement applied = surgery::apply(
      plan.scan.workspace, plan.candidate.conversation, replacement.replacement_id, root,
      replacement, plan.scan.identity, context_plan::DEFAULT_KEEP_LIMIT, system);
  std::optional<Rollback> token =
      make_token(plan, applied.preview.modified_value_sha256, applied.backup_directory,
                 recover::RecoveryKind::Context, false, apply_seams);
  return AppliedRecovery{std::move(applied), std::move(token)};
}

// The text member `name` of the quarantine tool's result, if it has one.
[[nodiscard]] std::optional<std::string> result_text(const recover::Json& result,
                                                     std::string_view name) {
  const recover::Json* member = result.find(name);
  const std::string* text = member == nullptr ? nullptr : member->as_text();
  return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

// The plan here is the quarantine tool's dry-run output, recorded as JSON at review time.
[[nodiscard]] AppliedRecovery apply_quarantine(const Preview& plan, const recover::Json& dry_run,
                                               OperatingSystem system, const ApplySeams& seams) {
  recover::assert_app_closed();
  // Refused before the scan is re-checked and before any folder is made.
  require(system != OperatingSystem::Windows, QUARANTINE_WINDOWS_REFUSAL);
  unchanged(plan.scan);
  const fs::path root = backup_root(plan.recovery_folder, plan.scan.workspace);
  const fs::path& workspace = plan.scan.workspace;
  const std::string& conversation = plan.candidate.conversation;
  // A fresh dry run must equal the reviewed JSON as a whole value; any difference refuses the
  // apply before the backup folders are created.
  require(recover::run(arguments(workspace, conversation, root)) == dry_run, PREVIEW_CHANGED);
  prepare_backup_root(root);
  recover::RunArguments apply = arguments(workspace, conversation, root, true);
  // The tool receives the scan's identity and state hash as expectations, so that it can compare
  // them against the workspace it finds.
  apply.expected_identity = plan.scan.identity;
  apply.expected_state_hash = plan.scan.state_hash;
  recover::Json result = recover::run(apply);
  std::optional<Rollback> token = make_token(plan, result_text(result, "modified_value_sha256"),
                                             result_text(result, "backup_directory"),
                                             recover::RecoveryKind::Quarantine, true, seams);
  return AppliedRecovery{std::move(result), std::move(token)};
}

}  // namespace

AppliedRecovery apply_preview(const Preview& plan, OperatingSystem system,
                              const ApplySeams& seams) {
  // The variant has only two alternatives, so anything that is not a ReplacementPreview is taken
  // as the quarantine tool's JSON.
  if (const auto* replacement = std::get_if<surgery::ReplacementPreview>(&plan.plan)) {
    return apply_context(plan, *replacement, system, seams);
  }
  return apply_quarantine(plan, std::get<recover::Json>(plan.plan), system, seams);
}

recover::Json restore_immediate(const Rollback& token, OperatingSystem system) {
  recover::assert_app_closed();
  require(system != OperatingSystem::Windows, RESTORE_WINDOWS_REFUSAL);
  // Every later read goes to the directory that inspect_workspace returns, not to token.workspace
  // as stored.
  const auto inspected = recover::inspect_workspace(token.workspace);
  const fs::path& directory = inspected.first;
  const recover::WorkspaceIdentity& identity = inspected.second;
  require(identity == token.identity, ROLLBACK_WORKSPACE_CHANGED);
  // The whole database file must be byte-identical to the one after the recovery; any later write
  // to it refuses the undo.
  require(recover::digest_file(directory / recover::DB_NAME) == token.database_hash,
          DATABASE_CHANGED);
  // The token's kind selects the restore: the context transaction's for Context, the quarantine
  // tool's otherwise.
  const auto restore = [&](recover::RestoreMode mode) {
    if (token.kind == recover::RecoveryKind::Context) {
      return surgery::restore(directory, identity, token.conversation, token.backup, mode);
    }
    return recover::restore(directory, identity, token.conversation, token.backup, mode);
  };
  // The verify-only result is discarded; only a throw from it matters, and a throw stops the undo
  // before anything is written.
  static_cast<void>(restore(recover::RestoreMode::VerifyOnly));
  // The guard runs again because the editor may have started during the verification.
  recover::assert_app_closed();
  return restore(recover::RestoreMode::Write);
}

FolderUndo undo_from_backup(const fs::path& workspace, std::string_view conversation,
                            const fs::path& backup, recover::RestoreMode mode,
                            OperatingSystem system) {
  // Nothing of the workspace or the backup is read while the editor runs.
  recover::assert_app_closed();
  FolderUndo undone;
  // The kind is read from the backup folder itself, not supplied by the caller.
  undone.kind = recover::backup_kind(backup);
  if (undone.kind == recover::RecoveryKind::Context) {
    // A context recovery is never undone on Windows.
    require(mode != recover::RestoreMode::Write || system != OperatingSystem::Windows,
            RESTORE_WINDOWS_REFUSAL);
    const auto [storage, identity] = recover::inspect_workspace(workspace);
    undone.result = surgery::restore(storage, identity, conversation, backup, mode);
    return undone;
  }
  // The quarantine branch makes no Windows check and no inspection here; the remaining
  // RunArguments fields keep their defaults.
  recover::RunArguments restore;
  restore.workspace_storage = workspace;
  restore.conversation = std::string(conversation);
  restore.restore = backup;
  restore.apply = mode == recover::RestoreMode::Write;
  undone.result = recover::run(restore);
  return undone;
}

}  // namespace corvane::app
