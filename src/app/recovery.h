// Applying a reviewed recovery and undoing it from its backup.
//
// These run on a worker job's thread and touch no widget. Each re-runs the process
// guard before it reads storage and re-checks that the workspace is exactly as the
// plan or the token recorded. Every refusal is a recover::RecoveryError with a
// fixed sentence; those of the parts called pass through unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/recovery_records.h"
#include "recover/base/json.h"
#include "recover/process_listing.h"
#include "recover/recovery_kind.h"

namespace corvane::app {

inline constexpr const char* QUARANTINE_WINDOWS_REFUSAL =
    "Windows is inspection/dry-run only; private backup ACLs are unsupported.";
inline constexpr const char* PREVIEW_CHANGED = "Preview changed. Scan and preview again.";
inline constexpr const char* RESTORE_WINDOWS_REFUSAL = "Windows is inspection/dry-run only.";
inline constexpr const char* ROLLBACK_WORKSPACE_CHANGED = "Workspace changed; rollback refused.";
inline constexpr const char* DATABASE_CHANGED =
    "Database changed since quarantine. Rollback after new work is refused.";

// A test seam of apply_preview(): `before_token` is called once the recovery has
// been written, just before the undo token is made; whatever it throws counts as a
// failure to make the token. Production callers pass ApplySeams{}.
struct ApplySeams {
  std::function<void()> before_token;
};

// Applies the reviewed `plan` on `system` (the window's operating system):
//   context plans: the guard; unchanged(); backup_root(); the chosen folder made
//   (one level, mode 0700) when missing and private_directory() of the root; the
//   context transaction's apply of exactly the reviewed plan. On Windows nothing is
//   created and the transaction refuses.
//   other plans: the guard; QUARANTINE_WINDOWS_REFUSAL on Windows; unchanged();
//   backup_root(); a fresh dry run equal to the plan (PREVIEW_CHANGED); the folder
//   and root as above; the quarantine tool's apply with the scan's identity and
//   state hash as expected.
// Then the undo token: the state value read again must hash to the result's
// modified_value_sha256, and the token holds the identity and the database file's
// digest read now. Any failure there only means no token: the recovery stands.
[[nodiscard]] AppliedRecovery apply_preview(
    const Preview& plan, recover::OperatingSystem system = recover::current_operating_system(),
    const ApplySeams& seams = {});

// Undoes the recovery of `token` on `system`: the guard; RESTORE_WINDOWS_REFUSAL on
// Windows; the workspace's identity now equal to the token's
// (ROLLBACK_WORKSPACE_CHANGED); the whole state.vscdb's digest equal to the token's
// (DATABASE_CHANGED); the restore of the token's kind run first as a verification
// only, the guard again, then with writing. Returns the restore's
// result.
[[nodiscard]] recover::Json restore_immediate(
    const Rollback& token, recover::OperatingSystem system = recover::current_operating_system());

// What an undo from a backup folder did.
struct FolderUndo {
  recover::RecoveryKind kind = recover::RecoveryKind::Quarantine;
  recover::Json result;  // the restore's result
};

// Undoes the recovery of `conversation` in `workspace` from its backup folder
// `backup`, as the terminal's undo does, for a recovery made by any earlier run:
// the guard; the folder's kind (backup_kind); for a context recovery
// RESTORE_WINDOWS_REFUSAL when writing on Windows, the workspace inspected and the
// context restore; otherwise the quarantine tool's restore. RestoreMode::VerifyOnly
// makes every check and writes nothing.
[[nodiscard]] FolderUndo undo_from_backup(
    const std::filesystem::path& workspace, std::string_view conversation,
    const std::filesystem::path& backup, recover::RestoreMode mode,
    recover::OperatingSystem system = recover::current_operating_system());

}  // namespace corvane::app
