#include "surgery/transactions.h"

#include <string>
#include <utility>

#include "kv_readonly/conversation.h"
#include "recover/backup.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/base/uuid.h"
#include "recover/platform/background.h"
#include "recover/process_guard.h"
#include "recover/quarantine_plan.h"
#include "recover/state_db.h"
#include "recover/write_steps.h"
#include "surgery/kv_store.h"
#include "surgery/load_backup.h"
#include "surgery/replan.h"
#include "surgery/snapshot.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::Json;
using recover::require;

namespace {

constexpr const char* IDENTITY_DIFFERS = "Workspace differs from confirmed identity.";
constexpr const char* PREVIEW_DIFFERS = "Replacement differs from confirmed preview.";
constexpr const char* CHANGED_BEFORE_REPLACEMENT = "Native state changed before replacement.";
constexpr const char* LOCKED_PLAN_CHANGED = "Locked plan changed.";
constexpr const char* BACKUP_VERIFICATION_FAILED = "Backup verification failed.";
constexpr const char* RESTORE_IDENTITY_DIFFERS = "Workspace differs from restore identity.";
constexpr const char* NOT_REPLACEMENT_VALUE =
    "Current native state is not the exact replacement value.";
constexpr const char* CHANGED_BEFORE_RESTORE = "Native state changed before restore.";
constexpr const char* BACKUP_CHANGED = "Backup changed before restore.";
constexpr const char* RESTORED_MISMATCH = "Restored native value mismatch.";

void refuse_on_windows(recover::OperatingSystem system) {
  require(system != recover::OperatingSystem::Windows, WINDOWS_REFUSAL);
}

[[nodiscard]] const Json& kv_manifest_of(const Json& summary) {
  const Json* manifest = summary.find("kv_manifest");
  if (manifest == nullptr) throw recover::MalformedData("summary without kv_manifest");
  return *manifest;
}

// What each step of apply's write is reported to: the hooks, then the held
// termination signals.
using ApplySteps = recover::WriteSteps<ContextHooks>;

// Before the lock: the editor is closed and the workspace is still the snapshot's.
void check_before_begin(const ApplySteps& step, const Snapshot& snapshot) {
  step(ApplyStep::Guard);
  recover::assert_app_closed();
  check_identity(snapshot.workspace_storage, snapshot.identity);
}

// The locked database has no triggers and is intact; its row and the KV store are the snapshot's.
void check_locked_row_and_kv(const ApplySteps& step, const Snapshot& snapshot,
                             const recover::Connection& connection) {
  step(ApplyStep::CheckRow);
  // The locked row and the KV store are checked side by side: both only read,
  // and the row's refusals still come before the store's.
  recover::side_by_side(
      [&] {
        recover::prohibit_triggers(connection);
        recover::integrity(connection);
        // Each whole value read or planned here is let go once it has been
        // compared: the state value can be large, and the values held at once
        // set the peak memory of the program.
        require(recover::row_equals(connection, snapshot.state_value), CHANGED_BEFORE_REPLACEMENT);
      },
      [&] {
        step(ApplyStep::CheckKv);
        kv_unchanged(snapshot.kv_root, snapshot.manifest, snapshot.files);
      });
}

// The plan made again under the lock is the snapshot's, and the KV store is still the snapshot's.
void check_locked_plan(const ApplySteps& step, const Snapshot& snapshot,
                       std::string_view conversation, std::string_view replacement_id,
                       const Json& keep_limit) {
  step(ApplyStep::LockedPlan);
  {
    // The row locked is the snapshot's value, byte for byte.
    const kv_readonly::ConversationRecords records =
        kv_readonly::read_conversation(snapshot.kv_root, conversation);
    const Replan replanned = plan_step(snapshot.state_value, conversation, records, replacement_id,
                                       keep_limit, snapshot.manifest);
    require(replanned == snapshot.plan, LOCKED_PLAN_CHANGED);
  }
  kv_unchanged(snapshot.kv_root, snapshot.manifest, snapshot.files);
}

// Returns a new backup folder holding the database copy, metadata, manifest and KV copy.
[[nodiscard]] fs::path back_up(const ApplySteps& step, const Snapshot& snapshot,
                               const recover::Connection& connection, const fs::path& backup_root) {
  step(ApplyStep::Backup);
  // The KV copy is written into the new folder while the database is copied
  // beside it: neither reads what the other writes, the backup's refusals still
  // come before the copy's, and a refused backup keeps nothing of the copy.
  recover::BackupAddition kv_copy;
  kv_copy.write = [&](const fs::path& created) {
    step(ApplyStep::CopyKv);
    copy_kv(snapshot.kv_root, created, snapshot.manifest, snapshot.files);
  };
  kv_copy.take_back = remove_kv_copy;
  return recover::make_backup(backup_root, snapshot.workspace_storage, snapshot.identity,
                              connection, snapshot.state_value, snapshot.plan.state_value,
                              snapshot.plan.summary, {}, kv_copy);
}

// The backup, loaded from disk as an undo loads it, gives the snapshot's and the planned value.
void check_backup(const ApplySteps& step, const Snapshot& snapshot, std::string_view conversation,
                  const fs::path& folder) {
  step(ApplyStep::LoadBackup);
  const LoadedReplacement loaded = load_replacement_backup(
      folder, snapshot.workspace_storage, snapshot.identity, conversation, snapshot.state_value);
  require(loaded.state_value == snapshot.state_value &&
              loaded.new_state_value == snapshot.plan.state_value,
          BACKUP_VERIFICATION_FAILED);
}

// The workspace is still the snapshot's, the editor is closed and the KV store is unchanged.
void check_before_replace(const ApplySteps& step, const Snapshot& snapshot,
                          const recover::Connection& connection) {
  step(ApplyStep::BeforeReplace);
  check_locked_identity(snapshot.workspace_storage, snapshot.identity, connection);
  recover::assert_app_closed();
  kv_unchanged(snapshot.kv_root, snapshot.manifest, snapshot.files);
}

// The row holds exactly the planned value, and that value passes the rewrite's verification.
void replace_and_verify(const ApplySteps& step, const Replan& plan, std::string_view conversation,
                        const recover::Connection& connection) {
  step(ApplyStep::ReplaceRow);
  recover::replace_row(connection, plan.state_value);
  // replace_row has read the row back and found exactly these bytes.
  recover::verify_rewritten(plan.state_value, conversation, plan.summary);
}

// The KV store and the workspace are still the snapshot's, and the editor is closed.
void check_before_commit(const ApplySteps& step, const Snapshot& snapshot,
                         const recover::Connection& connection) {
  step(ApplyStep::BeforeCommit);
  kv_unchanged(snapshot.kv_root, snapshot.manifest, snapshot.files);
  check_locked_identity(snapshot.workspace_storage, snapshot.identity, connection);
  recover::assert_app_closed();
}

// The write of apply, from the guard before the transaction to the commit, with
// the termination signals held off: the phases above in their order, each step
// reported before its work. No phase keeps a whole value it read or planned once
// it returns. Any refusal rolls the transaction back, so the row is only committed
// once every phase has passed. Returns the new backup folder as
// recover::path_text() writes it, composed before the commit so that nothing can
// fail once the row is replaced.
[[nodiscard]] std::string write_replacement(const Snapshot& snapshot, std::string_view conversation,
                                            std::string_view replacement_id, const Json& keep_limit,
                                            const fs::path& backup_root,
                                            const ContextHooks& hooks) {
  return recover::run_write(hooks, [&](const ApplySteps& step) {
    check_before_begin(step, snapshot);

    step(ApplyStep::Begin);
    recover::LockedDatabase locked(snapshot.workspace_storage / recover::DB_NAME);
    const recover::Connection& connection = locked.connection();

    check_locked_row_and_kv(step, snapshot, connection);
    check_locked_plan(step, snapshot, conversation, replacement_id, keep_limit);
    const fs::path folder = back_up(step, snapshot, connection, backup_root);
    check_backup(step, snapshot, conversation, folder);
    check_before_replace(step, snapshot, connection);
    replace_and_verify(step, snapshot.plan, conversation, connection);
    check_before_commit(step, snapshot, connection);

    step(ApplyStep::Commit);
    std::string backup_directory = recover::path_text(folder);
    locked.commit(snapshot.plan.state_value);
    return backup_directory;
  });
}

// The write of restore, under the write lock and with the termination signals
// held off.
void write_restore(const fs::path& storage, const recover::WorkspaceIdentity& identity,
                   std::string_view conversation, const fs::path& folder,
                   const LoadedReplacement& loaded, const fs::path& root,
                   const KvManifest& manifest, const KvFiles& files, const ContextHooks& hooks) {
  recover::run_write(hooks, [&](const auto& step) {
    step(RestoreStep::Begin);
    recover::LockedDatabase locked(storage / recover::DB_NAME);
    const recover::Connection& connection = locked.connection();

    step(RestoreStep::CheckRow);
    // The locked row is checked while the backup is loaded again: both only read,
    // and the row's refusals still come before the backup's.
    recover::side_by_side(
        [&] {
          recover::prohibit_triggers(connection);
          recover::integrity(connection);
          require(recover::row_equals(connection, loaded.new_state_value), CHANGED_BEFORE_RESTORE);
        },
        [&] {
          step(RestoreStep::ReloadBackup);
          require(load_replacement_backup(folder, storage, identity, conversation,
                                          loaded.state_value) == loaded,
                  BACKUP_CHANGED);
        });

    step(RestoreStep::BeforeReplace);
    kv_unchanged(root, manifest, files);
    check_locked_identity(storage, identity, connection);
    recover::assert_app_closed();

    step(RestoreStep::ReplaceRow);
    recover::replace_row(connection, loaded.state_value);
    require(recover::row_equals(connection, loaded.state_value), RESTORED_MISMATCH);

    step(RestoreStep::BeforeCommit);
    kv_unchanged(root, manifest, files);
    check_locked_identity(storage, identity, connection);
    recover::assert_app_closed();

    step(RestoreStep::Commit);
    locked.commit(loaded.state_value);
  });
}

}  // namespace

