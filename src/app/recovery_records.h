// The records of the recovery review: the reviewed plan, the applied recovery and
// the undo token. Immutable values, compared as wholes, handed to worker jobs by
// value. Each holds its kind of recovery, decided where it is made.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "discovery/scan.h"
#include "recover/backup_reader.h"
#include "recover/base/json.h"
#include "recover/recovery_kind.h"
#include "recover/workspace_paths.h"
#include "surgery/records.h"

namespace corvane::app {

// The name of the backup root inside the chosen backup folder.
inline constexpr std::string_view BACKUP_ROOT_NAME = recover::BACKUP_ROOT_NAME;

// A reviewed recovery plan.
struct Preview {
  discovery::Scan scan;                   // the scan the plan was made from
  discovery::Candidate candidate;         // the conversation to recover
  std::filesystem::path recovery_folder;  // checked and absolute; holds BACKUP_ROOT_NAME
  // The plan: the context transaction's preview, or the dry run's result of the
  // quarantine tool (its own printed record).
  std::variant<surgery::ReplacementPreview, recover::Json> plan;

  [[nodiscard]] recover::RecoveryKind kind() const {
    return std::holds_alternative<surgery::ReplacementPreview>(plan)
               ? recover::RecoveryKind::Context
               : recover::RecoveryKind::Quarantine;
  }
  // The plan as it is printed.
  [[nodiscard]] recover::Json result() const;

  friend bool operator==(const Preview&, const Preview&) = default;
};

// The undo token of the last recovery.
struct Rollback {
  std::filesystem::path workspace;      // the workspace storage directory
  recover::WorkspaceIdentity identity;  // taken right after the recovery
  std::string conversation;             // the recovered conversation's UUID
  std::filesystem::path backup;         // the backup folder the recovery wrote
  std::string database_hash;            // digest of the whole state.vscdb after it
  recover::RecoveryKind kind = recover::RecoveryKind::Quarantine;

  friend bool operator==(const Rollback&, const Rollback&) = default;
};

// What an applied recovery gives back.
struct AppliedRecovery {
  // The context transaction's record, or the quarantine tool's apply result.
  std::variant<surgery::AppliedReplacement, recover::Json> applied;
  std::optional<Rollback> rollback;  // none when no undo token could be made

  // The result as it is printed: the plan with backup_directory added.
  [[nodiscard]] recover::Json result() const;
  // The backup folder the recovery wrote, as the result records it; empty when
  // the result records none.
  [[nodiscard]] std::filesystem::path backup_directory() const;
};

}  // namespace corvane::app
