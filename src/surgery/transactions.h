// The context replacement transactions: preview, apply with a KV backup, and
// restore.
//
// preview() plans the replacement of one conversation without writing. apply()
// repeats the plan under the database's write lock, refuses anything that differs
// from the confirmed preview, writes and verifies a private backup (database copy,
// workspace.json, manifest.json and a copy of every KV store file), then replaces
// the extension's row. restore() verifies such a backup and, while the row is
// still exactly the replacement, writes the backed-up value back.
//
// Only the extension's row is ever written, inside one "BEGIN IMMEDIATE"
// transaction rolled back on any failure, with the connection closed on every
// path. The KV store is never written or locked. Every failure reaches the caller
// as a RecoveryError: a refusal's own sentence, or the boundary sentence
// BOUNDARY_SENTENCE for any other error.
#pragma once

#include <filesystem>
#include <string_view>

#include "context_plan/plan.h"
#include "recover/base/json.h"
#include "recover/platform/operating_system.h"
#include "recover/recovery_kind.h"
#include "recover/workspace_paths.h"
#include "surgery/records.h"
#include "surgery/steps.h"

namespace corvane::surgery {

inline constexpr const char* BOUNDARY_SENTENCE =
    "Replacement filesystem, database, or metadata validation failed.";
inline constexpr const char* WINDOWS_REFUSAL =
    "Windows replacement transactions require native verification.";

// The plan of replacing `conversation` of the workspace `workspace_storage` by the
// new thread `replacement_id`. Reads only; runs on every platform. The same
// arguments on an unchanged workspace give an equal preview.
[[nodiscard]] ReplacementPreview preview(const std::filesystem::path& workspace_storage,
                                         std::string_view conversation,
                                         std::string_view replacement_id,
                                         int keep_limit = context_plan::DEFAULT_KEEP_LIMIT);

// Applies the replacement confirmed by `expected_plan` on the workspace whose
// identity was `expected_identity`, with its backup folder inside `backup_root`.
// Requires: `expected_plan` came from preview() with the same arguments.
// Guarantees: the row changes only if the plan made again under the write lock is
// `expected_plan`, the workspace, its row and its KV store are unchanged at every
// step, and the backup (database copy, workspace.json, manifest and KV copy) has
// been written and verified from disk; the returned record's backup_directory is
// composed before COMMIT.
// Refuses: WINDOWS_REFUSAL on `system` Windows, "Workspace differs from confirmed
// identity.", "Replacement differs from confirmed preview.", "Native state
// changed before replacement.", "Locked plan changed.", "Backup verification
// failed.", and those of the steps called.
[[nodiscard]] AppliedReplacement apply(
    const std::filesystem::path& workspace_storage, std::string_view conversation,
    std::string_view replacement_id, const std::filesystem::path& backup_root,
    const ReplacementPreview& expected_plan, const recover::WorkspaceIdentity& expected_identity,
    int keep_limit = context_plan::DEFAULT_KEEP_LIMIT,
    recover::OperatingSystem system = recover::current_operating_system(),
    const ContextHooks& hooks = {});

// Verifies the backup folder `folder` of the replacement of `conversation` and,
// with RestoreMode::Write, writes its backed-up state value back; returns the
// manifest's summary. With VerifyOnly nothing is opened for writing.
// Guarantees: the row changes only if the backup verifies from scratch (again
// under the write lock), the KV store is the one the backup recorded and the row
// is still exactly the replacement value.
// Refuses: WINDOWS_REFUSAL on `system` Windows, "Workspace differs from restore
// identity.", "Current native state is not the exact replacement value.",
// "Native state changed before restore.", "Backup changed before restore.",
// "Restored native value mismatch.", and those of the steps called.
[[nodiscard]] recover::Json restore(
    const std::filesystem::path& workspace_storage,
    const recover::WorkspaceIdentity& expected_identity, std::string_view conversation,
    const std::filesystem::path& folder,
    recover::RestoreMode mode = recover::RestoreMode::VerifyOnly,
    recover::OperatingSystem system = recover::current_operating_system(),
    const ContextHooks& hooks = {});

}  // namespace corvane::surgery
