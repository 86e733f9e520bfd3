// The recovery review: where a backup may go, the check that a workspace is still
// exactly as scanned, and the two reviews that plan a recovery without writing.
//
// These run on a worker job's thread and touch no widget. Every refusal is a
// recover::RecoveryError with a fixed sentence; the refusals of the parts called
// (process guard, paths, database, transactions) pass through unchanged, and other
// failures (std::system_error, SqliteError, MalformedData) reach the job's boundary.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/recovery_records.h"
#include "discovery/scan.h"
#include "recover/quarantine.h"

namespace corvane::app {

inline constexpr const char* SELECT_SCANNED = "Select a scanned conversation.";
inline constexpr const char* WORKSPACE_CHANGED_SCAN_AGAIN = "Workspace changed. Scan again.";
inline constexpr const char* STATE_CHANGED_SINCE_SCAN =
    "State changed. Scan again before selecting a conversation.";
inline constexpr const char* STATE_CHANGED_SCAN_AGAIN = "State changed. Scan again.";
inline constexpr const char* NOT_A_DIRECTORY = "Recovery path is not a directory.";
inline constexpr const char* ROOT_NOT_PRIVATE =
    "Private backup root must be owned by this user with mode 0700.";

// The backup root for `folder`: its child BACKUP_ROOT_NAME. Both the folder and the
// root pass recover::checked_path() (absolute, no link anywhere along them) and
// must lie outside the directory holding all workspace storage directories (the
// parent of `workspace_storage`), which recover::outside() refuses. Creates nothing.
[[nodiscard]] std::filesystem::path backup_root(const std::filesystem::path& folder,
                                                const std::filesystem::path& workspace_storage);

// The quarantine tool's run arguments for `conversation` of `workspace`, with
// `root` as the backup root; a dry run unless `apply`.
[[nodiscard]] recover::RunArguments arguments(const std::filesystem::path& workspace,
                                              std::string_view conversation,
                                              const std::filesystem::path& root,
                                              bool apply = false);

// Refuses unless the workspace's identity read now is the scan's
// (WORKSPACE_CHANGED_SCAN_AGAIN) and its state value read now hashes to the scan's
// state hash (STATE_CHANGED_SINCE_SCAN).
void unchanged(const discovery::Scan& scan);

// The review the window runs: the process guard; `candidate` one of the scan's
// (SELECT_SCANNED); unchanged(); backup_root() of `folder`; the context
// transaction's preview with a fresh random replacement identifier, whose original
// state hash must be the scan's (STATE_CHANGED_SCAN_AGAIN). Writes nothing.
[[nodiscard]] Preview preview_context(const discovery::Scan& scan,
                                      const discovery::Candidate& candidate,
                                      const std::filesystem::path& folder);

// The row-quarantine review: as preview_context(), with the quarantine tool's dry
// run in place of the context preview.
[[nodiscard]] Preview preview(const discovery::Scan& scan, const discovery::Candidate& candidate,
                              const std::filesystem::path& folder);

// Makes `path` a private directory: checked_path(); created (one level, mode 0700)
// when nothing is there; then it must be a directory (NOT_A_DIRECTORY) owned by
// this user with permission bits exactly 0700 (ROOT_NOT_PRIVATE). An existing
// directory is never changed.
void private_directory(const std::filesystem::path& path);

}  // namespace corvane::app
