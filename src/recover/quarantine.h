// The row quarantine written to disk and undone: the transaction that replaces the
// extension's row after a verified private backup, the verification of a backup
// folder, the restore from it, and run(), the one entry that the command line and
// the desktop application call.
//
// Every refusal is a RecoveryError with a fixed sentence. File-system failures
// (std::system_error), SQLite failures (SqliteError) and malformed data
// (MalformedData) pass on to the caller's boundary. A write happens inside one
// "BEGIN IMMEDIATE" transaction that is rolled back on any failure, with its
// connection closed on every path; a backup folder already written stays.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/quarantine_plan.h"
#include "recover/step_hooks.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

// Replaces the row of the workspace `workspace_storage` (normalised) by
// `state_after`, after a backup into `backup_root`, and returns the new backup
// folder. The steps, in this order:
//   1. assert_app_closed();
//   2. identity() equal to `inspected` ("Workspace identity changed.");
//   3. a writable connection and "BEGIN IMMEDIATE";
//   4. prohibit_triggers();
//   5. the row's value_hash equal to that of `state_before` ("Webview state changed
//      since inspection.");
//   6. integrity();
//   7. make_backup() with `inspected`, both values and summary_json(`summary`);
//   8. assert_app_closed() again;
//   9. identity() again equal to `inspected` ("Workspace identity changed during
//      backup.");
//   10. verify_backup_permissions() on the new folder;
//   11. replace_row() with `state_after`;
//   12. verify_rewritten() on the row read back, for the summary's conversation;
//   13. workspace.json's digest still the identity's ("Workspace metadata changed
//       during update.");
//   14. "COMMIT".
// A failure in steps 3 to 14 rolls back. `hooks` is the test seam of step_hooks.h.
[[nodiscard]] std::filesystem::path apply_quarantine(
    const std::filesystem::path& workspace_storage, const WorkspaceIdentity& inspected,
    std::string_view state_before, std::string_view state_after, const QuarantineSummary& summary,
    const std::filesystem::path& backup_root, const StepHooks& hooks = {});

// A verified backup folder of a row quarantine.
struct LoadedBackup {
  std::string state_value;  // the backed-up state value
  Json manifest;            // the parsed manifest; its three digests are well formed
};

// Verifies the backup folder `folder` of the quarantine of `conversation` in the
// workspace `workspace_storage` (normalised), whose identity now is `current`:
//   1. the folder normalised, outside the workspace, verify_backup_permissions();
//   2. manifest.json a JSON object with format FORMAT ("Unsupported backup
//      manifest.");
//   3. its identity equal to `current` ("Backup workspace identity mismatch.");
//   4. its summary an object whose conversation is `conversation` ("Backup
//      conversation mismatch.");
//   5. its three digests 64 lower-case hexadecimal digits ("Invalid backup hash
//      metadata.");
//   6. no_companions() on the copy, whose digest is database_sha256 ("Backup
//      database hash mismatch.");
//   7. the folder's workspace.json digest equal to `current`'s ("Backup
//      workspace.json hash mismatch.");
//   8. the copy's state value (read_state()) hashing to original_value_sha256
//      ("Backup original value hash mismatch.");
//   9. the quarantine planned again from it giving the manifest's summary and
//      modified_value_sha256 ("Backup recovery metadata mismatch.").
[[nodiscard]] LoadedBackup load_backup(const std::filesystem::path& folder,
                                       const std::filesystem::path& workspace_storage,
                                       const WorkspaceIdentity& current,
                                       std::string_view conversation);

// Writes the backed-up state value of `folder` back while the workspace's row is
// still exactly the quarantined value, and returns the manifest's summary. Without
// `apply` it stops after load_backup() and the check of the current value ("Current
// webview state is not the exact recovery-modified value."), opening nothing for
// writing. With it: assert_app_closed(); identity() equal to `current` ("Workspace
// identity changed."); "BEGIN IMMEDIATE"; prohibit_triggers(); the row still the
// quarantined value ("Current webview state changed before restore.");
// verify_backup_permissions(); replace_row(); the row read back hashing to
// original_value_sha256 ("Restore hash mismatch."); workspace.json unchanged
// ("Workspace metadata changed during restore."); "COMMIT". A failure after
// "BEGIN IMMEDIATE" rolls back.
[[nodiscard]] Json restore(const std::filesystem::path& workspace_storage,
                           const WorkspaceIdentity& current, std::string_view conversation,
                           const std::filesystem::path& folder, bool apply = false,
                           const StepHooks& hooks = {});

// What run() is asked to do.
struct RunArguments {
  std::string workspace_storage;
  std::string conversation;                // must be a canonical lower-case UUID
  std::optional<std::string> backup_root;  // required for a quarantine and its dry run
  bool apply = false;                      // without it every operation is a dry run
  std::optional<std::string> restore;      // a backup folder: restore from it
  // Set by the desktop application from the scan it confirmed; the command line
  // leaves them empty.
  std::optional<WorkspaceIdentity> expected_identity;
  std::optional<std::string> expected_state_hash;
};

// Performs one quarantine, its dry run, one restore or its dry run, and returns the
// run result, members in this order:
//   "dry-run":  operation, conversation, before_count, after_count, selected_id,
//               workspace_storage, original_value_sha256, modified_value_sha256
//   "apply":    the same and backup_directory
//   "restore-dry-run", "restore": operation, workspace_storage, conversation,
//               restored_count
// workspace_storage and backup_directory are path_text() of the normalised paths,
// so composing them cannot fail, whatever bytes the folders' names hold.
// The conversation id is checked before the process guard runs, the guard before
// anything is read. A dry run is the full, verified plan without any write; on an
// unchanged workspace it returns an equal result every time. Refusals: "--backup-
// root is required for quarantine, including dry-run.", "Workspace changed since
// confirmed preview.", "State changed since confirmed preview." and those of the
// operations called.
[[nodiscard]] Json run(const RunArguments& arguments, const StepHooks& hooks = {});

}  // namespace corvane::recover
