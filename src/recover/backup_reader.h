// Reading a backup folder back: the checks every folder passes before either kind
// of restore trusts it, and the kind of recovery a folder holds.
//
// Requires paths normalised by checked_path() where stated. Guarantees that a
// returned BackupManifest came from a private folder outside the workspace whose
// manifest has this code's format, the expected workspace identity and
// conversation, and three well-formed digests; verified_state_copy() adds that the
// database copy and workspace.json are the ones the manifest describes. Refuses
// with the sentences of BackupRules (they differ between the two kinds) and those
// of checked_path(), outside(), verify_backup_permissions(), load_json() and
// no_companions(); file-system and SQLite failures pass on for the caller's
// boundary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/recovery_kind.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

// The folder that the window and corvane-recover keep their backup folders in,
// inside the folder the person chose.
inline constexpr std::string_view BACKUP_ROOT_NAME = ".quarantine-backups";

// The refusal of a database copy over MAX_DATABASE_COPY_BYTES (backup.h).
inline constexpr const char* DATABASE_COPY_TOO_LARGE = "Backup database copy is too large.";

// What one kind of recovery requires of its backups, and its refusal sentences.
struct BackupRules {
  // The operation the summary must record; none: not checked.
  std::optional<std::string_view> operation;
  // A manifest over MAX_MANIFEST_BYTES; nullptr: MalformedData, the boundary's.
  const char* manifest_too_large = nullptr;
  const char* format = nullptr;        // not an object with format FORMAT
  const char* identity = nullptr;      // identity not the expected one
  const char* conversation = nullptr;  // summary not an object of this conversation
  const char* metadata = nullptr;      // workspace.json not the identity's
  const char* original = nullptr;      // the copy's value not original_value_sha256
};

// A backup folder's manifest that passed read_backup_manifest().
struct BackupManifest {
  std::filesystem::path folder;       // normalised
  Json manifest;                      // the whole manifest.json, an object
  Json summary;                       // its summary, an object
  std::string database_sha256;        // 64 lower-case hexadecimal digits
  std::string original_value_sha256;  // likewise
  std::string modified_value_sha256;  // likewise

  friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

// The first checks of the folder `folder`, in this order: normalised, outside
// `workspace_storage`, verify_backup_permissions(); manifest.json at most
// MAX_MANIFEST_BYTES (rules.manifest_too_large), an object with format FORMAT
// (rules.format), identity `expected` (rules.identity), a summary object whose
// conversation is `conversation` and, when rules.operation is set, whose operation
// is that (rules.conversation); the three digests 64 lower-case hexadecimal digits
// ("Invalid backup hash metadata.").
[[nodiscard]] BackupManifest read_backup_manifest(const std::filesystem::path& folder,
                                                  const std::filesystem::path& workspace_storage,
                                                  const WorkspaceIdentity& expected,
                                                  std::string_view conversation,
                                                  const BackupRules& rules);

// The state value of the folder's database copy, after no_companions() on it, its
// size at most MAX_DATABASE_COPY_BYTES (DATABASE_COPY_TOO_LARGE), its digest
// database_sha256 ("Backup database hash mismatch."), the folder's
// workspace.json digest `expected`'s (rules.metadata), and the value hashing to
// original_value_sha256 (rules.original).
[[nodiscard]] std::string verified_state_copy(const BackupManifest& backup,
                                              const WorkspaceIdentity& expected,
                                              const BackupRules& rules);

// The kind of recovery whose backup `folder` is: Context when its manifest (at
// most MAX_MANIFEST_BYTES) records CONTEXT_SUMMARY_OPERATION, Quarantine otherwise,
// a folder whose manifest cannot be read included: the quarantine restore verifies
// it from scratch and refuses with its own sentence.
[[nodiscard]] RecoveryKind backup_kind(const std::filesystem::path& folder);

}  // namespace corvane::recover
