// The backup folders under a backup root, each verified now as an undo would
// verify it, for a person choosing which earlier recovery to read or undo. Only
// reads: nothing is changed, repaired or removed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recover/recovery_kind.h"

namespace corvane::app {

// The most entries of a backup root (with its BACKUP_ROOT_NAME folder) that are
// looked at.
inline constexpr std::size_t MAX_BACKUP_ROOT_ENTRIES = 10'000;

inline constexpr const char* BACKUP_ROOT_MISSING = "Backup root is missing.";
inline constexpr const char* BACKUP_ROOT_TOO_LARGE = "Backup root holds too many entries.";

struct ListedBackup {
  std::filesystem::path folder;
  recover::RecoveryKind kind = recover::RecoveryKind::Quarantine;
  // When its manifest was written, UTC, as "2026-12-17T09:40:00Z".
  std::optional<std::string> made;
  // The workspace storage folder and the conversation its manifest records.
  std::optional<std::string> workspace_storage;
  std::optional<std::string> conversation;
  // What the copy of workspace.json names: the project folder or workspace file.
  std::optional<std::string> location;
  // The sentence of the first check it fails now; nothing when it verifies.
  std::optional<std::string> refusal;
  // The sentence of the first check that an undo of it would fail now, against
  // the workspace and conversation its manifest records; nothing when it could be
  // undone now.
  std::optional<std::string> undo_refusal;
};

// Every folder whose name starts with the backup prefix directly under
// `backup_root` (where corvane-quarantine keeps them) and under its
// BACKUP_ROOT_NAME folder (where the window and corvane-recover keep them, in the
// folder the person chose), in ascending order of path. Each is verified with the manifest's own
// record of its workspace, conversation and identity, as the undo of its kind
// verifies it (the folder and files private, the manifest, the digest of every
// file, the KV copy of a context recovery, and the recovery planned again from the
// copy); a failure that is not a refusal is listed with JOB_FAILURE. Each is then
// checked as its undo would find it now, by the undo's own verification that
// writes nothing (undo_from_backup with RestoreMode::VerifyOnly, on the workspace
// and conversation its manifest records): the workspace's identity, the current
// row exactly the recovery's value, and for a context recovery the KV store
// unchanged. A folder whose manifest records no workspace or conversation cannot
// be undone, for the reason it does not verify.
//
// Runs the process guard first. Refuses a root with a link in its path
// (checked_path's sentence), one that is not a directory (BACKUP_ROOT_MISSING) and
// one with more than MAX_BACKUP_ROOT_ENTRIES entries in the two folders together
// (BACKUP_ROOT_TOO_LARGE).
[[nodiscard]] std::vector<ListedBackup> list_backups(const std::filesystem::path& backup_root);

// The recovery a backup folder records, for undoing it from the folder alone.
struct RecordedRecovery {
  std::filesystem::path backup;     // normalised
  std::filesystem::path workspace;  // the workspace storage folder its manifest names
  std::string conversation;
  recover::RecoveryKind kind = recover::RecoveryKind::Quarantine;
};

// What the manifest of `backup` records: its kind, workspace and conversation,
// read without verifying anything else. A folder whose manifest does not name
// both is refused with the sentence of the first check the undo of its kind fails
// there (JOB_FAILURE for a failure that is not a refusal).
[[nodiscard]] RecordedRecovery recorded_recovery(const std::filesystem::path& backup);

}  // namespace corvane::app
