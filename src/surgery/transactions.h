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
#include "recover/workspace_paths.h"
#include "surgery/steps.h"

namespace corvane::surgery {

inline constexpr const char* BOUNDARY_SENTENCE =
    "Replacement filesystem, database, or metadata validation failed.";
inline constexpr const char* WINDOWS_REFUSAL =
    "Windows replacement transactions require native verification.";

// The preview record of replacing `conversation` of the workspace
// `workspace_storage` by the new thread `replacement_id`: the context replacement
// summary's members, "summary" (the summary nested), workspace_storage,
// original_value_sha256 and modified_value_sha256. Reads only; runs on every
// platform. The same arguments on an unchanged workspace give an equal record.
[[nodiscard]] recover::Json preview(const std::filesystem::path& workspace_storage,
                                    std::string_view conversation, std::string_view replacement_id,
                                    int keep_limit = context_plan::DEFAULT_KEEP_LIMIT);

// Applies the replacement confirmed by `expected_plan` (a preview record) on the
// workspace whose identity was `expected_identity`, with its backup folder inside
// `backup_root`, and returns the preview record with backup_directory (the
// folder as recover::path_text() writes it) added.
// Refusals of its own: WINDOWS_REFUSAL, "Workspace differs from confirmed
// identity.", "Replacement differs from confirmed preview.", "Native state
// changed before replacement.", "Locked plan changed.", "Backup verification
// failed.", and those of the steps called.
[[nodiscard]] recover::Json apply(const std::filesystem::path& workspace_storage,
                                  std::string_view conversation, std::string_view replacement_id,
                                  const std::filesystem::path& backup_root,
                                  const recover::Json& expected_plan,
                                  const recover::WorkspaceIdentity& expected_identity,
                                  int keep_limit = context_plan::DEFAULT_KEEP_LIMIT,
                                  const Seams& seams = {});

// Verifies the backup folder `folder` of the replacement of `conversation` and,
// with `apply_change`, writes its backed-up state value back; returns the
// manifest's summary. Without `apply_change` nothing is opened for writing.
// Refusals of its own: WINDOWS_REFUSAL, "Workspace differs from restore
// identity.", "Current native state is not the exact replacement value.",
// "Native state changed before restore.", "Backup changed before restore.",
// "Restored native value mismatch.", and those of the steps called.
[[nodiscard]] recover::Json restore(const std::filesystem::path& workspace_storage,
                                    const recover::WorkspaceIdentity& expected_identity,
                                    std::string_view conversation,
                                    const std::filesystem::path& folder, bool apply_change = false,
                                    const Seams& seams = {});

}  // namespace corvane::surgery