ReplacementPreview preview(const fs::path& workspace_storage, std::string_view conversation,
                           std::string_view replacement_id, int keep_limit) {
  return recover::at_boundary(BOUNDARY_SENTENCE, [&] {
    const Snapshot snapshot =
        take_snapshot(workspace_storage, conversation, replacement_id, Json(keep_limit));
    return make_preview(snapshot.workspace_storage, snapshot.state_value, snapshot.plan,
                        replacement_id);
  });
}

AppliedReplacement apply(const fs::path& workspace_storage, std::string_view conversation,
                         std::string_view replacement_id, const fs::path& backup_root,
                         const ReplacementPreview& expected_plan,
                         const recover::WorkspaceIdentity& expected_identity, int keep_limit,
                         recover::OperatingSystem system, const ContextHooks& hooks) {
  return recover::at_boundary(BOUNDARY_SENTENCE, [&] {
    refuse_on_windows(system);
    const Json limit(keep_limit);
    const Snapshot snapshot = take_snapshot(workspace_storage, conversation, replacement_id, limit);
    ReplacementPreview plan = make_preview(snapshot.workspace_storage, snapshot.state_value,
                                           snapshot.plan, replacement_id);
    require(snapshot.identity == expected_identity, IDENTITY_DIFFERS);
    require(plan == expected_plan, PREVIEW_DIFFERS);

    std::string backup_directory =
        write_replacement(snapshot, conversation, replacement_id, limit, backup_root, hooks);
    return AppliedReplacement{std::move(plan), std::move(backup_directory)};
  });
}

