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

#include "recover/backup_reader.h"
#include "recover/base/json.h"
#include "recover/quarantine_plan.h"
#include "recover/recovery_kind.h"
#include "recover/step_hooks.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

// Replaces the row of the workspace `workspace_storage` (normalised) by
// `state_after`, after a backup into `backup_root`, and returns the new backup
// folder.
// Requires: `inspected` is the workspace's identity and `state_before` its row as
// the caller planned from them; `state_after` is that plan's new value for the
// conversation of `summary`.
// Guarantees: the row changes only if, under "BEGIN IMMEDIATE", the editor is
// still closed, the identity and the row are still the inspected ones, the
// database passes integrity(), a complete private backup of the unchanged
// database (make_backup(), with summary_json(`summary`)) has been written and its
// permissions verified, the rewritten row passes verify_rewritten() and
// workspace.json is unchanged; any failure after BEGIN rolls back and closes the
// connection. The backup folder of a failed call stays.
// Refuses: "Workspace identity changed." (before the backup), "Webview state changed
// since inspection.", "Workspace identity changed during backup.", "Workspace
// metadata changed during update.", and those of the steps called. `hooks` is the
// test seam of step_hooks.h.
[[nodiscard]] std::filesystem::path apply_quarantine(
    const std::filesystem::path& workspace_storage, const WorkspaceIdentity& inspected,
    std::string_view state_before, std::string_view state_after, const QuarantineSummary& summary,
    const std::filesystem::path& backup_root, const QuarantineHooks& hooks = {});

// A verified backup folder of a row quarantine.
struct LoadedBackup {
  std::string state_value;  // the backed-up state value
  BackupManifest verified;  // the manifest, its summary and its three digests
};

// Verifies the backup folder `folder` of the quarantine of `conversation` in the
// workspace `workspace_storage` (normalised), whose identity now is `current`.
// Guarantees: read_backup_manifest() and verified_state_copy() passed with the
// quarantine's sentences ("Unsupported backup manifest.", "Backup workspace
// identity mismatch.", "Backup conversation mismatch.", "Backup workspace.json
// hash mismatch.", "Backup original value hash mismatch."), and the quarantine
// planned again from the copy's value gives the manifest's summary and
// modified_value_sha256 ("Backup recovery metadata mismatch.").
[[nodiscard]] LoadedBackup load_backup(const std::filesystem::path& folder,
                                       const std::filesystem::path& workspace_storage,
                                       const WorkspaceIdentity& current,
                                       std::string_view conversation);

// Writes the backed-up state value of `folder` back while the workspace's row is
// still exactly the quarantined value, and returns the manifest's summary.
// Requires: `current` is the workspace's identity as the caller read it.
// Guarantees: with RestoreMode::VerifyOnly nothing is opened for writing; with
// Write the row changes only if, under "BEGIN IMMEDIATE", the editor is closed,
// the identity is `current`, the row is still the quarantined value, the backup
// is still private, the written row hashes to original_value_sha256 and
// workspace.json is unchanged; any failure after BEGIN rolls back.
// Refuses: those of load_backup(), "Current webview state is not the exact
// recovery-modified value.", "Workspace identity changed.", "Current webview state
// changed before restore.", "Restore hash mismatch.", "Workspace metadata changed
// during restore.".
[[nodiscard]] Json restore(const std::filesystem::path& workspace_storage,
                           const WorkspaceIdentity& current, std::string_view conversation,
                           const std::filesystem::path& folder,
                           RestoreMode mode = RestoreMode::VerifyOnly,
                           const QuarantineHooks& hooks = {});

// What run() is asked to do.
struct RunArguments {
  std::filesystem::path workspace_storage;
  std::string conversation;                          // must be a canonical lower-case UUID
  std::optional<std::filesystem::path> backup_root;  // required for a quarantine and its dry run
  bool apply = false;                                // without it every operation is a dry run
  std::optional<std::filesystem::path> restore;      // a backup folder: restore from it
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
[[nodiscard]] Json run(const RunArguments& arguments, const QuarantineHooks& hooks = {});

}  // namespace corvane::recover
