// Verifying a quarantine backup folder and writing its state value back.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/backup_reader.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/process_guard.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "recover/write_steps.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

// The quarantine's own refusal sentences where the two kinds of backup differ.
constexpr BackupRules QUARANTINE_BACKUP{
    .operation = std::nullopt,
    .manifest_too_large = "Unsupported backup manifest.",
    .format = "Unsupported backup manifest.",
    .identity = "Backup workspace identity mismatch.",
    .conversation = "Backup conversation mismatch.",
    .metadata = "Backup workspace.json hash mismatch.",
    .original = "Backup original value hash mismatch.",
};
constexpr const char* RECOVERY_MISMATCH = "Backup recovery metadata mismatch.";
constexpr const char* NOT_MODIFIED_VALUE =
    "Current webview state is not the exact recovery-modified value.";
constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* CHANGED_BEFORE_RESTORE = "Current webview state changed before restore.";
constexpr const char* RESTORE_MISMATCH = "Restore hash mismatch.";
constexpr const char* METADATA_CHANGED_DURING_RESTORE =
    "Workspace metadata changed during restore.";

}  // namespace

// Reads the manifest under the quarantine's refusal sentences and takes a verified copy of the
// backed-up state value. It then replans the quarantine on that copy. Because inspect() gives the
// same bytes for the same input, the rebuilt value must hash to the modified hash the manifest
// records, and its summary must match. This ties the backup's value to the row the quarantine
// wrote.
LoadedBackup load_backup(const fs::path& folder, const fs::path& workspace_storage,
                         const WorkspaceIdentity& current, std::string_view conversation) {
  BackupManifest verified =
      read_backup_manifest(folder, workspace_storage, current, conversation, QUARANTINE_BACKUP);
  std::string state_value = verified_state_copy(verified, current, QUARANTINE_BACKUP);

  const QuarantinePlan plan = inspect(state_value, conversation, InspectMode::Quarantine);
  require(plan.state_value.has_value() && summary_json(plan.summary) == verified.summary &&
              value_hash(*plan.state_value) == verified.modified_value_sha256,
          RECOVERY_MISMATCH);

  return LoadedBackup{std::move(state_value), std::move(verified)};
}

// Every check that needs no write runs first. VerifyOnly stops after the current row is shown to
// be the recovery-modified value. Write mode repeats the row check under the database lock,
// because the row can change between the unlocked read and the lock.
Json restore(const fs::path& workspace_storage, const WorkspaceIdentity& current,
             std::string_view conversation, const fs::path& folder, RestoreMode mode,
             const QuarantineHooks& hooks) {
  hooks.before(RestoreStep::LoadBackup);
  const LoadedBackup backup = load_backup(folder, workspace_storage, current, conversation);
  const std::string& original_hash = backup.verified.original_value_sha256;
  const std::string& modified_hash = backup.verified.modified_value_sha256;
  const Json& summary = backup.verified.summary;

  hooks.before(RestoreStep::CheckCurrent);
  // read_state opens the database read-only, refuses triggers, runs the integrity check and
  // requires exactly one TEXT row.
  require(value_hash(read_state(workspace_storage / DB_NAME)) == modified_hash, NOT_MODIFIED_VALUE);
  if (mode == RestoreMode::VerifyOnly) return summary;

  run_write(hooks, [&](const auto& step) {
    step(RestoreStep::Guard);
    assert_app_closed();
    step(RestoreStep::Identity);
    // The workspace identity is read afresh and must equal the one the backup was verified
    // against.
    require(identity(workspace_storage) == current, IDENTITY_CHANGED);

    step(RestoreStep::Begin);
    LockedDatabase locked(workspace_storage / DB_NAME);
    const Connection& connection = locked.connection();

    step(RestoreStep::ProhibitTriggers);
    prohibit_triggers(connection);
    step(RestoreStep::CheckRow);
    // This is the same comparison as the unlocked check above, now made inside the transaction
    // that will write.
    require(value_hash(row(connection)) == modified_hash, CHANGED_BEFORE_RESTORE);
    step(RestoreStep::VerifyPermissions);
    verify_backup_permissions(checked_path(folder));

    step(RestoreStep::ReplaceRow);
    // replace_row refuses outside a transaction, needs exactly one updated row, and reads the
    // bytes back before an integrity check.
    replace_row(connection, backup.state_value);
    step(RestoreStep::CheckRestored);
    // The written row must hash to the original value's hash recorded in the manifest.
    require(value_hash(row(connection)) == original_hash, RESTORE_MISMATCH);
    step(RestoreStep::CheckMetadata);
    require(metadata_digest_is(workspace_storage / WORKSPACE_NAME, current.workspace_json_sha256),
            METADATA_CHANGED_DURING_RESTORE);

    step(RestoreStep::Commit);
    locked.commit(backup.state_value);
  });
  // Both modes return the manifest's summary rather than a recomputed one.
  return summary;
}

}  // namespace corvane::recover