Json restore(const fs::path& workspace_storage, const recover::WorkspaceIdentity& expected_identity,
             std::string_view conversation, const fs::path& folder, recover::RestoreMode mode,
             recover::OperatingSystem system, const ContextHooks& hooks) {
  return recover::at_boundary(BOUNDARY_SENTENCE, [&] {
    refuse_on_windows(system);
    const std::string source = recover::canonical_uuid(Json(conversation));
    recover::assert_app_closed();

    const auto [storage, identity] = recover::inspect_workspace(workspace_storage);
    require(identity == expected_identity, RESTORE_IDENTITY_DIFFERS);

    hooks.before(RestoreStep::LoadBackup);
    const LoadedReplacement loaded = load_replacement_backup(folder, storage, identity, source);
    Json summary = loaded.verified.summary;

    hooks.before(RestoreStep::CheckKv);
    const fs::path root = kv_root(storage);
    const KvFiles files = kv_files(root);
    const KvManifest manifest = manifest_of(kv_manifest_of(summary));
    const fs::path database = storage / recover::DB_NAME;
    // The store is checked while the row is read: both only read, and the store's
    // refusals still come before the row's.
    recover::side_by_side([&] { kv_unchanged(root, manifest, files); },
                          [&] {
                            hooks.before(RestoreStep::CheckCurrent);
                            require(recover::read_state(database) == loaded.new_state_value,
                                    NOT_REPLACEMENT_VALUE);
                          });
    check_identity(storage, identity);
    recover::assert_app_closed();
    if (mode == recover::RestoreMode::VerifyOnly) return summary;

    write_restore(storage, identity, source, folder, loaded, root, manifest, files, hooks);
    return summary;
  });
}

}  // namespace corvane::surgery
